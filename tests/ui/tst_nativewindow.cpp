/*
 * Compares the free functions of the native window code with tables of expected results: hit
 * testing, cursor choice, resizing, unpacking a message parameter and placing a maximized window.
 * Qt Test runs a slot ending in _data first to build a table, then calls the slot with the bare
 * name once per row. Where a slot shares its name with the function under test, the call needs the
 * leading ::, or it would find the slot itself. No window is created and no state is carried
 * between rows.
 */
#include "platform/nativewindow.h"
#include "testprofile.h"

#include <QtTest>

Q_DECLARE_METATYPE(ResizeEdge)
Q_DECLARE_METATYPE(NativeHit)
Q_DECLARE_METATYPE(NativeRect)

class NativeWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void edgeAt_data();
    void edgeAt();
    void nothingIsAnEdgeWhenNotResizable();
    void nativeHitTest_data();
    void nativeHitTest();
    void cursorAndEdges_data();
    void cursorAndEdges();
    void resizedGeometry_data();
    void resizedGeometry();
    void pointFromLParam_data();
    void pointFromLParam();
    void maximizedPlacement_data();
    void maximizedPlacement();
};

void NativeWindowTest::edgeAt_data()
{
    // Window 400 x 300, band 6.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<ResizeEdge>("edge");
    // x = 3 and y = 3 both lie inside the band of 6, so Left and Top would each match on their
    // own; the corner has to win.
    QTest::newRow("corner beats both edges") << QPoint(3, 3) << ResizeEdge::TopLeft;
    QTest::newRow("origin") << QPoint(0, 0) << ResizeEdge::TopLeft;
    QTest::newRow("top right") << QPoint(397, 2) << ResizeEdge::TopRight;
    QTest::newRow("bottom left") << QPoint(1, 298) << ResizeEdge::BottomLeft;
    QTest::newRow("bottom right") << QPoint(399, 299) << ResizeEdge::BottomRight;
    QTest::newRow("left") << QPoint(5, 150) << ResizeEdge::Left;
    // The near bands cover 0 to 5: x = 5 is still Left in the row above, x = 6 is already outside.
    QTest::newRow("exactly band width inside left") << QPoint(6, 150) << ResizeEdge::None;
    // On the far side 400 - 6 = 394 and only positions greater than that count, so the right band
    // is 395 to 399.
    QTest::newRow("right band starts after w-b") << QPoint(395, 150) << ResizeEdge::Right;
    QTest::newRow("w-b itself is inside") << QPoint(394, 150) << ResizeEdge::None;
    QTest::newRow("top") << QPoint(200, 5) << ResizeEdge::Top;
    QTest::newRow("exactly band width below top") << QPoint(200, 6) << ResizeEdge::None;
    QTest::newRow("bottom") << QPoint(200, 295) << ResizeEdge::Bottom;
    QTest::newRow("h-b itself is inside") << QPoint(200, 294) << ResizeEdge::None;
    QTest::newRow("middle") << QPoint(200, 150) << ResizeEdge::None;
    // The near band has no lower limit: a negative x still counts as Left.
    QTest::newRow("left of the window (grabbed pointer)") << QPoint(-20, 150) << ResizeEdge::Left;
}

void NativeWindowTest::edgeAt()
{
    QFETCH(QPoint, pos);
    QFETCH(ResizeEdge, edge);
    QCOMPARE(::edgeAt(pos, QSize(400, 300), 6), edge);
}

void NativeWindowTest::nothingIsAnEdgeWhenNotResizable()
{
    // With a resizable window these points would be TopLeft, Left and BottomRight; the last
    // argument false must turn each into None.
    for (const QPoint p : {QPoint(0, 0), QPoint(3, 150), QPoint(399, 299)})
        QCOMPARE(::edgeAt(p, QSize(400, 300), 6, false), ResizeEdge::None);
}

void NativeWindowTest::nativeHitTest_data()
{
    // Screen rectangle of a window at (100, 50), 400 x 300 (RECT: right and
    // bottom exclusive), band 6.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<NativeHit>("hit");
    // The number behind the enumerator matters because Windows reads it as the reply to
    // WM_NCHITTEST, where 10 to 17 name the borders and corners from HTLEFT to HTBOTTOMRIGHT.
    QTest::addColumn<int>("code");
    // 103 - 100 = 3 and 53 - 50 = 3, both below 6: the same corner as QPoint(3, 3) in
    // edgeAt_data(), shifted by the window's origin.
    QTest::newRow("3 px from left and top") << QPoint(103, 53) << NativeHit::TopLeft << 13;
    QTest::newRow("top right") << QPoint(497, 52) << NativeHit::TopRight << 14;
    QTest::newRow("bottom left") << QPoint(101, 347) << NativeHit::BottomLeft << 16;
    QTest::newRow("bottom right") << QPoint(499, 349) << NativeHit::BottomRight << 17;
    QTest::newRow("left") << QPoint(105, 200) << NativeHit::Left << 10;
    QTest::newRow("band width inside left") << QPoint(106, 200) << NativeHit::PassToBase << 0;
    QTest::newRow("right") << QPoint(495, 200) << NativeHit::Right << 11;
    QTest::newRow("right - b is client") << QPoint(494, 200) << NativeHit::PassToBase << 0;
    QTest::newRow("top") << QPoint(300, 55) << NativeHit::Top << 12;
    // 350 - 6 = 344 is still client area, so y = 345 is the first row of the bottom band.
    QTest::newRow("bottom") << QPoint(300, 345) << NativeHit::Bottom << 15;
    QTest::newRow("client") << QPoint(300, 200) << NativeHit::PassToBase << 0;
    QTest::newRow("never caption: title row is client") << QPoint(300, 70) << NativeHit::PassToBase << 0;
}

void NativeWindowTest::nativeHitTest()
{
    QFETCH(QPoint, pos);
    QFETCH(NativeHit, hit);
    QFETCH(int, code);
    const NativeRect window{100, 50, 500, 350};
    const NativeHit result = ::nativeHitTest(pos.x(), pos.y(), window, 6);
    QCOMPARE(result, hit);
    // Catches a renumbered enum, which the comparison by name above would let through.
    QCOMPARE(int(result), code);
}

void NativeWindowTest::cursorAndEdges_data()
{
    QTest::addColumn<ResizeEdge>("edge");
    QTest::addColumn<int>("value");
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::addColumn<Qt::Edges>("edges");
    QTest::newRow("none") << ResizeEdge::None << 0 << Qt::ArrowCursor << Qt::Edges();
    QTest::newRow("left") << ResizeEdge::Left << 1 << Qt::SizeHorCursor << Qt::Edges(Qt::LeftEdge);
    QTest::newRow("right") << ResizeEdge::Right << 2 << Qt::SizeHorCursor << Qt::Edges(Qt::RightEdge);
    QTest::newRow("top") << ResizeEdge::Top << 3 << Qt::SizeVerCursor << Qt::Edges(Qt::TopEdge);
    QTest::newRow("bottom") << ResizeEdge::Bottom << 4 << Qt::SizeVerCursor << Qt::Edges(Qt::BottomEdge);
    // SizeFDiagCursor points from top left to bottom right, so those two corners share it; the
    // other two share SizeBDiagCursor.
    QTest::newRow("top left") << ResizeEdge::TopLeft << 5 << Qt::SizeFDiagCursor
                              << (Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("top right") << ResizeEdge::TopRight << 6 << Qt::SizeBDiagCursor
                               << (Qt::TopEdge | Qt::RightEdge);
    QTest::newRow("bottom left") << ResizeEdge::BottomLeft << 7 << Qt::SizeBDiagCursor
                                 << (Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("bottom right") << ResizeEdge::BottomRight << 8 << Qt::SizeFDiagCursor
                                  << (Qt::BottomEdge | Qt::RightEdge);
}

void NativeWindowTest::cursorAndEdges()
{
    QFETCH(ResizeEdge, edge);
    QFETCH(int, value);
    QFETCH(Qt::CursorShape, cursor);
    QFETCH(Qt::Edges, edges);
    QCOMPARE(int(edge), value);
    QCOMPARE(cursorForEdge(edge), cursor);
    QCOMPARE(qtEdgesFor(edge), edges);
}

void NativeWindowTest::resizedGeometry_data()
{
    QTest::addColumn<ResizeEdge>("edge");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("result");
    const QRect start(100, 100, 1000, 700);
    // The left edge moves from 100 to 50 and the width grows by the same 50, which keeps the right
    // side at 1100. The vertical 30 is ignored for a purely horizontal edge.
    QTest::newRow("left grows") << ResizeEdge::Left << QPoint(-50, 30) << QRect(50, 100, 1050, 700);
    QTest::newRow("right shrinks") << ResizeEdge::Right << QPoint(-40, 99) << QRect(100, 100, 960, 700);
    QTest::newRow("top") << ResizeEdge::Top << QPoint(10, 20) << QRect(100, 120, 1000, 680);
    QTest::newRow("bottom") << ResizeEdge::Bottom << QPoint(10, 20) << QRect(100, 100, 1000, 720);
    QTest::newRow("top left") << ResizeEdge::TopLeft << QPoint(10, 20) << QRect(110, 120, 990, 680);
    QTest::newRow("bottom right") << ResizeEdge::BottomRight << QPoint(10, 20) << QRect(100, 100, 1010, 720);
    // Mixed corner: the top moves down by 20 and takes 20 off the height, while x stays and the
    // width grows by 10.
    QTest::newRow("top right") << ResizeEdge::TopRight << QPoint(10, 20) << QRect(100, 120, 1010, 680);
    QTest::newRow("bottom left") << ResizeEdge::BottomLeft << QPoint(10, 20) << QRect(110, 100, 990, 720);
    QTest::newRow("none") << ResizeEdge::None << QPoint(10, 20) << start;
}

void NativeWindowTest::resizedGeometry()
{
    QFETCH(ResizeEdge, edge);
    QFETCH(QPoint, delta);
    QFETCH(QRect, result);
    // The start rectangle repeats the one in resizedGeometry_data(); change both together.
    QCOMPARE(::resizedGeometry(QRect(100, 100, 1000, 700), edge, delta), result);
}

void NativeWindowTest::pointFromLParam_data()
{
    QTest::addColumn<qint64>("lParam");
    QTest::addColumn<QPoint>("point");
    QTest::newRow("positive") << qint64(0x00C80064) << QPoint(100, 200);
    // The low word is x and the high word is y, each a signed 16-bit number: 0xFFF6 is 65526 -
    // 65536 = -10, and 0x0032 is 50. Read as unsigned, x would come out as 65526.
    QTest::newRow("monitor left of primary") << qint64(0x0032FFF6) << QPoint(-10, 50);
    QTest::newRow("monitor above primary") << qint64(0xFF380005) << QPoint(5, -200);
    QTest::newRow("high bits of a 64-bit lParam ignored") << qint64(0x7FFFFFFF00010002LL) << QPoint(2, 1);
}

void NativeWindowTest::pointFromLParam()
{
    QFETCH(qint64, lParam);
    QFETCH(QPoint, point);
    QCOMPARE(::pointFromLParam(qintptr(lParam)), point);
}

void NativeWindowTest::maximizedPlacement_data()
{
    QTest::addColumn<NativeRect>("monitor");
    QTest::addColumn<NativeRect>("work");
    // The position is relative to the monitor's corner, not to the desktop. In the last row it is
    // (1920 - 1920, -152 + 200) = (0, 48), and the size is that of the work area, 2560 x 1392.
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::newRow("task bar at the bottom") << NativeRect{0, 0, 1920, 1080} << NativeRect{0, 0, 1920, 1040}
                                            << QPoint(0, 0) << QSize(1920, 1040);
    QTest::newRow("task bar at the top") << NativeRect{0, 0, 1920, 1080} << NativeRect{0, 40, 1920, 1080}
                                         << QPoint(0, 40) << QSize(1920, 1040);
    QTest::newRow("task bar on the left") << NativeRect{0, 0, 1920, 1080} << NativeRect{62, 0, 1920, 1080}
                                          << QPoint(62, 0) << QSize(1858, 1080);
    QTest::newRow("second monitor, bar on top")
        << NativeRect{1920, -200, 4480, 1240} << NativeRect{1920, -152, 4480, 1240}
        << QPoint(0, 48) << QSize(2560, 1392);
}

void NativeWindowTest::maximizedPlacement()
{
    QFETCH(NativeRect, monitor);
    QFETCH(NativeRect, work);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QPoint gotPosition;
    // A default QSize is (-1, -1), so a call that left it unwritten would fail in each row.
    QSize gotSize;
    ::maximizedPlacement(monitor, work, &gotPosition, &gotSize);
    QCOMPARE(gotPosition, position);
    QCOMPARE(gotSize, size);
}

ORVANE_TEST_MAIN(NativeWindowTest)
#include "tst_nativewindow.moc"
