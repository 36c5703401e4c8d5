/*
 * Checks WindowPlacement::place() against a table of plain rectangles, so the monitors of the test
 * machine don't affect the expected values. Qt Test pairs the slots by the _data suffix:
 * place_data() fills the rows, then place() runs once for each, fetching columns by the same names
 * and types.
 */
#include "testprofile.h"

#include "ui/windowplacement.h"

#include <QtTest>

// The rule for where the window opens, on rectangles alone: the saved
// place where it is on a screen there now, else centred on the primary.
class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void place_data();
    void place();
};

void WindowPlacementTest::place_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");

    const QRect laptop(0, 0, 1920, 1040);          // the primary, task bar below
    const QRect right(1920, 0, 2560, 1400);        // a second screen to its right
    // The primary goes first: place() gets no other hint which screen to centre on.
    const QList<QRect> both{laptop, right};
    const QList<QRect> one{laptop};

    QTest::newRow("first start: fallback size, centred")
        << QRect() << one << QRect(360, 160, 1200, 720);
    QTest::newRow("saved on the primary stays")
        << QRect(100, 80, 1000, 650) << one << QRect(100, 80, 1000, 650);
    QTest::newRow("saved on the second screen stays")
        << QRect(2200, 300, 1200, 800) << both << QRect(2200, 300, 1200, 800);
    // Centring halves the spare room: (1920 - 1200) / 2 = 360 and (1040 - 800) / 2 = 120.
    QTest::newRow("second screen gone: centred on the primary at the saved size")
        << QRect(2200, 300, 1200, 800) << one << QRect(360, 120, 1200, 800);
    QTest::newRow("far off every screen (a scale change)")
        << QRect(-9000, -9000, 1000, 650) << both << QRect(460, 195, 1000, 650);
    // Most of this rectangle still overlaps the screen, so overlap alone must not count as
    // reachable.
    QTest::newRow("title strip above the screen: not grabbable, centred")
        << QRect(200, -100, 1000, 650) << one << QRect(460, 195, 1000, 650);
    // Only x moves, to 1920 - 1000 = 920.
    QTest::newRow("hanging over the right edge: pulled in")
        << QRect(1500, 100, 1000, 650) << one << QRect(920, 100, 1000, 650);
    QTest::newRow("bigger than its screen: shrunk to it")
        << QRect(0, 0, 2400, 1300) << one << QRect(0, 0, 1920, 1040);
    QTest::newRow("smaller than the minimum: grown to it")
        << QRect(100, 100, 300, 200) << one << QRect(100, 100, 760, 540);
    QTest::newRow("a small screen: never bigger than it")
        << QRect() << QList<QRect>{QRect(0, 0, 800, 600)} << QRect(0, 0, 800, 600);
}

void WindowPlacementTest::place()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    // The sizes are the fallback for a null saved rectangle, then the minimum.
    QCOMPARE(WindowPlacement::place(saved, screens, QSize(1200, 720), QSize(760, 540)), expected);
}

ORVANE_TEST_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
