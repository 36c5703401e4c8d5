#include "ui/framelesswindow.h"
#include "framelesstesthelpers.h"
#include "testprofile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

using FramelessTest::sendMouse;
using FramelessTest::settle;

// Drives the window with synthetic mouse events and watches its geometry and
// cursor. The widget-level moves and resizes run where the window system
// declines to take them over (no window manager, as under the test display);
// where it takes them, nothing here could see the result and the case skips.
class FramelessWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionFlags();
    void widgetResizeRespectsMinimum_data();
    void widgetResizeRespectsMinimum();
    void widgetMoveWhenWindowSystemDeclines();
    void childThatTakesThePressNeverDrags();
    void doubleClickTogglesMaximized();
    void cursorShowsTheEdgeUnderThePointer_data();
    void cursorShowsTheEdgeUnderThePointer();

private:
    void placeWindow(const QRect &geometry);

    FramelessWindow *window = nullptr;
    QPushButton *button = nullptr;
};

void FramelessWindowTest::init()
{
    window = new FramelessWindow;
    auto *central = new QWidget(window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(QStringLiteral("empty space"), central));
    button = new QPushButton(QStringLiteral("claims presses"), central);
    layout->addWidget(button);
    window->setCentralWidget(central);
    window->setMinimumSize(400, 300);
}

void FramelessWindowTest::cleanup()
{
    delete window;
    window = nullptr;
}

void FramelessWindowTest::placeWindow(const QRect &geometry)
{
    window->setGeometry(geometry);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setGeometry(geometry);
    QTRY_COMPARE(window->geometry(), geometry);
}

void FramelessWindowTest::constructionFlags()
{
    QCOMPARE(int(window->windowFlags()), 0x801);
    QVERIFY(!window->testAttribute(Qt::WA_TranslucentBackground));
}

void FramelessWindowTest::widgetResizeRespectsMinimum_data()
{
    // Start at (200, 150) 600 x 400, minimum 400 x 300. Each row: a step that
    // fits, a step that would go below the minimum (dropped, not clamped),
    // and a step that fits again and applies in full.
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("fits");
    QTest::addColumn<QRect>("afterFits");
    QTest::addColumn<QPoint>("tooSmall");
    QTest::addColumn<QPoint>("fitsAgain");
    QTest::addColumn<QRect>("afterFitsAgain");
    QTest::newRow("left") << QPoint(2, 200)
                          << QPoint(150, 40) << QRect(350, 150, 450, 400)
                          << QPoint(250, 0)
                          << QPoint(-100, 0) << QRect(100, 150, 700, 400);
    QTest::newRow("right") << QPoint(598, 200)
                           << QPoint(-150, 0) << QRect(200, 150, 450, 400)
                           << QPoint(-201, 0)
                           << QPoint(-200, 0) << QRect(200, 150, 400, 400);
    QTest::newRow("top") << QPoint(300, 1)
                         << QPoint(0, 50) << QRect(200, 200, 600, 350)
                         << QPoint(0, 101)
                         << QPoint(0, -50) << QRect(200, 100, 600, 450);
    QTest::newRow("bottom right") << QPoint(597, 397)
                                  << QPoint(-100, -50) << QRect(200, 150, 500, 350)
                                  << QPoint(-100, -150)
                                  << QPoint(100, 100) << QRect(200, 150, 700, 500);
    QTest::newRow("top left, only one side too small") << QPoint(2, 2)
                                  << QPoint(10, 10) << QRect(210, 160, 590, 390)
                                  << QPoint(250, 10)
                                  << QPoint(-20, -30) << QRect(180, 120, 620, 430);
}

void FramelessWindowTest::widgetResizeRespectsMinimum()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, fits);
    QFETCH(QRect, afterFits);
    QFETCH(QPoint, tooSmall);
    QFETCH(QPoint, fitsAgain);
    QFETCH(QRect, afterFitsAgain);

    placeWindow(QRect(200, 150, 600, 400));
    if (window->windowHandle()->startSystemResize(qtEdgesFor(ResizeEdge::Left)))
        QSKIP("the window system takes resizes itself");
    const QPoint global = window->mapToGlobal(press);

    sendMouse(window, QEvent::MouseButtonPress, press, global, Qt::LeftButton, Qt::LeftButton);
    // Only the pressed edge moves: a drag or another edge gives another rectangle.
    sendMouse(window, QEvent::MouseMove, press, global + fits, Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(window->geometry(), afterFits);

    sendMouse(window, QEvent::MouseMove, press, global + tooSmall, Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(window->geometry(), afterFits);

    sendMouse(window, QEvent::MouseMove, press, global + fitsAgain, Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(window->geometry(), afterFitsAgain);

    sendMouse(window, QEvent::MouseButtonRelease, press, global + fitsAgain, Qt::LeftButton, Qt::NoButton);
    // After the release, motion resizes nothing, even with the button down
    // again as far as the move event tells.
    sendMouse(window, QEvent::MouseMove, press, global, Qt::NoButton, Qt::NoButton);
    sendMouse(window, QEvent::MouseMove, press, global + fits, Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(window->geometry(), afterFitsAgain);
}

void FramelessWindowTest::widgetMoveWhenWindowSystemDeclines()
{
    placeWindow(QRect(200, 150, 600, 400));
    // With a window manager that supports the protocol the move is its job,
    // and nothing here could see it.
    if (window->windowHandle()->startSystemMove())
        QSKIP("the window system takes moves itself");

    const QPoint press(300, 10);
    const QPoint global = window->mapToGlobal(press);
    sendMouse(window, QEvent::MouseButtonPress, press, global, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, press, global + QPoint(70, 45), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(window->geometry(), QRect(270, 195, 600, 400));
    sendMouse(window, QEvent::MouseMove, press, global + QPoint(-30, 5), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(window->geometry(), QRect(170, 155, 600, 400));
    sendMouse(window, QEvent::MouseButtonRelease, press, global, Qt::LeftButton, Qt::NoButton);
    sendMouse(window, QEvent::MouseMove, press, global + QPoint(70, 45), Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(window->geometry(), QRect(170, 155, 600, 400));
}

void FramelessWindowTest::childThatTakesThePressNeverDrags()
{
    placeWindow(QRect(200, 150, 600, 400));
    const QRect before = window->geometry();
    QTest::mousePress(button, Qt::LeftButton);
    const QPoint global = button->mapToGlobal(button->rect().center());
    sendMouse(button, QEvent::MouseMove, button->rect().center(), global + QPoint(50, 50),
              Qt::NoButton, Qt::LeftButton);
    // The button keeps its motion to itself; motion that does reach the
    // window must not find a drag under way either.
    const QPoint inWindow = button->mapTo(window, button->rect().center());
    sendMouse(window, QEvent::MouseMove, inWindow, global + QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(window->geometry(), before);
    QTest::mouseRelease(button, Qt::LeftButton);
}

void FramelessWindowTest::doubleClickTogglesMaximized()
{
    placeWindow(QRect(200, 150, 600, 400));
    const QPoint local(300, 200);
    const QPoint global = window->mapToGlobal(local);
    sendMouse(window, QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(window->isMaximized());
    sendMouse(window, QEvent::MouseButtonDblClick, local, window->mapToGlobal(local),
              Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(!window->isMaximized());
    // Only the left button toggles.
    sendMouse(window, QEvent::MouseButtonDblClick, local, window->mapToGlobal(local),
              Qt::RightButton, Qt::RightButton);
    settle();
    QVERIFY(!window->isMaximized());
}

void FramelessWindowTest::cursorShowsTheEdgeUnderThePointer_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<Qt::CursorShape>("shape");
    QTest::newRow("left") << QPoint(2, 200) << Qt::SizeHorCursor;
    // The edge band is 6 pixels wide.
    QTest::newRow("left band, last pixel") << QPoint(5, 200) << Qt::SizeHorCursor;
    QTest::newRow("left band, just past") << QPoint(6, 200) << Qt::ArrowCursor;
    QTest::newRow("right band, last pixel") << QPoint(595, 200) << Qt::SizeHorCursor;
    QTest::newRow("right band, just past") << QPoint(594, 200) << Qt::ArrowCursor;
    QTest::newRow("bottom") << QPoint(300, 398) << Qt::SizeVerCursor;
    QTest::newRow("top right") << QPoint(598, 1) << Qt::SizeBDiagCursor;
    QTest::newRow("inside") << QPoint(300, 200) << Qt::ArrowCursor;
}

void FramelessWindowTest::cursorShowsTheEdgeUnderThePointer()
{
    QFETCH(QPoint, pos);
    QFETCH(Qt::CursorShape, shape);
    placeWindow(QRect(200, 150, 600, 400));
    // Hover moves reach the window only when its owner turns tracking on;
    // the base leaves that choice to it.
    window->setMouseTracking(true);
    window->setCursor(Qt::WaitCursor);
    const QRect before = window->geometry();
    sendMouse(window, QEvent::MouseMove, pos, window->mapToGlobal(pos), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window->cursor().shape(), shape);
    // Hovering never moves or resizes the window.
    sendMouse(window, QEvent::MouseMove, pos, window->mapToGlobal(pos) + QPoint(40, 30),
              Qt::NoButton, Qt::NoButton);
    settle();
    QCOMPARE(window->geometry(), before);
}

ORVANE_TEST_MAIN_WITH(QApplication, FramelessWindowTest)
#include "tst_framelesswindow.moc"
