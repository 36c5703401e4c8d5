#include "ui/gameiconwidget.h"

#include "games/gameinfo.h"
#include "ui/imagedecoder.h"
#include "ui/palette.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>

GameIconWidget::GameIconWidget(GameInfo *game, QWidget *parent)
    : QWidget(parent)
    , game(game)
{
    setCursor(Qt::PointingHandCursor);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);

    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("gameIconImage"));
    iconLabel->setFixedSize(40, 40);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel, 0);

    nameLabel = new QLabel(game ? game->name : QString(), this);
    nameLabel->setObjectName(QStringLiteral("gameIconName"));
    nameLabel->setWordWrap(false);
    layout->addWidget(nameLabel, 1);

    setFixedHeight(56);
    updateIcon();
}

void GameIconWidget::setSelected(bool on)
{
    if (on == selected)
        return;
    selected = on;
    update();
}

void GameIconWidget::setCompact(bool on)
{
    compact = on;
    if (compact) {
        nameLabel->hide();
        setFixedSize(44, 44);
        layout()->setContentsMargins(2, 2, 2, 2);
        iconLabel->setFixedSize(36, 36);
    } else {
        nameLabel->show();
        setFixedHeight(56);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        layout()->setContentsMargins(12, 6, 12, 6);
        iconLabel->setFixedSize(40, 40);
    }
    updateIcon();
}

namespace {

// An s x s pixmap (in device-independent pixels) with `ratio` device pixels
// to each, so a 2x screen shows it sharp.
QPixmap blankIcon(int s, qreal ratio)
{
    const int side = qCeil(s * ratio);
    QPixmap icon(side, side);
    icon.setDevicePixelRatio(ratio);
    icon.fill(Qt::transparent);
    return icon;
}

// The cover drawn into an s x s rounded square. The image comes decoded at
// about the size shown in device pixels (ImageDecoder), so this only draws a
// few pixels.
QPixmap renderCover(const QImage &image, int s, qreal r, qreal ratio)
{
    QPixmap icon = blankIcon(s, ratio);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, s, s), r, r);
    painter.setClipPath(clip);
    const int side = qCeil(s * ratio);
    QImage fitted = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), fitted);
    painter.end();
    return icon;
}

// Tiles are shared by every game with the same initial: a row of thousands
// of games paints a few dozen of them, not one each.
QPixmap placeholderTile(const QString &initial, bool compact, qreal ratio)
{
    // The application's pixmap cache, which goes away with the application.
    const QString key = QStringLiteral("orvane-tile-") + (compact ? QLatin1Char('c') : QLatin1Char('w'))
        + QString::number(ratio) + initial;
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const int s = compact ? 36 : 40;
    const qreal r = compact ? 6 : 8;
    QPixmap icon = blankIcon(s, ratio);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#2a3040")));
    painter.drawRoundedRect(QRectF(0, 0, s, s), r, r);
    painter.setPen(QColor(Palette::Muted));
    QFont font = painter.font();
    font.setPointSize(compact ? 14 : 18);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, initial);
    painter.end();
    QPixmapCache::insert(key, icon);
    return icon;
}

} // namespace

void GameIconWidget::updateIcon()
{
    if (!game)
        return;
    if (!compact)
        nameLabel->setText(game->name);
    // The compact tile shows only a cover or an initial; games that share an
    // initial and have no cover look alike without their name on hover.
    setToolTip(compact ? game->name : QString());

    const int s = compact ? 36 : 40;
    const qreal r = compact ? 6 : 8;
    const qreal ratio = devicePixelRatioF();

    if (!game->localCoverPath.isEmpty() && QFileInfo::exists(game->localCoverPath)) {
        // Decoded off the window's thread: until it is there (or when it is
        // refused) the tile stands in. Twice the device pixels the tile
        // needs leaves room for the cut to a square.
        const int side = qCeil(2 * s * ratio);
        const QSize box(side, side);
        ImageDecoder *decoder = ImageDecoder::instance();
        const QImage image = decoder->cached(game->localCoverPath, box, Qt::KeepAspectRatioByExpanding);
        if (!image.isNull()) {
            iconLabel->setPixmap(renderCover(image, s, r, ratio));
            return;
        }
        if (!decoder->isDone(game->localCoverPath, box, Qt::KeepAspectRatioByExpanding))
            decoder->request(game->localCoverPath, box, Qt::KeepAspectRatioByExpanding, this, [this] { updateIcon(); });
    }
    iconLabel->setPixmap(placeholderTile(game->name.left(1).toUpper(), compact, ratio));
}

void GameIconWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    // The base handler ignores the press, so the window can still start a drag.
    QWidget::mousePressEvent(event);
}

void GameIconWidget::paintEvent(QPaintEvent *)
{
    if (!selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width() - 1;
    const int h = height() - 1;
    const QColor accent(Palette::Accent);
    const QColor highlight(255, 255, 255, 15);

    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    if (compact) {
        painter.fillRect(QRect(QPoint(4, h - 2), QPoint(w - 4, h)), accent);
        painter.drawRoundedRect(QRectF(2, 2, w - 3, h - 5), 6, 6);
    } else {
        painter.fillRect(QRect(QPoint(0, 0), QPoint(2, h)), accent);
        painter.drawRoundedRect(QRectF(3, 2, w - 4, h - 3), 4, 4);
    }
}
