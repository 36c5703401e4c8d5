/*
 * Checks the window button glyphs by drawing them and sampling single pixels, along with their
 * sizes and alpha channel. Each data row names a glyph, a size and a point; the helper turns the
 * name into an image, and the test demands either strong white or full transparency there. Pixmaps
 * need a GUI application object, hence the QApplication given to the main macro at the end.
 */
#include "ui/windowglyphs.h"
#include "testprofile.h"

#include <QApplication>
#include <QtTest>

class WindowGlyphsTest : public QObject
{
    Q_OBJECT

private slots:
    void sizes();
    void pixels_data();
    void pixels();
};

namespace {

// Only the maximize glyph takes the size, so rows for the others must use coordinates within 16 by
// 16. A name matching neither comparison yields the close glyph.
QImage glyph(const QString &name, int size)
{
    if (name == QLatin1String("minimize"))
        return makeMinimizeIcon().toImage();
    if (name == QLatin1String("maximize"))
        return makeMaximizeIcon(size).toImage();
    return makeCloseIcon().toImage();
}

} // namespace

void WindowGlyphsTest::sizes()
{
    QCOMPARE(makeMinimizeIcon().size(), QSize(16, 16));
    QCOMPARE(makeCloseIcon().size(), QSize(16, 16));
    QCOMPARE(makeMaximizeIcon(16).size(), QSize(16, 16));
    QCOMPARE(makeMaximizeIcon(32).size(), QSize(32, 32));
    QVERIFY(makeCloseIcon().hasAlphaChannel());
}

void WindowGlyphsTest::pixels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<bool>("painted");
    QTest::newRow("minimize bar") << "minimize" << 16 << QPoint(8, 7) << true;
    QTest::newRow("minimize bar lower row") << "minimize" << 16 << QPoint(8, 8) << true;
    QTest::newRow("minimize above bar") << "minimize" << 16 << QPoint(8, 5) << false;
    QTest::newRow("minimize corner") << "minimize" << 16 << QPoint(0, 0) << false;
    QTest::newRow("maximize left side") << "maximize" << 16 << QPoint(3, 10) << true;
    QTest::newRow("maximize top bar line") << "maximize" << 16 << QPoint(8, 5) << true;
    QTest::newRow("maximize inside") << "maximize" << 16 << QPoint(8, 9) << false;
    QTest::newRow("maximize outside") << "maximize" << 16 << QPoint(1, 1) << false;
    // The left side point (3, 10) at size 16 doubles to (6, 20) here, so the outline has to grow
    // with the pixmap.
    QTest::newRow("maximize scales: left side") << "maximize" << 32 << QPoint(6, 20) << true;
    QTest::newRow("maximize scales: inside") << "maximize" << 32 << QPoint(16, 20) << false;
    QTest::newRow("close centre") << "close" << 16 << QPoint(8, 8) << true;
    QTest::newRow("close diagonal") << "close" << 16 << QPoint(5, 5) << true;
    QTest::newRow("close other diagonal") << "close" << 16 << QPoint(10, 5) << true;
    QTest::newRow("close between arms") << "close" << 16 << QPoint(8, 3) << false;
    QTest::newRow("close corner") << "close" << 16 << QPoint(0, 15) << false;
}

void WindowGlyphsTest::pixels()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QPoint, pixel);
    QFETCH(bool, painted);
    const QColor c = glyph(name, size).pixelColor(pixel);
    if (painted) {
        // Antialiased edges may cover a pixel only partly, so about half of 255 is enough.
        // pixelColor() undoes alpha premultiplication, which keeps white at 255 even then.
        QVERIFY2(c.alpha() > 120, qPrintable(QString::number(c.alpha())));
        // White, whatever the coverage.
        QCOMPARE(c.red(), 255);
        QCOMPARE(c.green(), 255);
        QCOMPARE(c.blue(), 255);
    } else {
        // Exactly zero: even a faint antialiased fringe fails, so unpainted points must lie clear
        // of the strokes.
        QCOMPARE(c.alpha(), 0);
    }
}

ORVANE_TEST_MAIN_WITH(QApplication, WindowGlyphsTest)
#include "tst_windowglyphs.moc"
