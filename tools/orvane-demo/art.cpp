// Paints the demo catalogue's artwork: a cover or a banner for one game, as
// a PNG, from its name and accent colour. No display is needed.
//
//   orvane-demo-art cover|banner OUT.png WIDTH HEIGHT COLOUR "Game Name"
//
// A cover carries the name; a banner does not, as the game page writes the
// title over it.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7 || (args.at(1) != QLatin1String("cover") && args.at(1) != QLatin1String("banner"))) {
        std::fprintf(stderr, "usage: orvane-demo-art cover|banner OUT.png WIDTH HEIGHT COLOUR NAME\n");
        return 2;
    }
    const bool cover = args.at(1) == QLatin1String("cover");
    const QString out = args.at(2);
    const int width = args.at(3).toInt();
    const int height = args.at(4).toInt();
    const QColor accent(args.at(5));
    const QString name = args.at(6);
    if (width <= 0 || height <= 0 || !accent.isValid()) {
        std::fprintf(stderr, "orvane-demo-art: bad size or colour\n");
        return 2;
    }

    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, accent.darker(250));
    sky.setColorAt(0.6, accent.darker(140));
    sky.setColorAt(1, QColor(QStringLiteral("#0e1217")));
    p.fillRect(image.rect(), sky);

    // The same name always paints the same picture.
    QRandomGenerator rng(qHash(name));
    QRadialGradient glow(width * 0.7, height * 0.35, std::max(width, height) * 0.5);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath ridge;
        const qreal base = height * (0.55 + 0.13 * layer);
        ridge.moveTo(0, height);
        ridge.lineTo(0, base);
        for (int x = 0; x <= width; x += std::max(8, width / 24))
            ridge.lineTo(x, base - rng.bounded(std::max(2, height / 6)));
        ridge.lineTo(width, base - rng.bounded(std::max(2, height / 6)));
        ridge.lineTo(width, height);
        ridge.closeSubpath();
        p.fillPath(ridge, accent.darker(200 + 80 * layer));
    }

    if (cover) {
        QFont font = p.font();
        font.setWeight(QFont::Bold);
        font.setPixelSize(std::max(10, std::min(height / 6, width / std::max<int>(6, int(name.size())))));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 230));
        p.drawText(image.rect().adjusted(width / 16, 0, -width / 16, -height / 8), Qt::AlignHCenter | Qt::AlignBottom,
                   name);
    }
    p.end();

    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "orvane-demo-art: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
