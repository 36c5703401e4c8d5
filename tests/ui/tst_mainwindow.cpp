/*
 * Checks the main window's size, stored geometry, title bar buttons and dragging on real, shown
 * windows. The geometry passes from one window to the next through the shared Config, so init()
 * empties it before each test. The window system may apply moves, resizes and state changes late,
 * so those checks wait with QTRY macros. Each test declares its Session before the window that
 * uses it, so that the session is destroyed last.
 */
#include "testprofile.h"

#include "base/config.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QtTest>

namespace {

// The title bar's window buttons in row order: minimise, maximise, close.
QList<QPushButton *> windowButtons(QWidget *window)
{
    // Other buttons of the bar are left out by object name. The rest keep the order in which the
    // bar lists its children, and titleButtons() relies on that for its indexes. Without a title
    // bar the list is empty.
    QList<QPushButton *> found;
    auto *bar = window->findChild<TitleBar *>();
    if (!bar)
        return found;
    for (QPushButton *b : bar->findChildren<QPushButton *>()) {
        if (b->objectName() == QLatin1String("titleBarBtn") || b->objectName() == QLatin1String("titleBarCloseBtn"))
            found.append(b);
    }
    return found;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartSize();
    void closeStoresGeometryForTheNextStart();
    void unreadableGeometryIsIgnored();
    void titleButtons();
    void titleRowFitsAt800x600();
    void dragOnTitleAreaMovesTheWindow();
};

void MainWindowTest::init()
{
    // An empty string stands for a first start. Closing a window stores its geometry, which the
    // next test would otherwise pick up.
    Config::instance()->setWindowGeometry(QString());
}

void MainWindowTest::firstStartSize()
{
    Session session;
    MainWindow window(session);
    QCOMPARE(window.minimumSize(), QSize(760, 540));
    QCOMPARE(window.size(), QSize(1200, 720));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    // Centred on the primary screen's free area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A smaller screen cannot hold the first-start size, so centring is checked only where it
    // fits. One pixel of difference is allowed because halving odd sizes rounds.
    if (area.width() >= 1200 && area.height() >= 720)
        QVERIFY(qAbs(window.geometry().center().x() - area.center().x()) <= 1
                && qAbs(window.geometry().center().y() - area.center().y()) <= 1);
}

void MainWindowTest::closeStoresGeometryForTheNextStart()
{
    // Above the minimum size and different from 1200 x 720, so that a restored window cannot be
    // confused with a first start.
    QRect placed(40, 30, 1000, 650);
    // Where the desktop has a tray (Wine's has one), closing would hide the
    // window there instead.
    Config::instance()->setMinimizeToTray(false);
    {
        // The inner block ends the first window and its session before the second pair is created,
        // as between two runs of the program.
        Session session;
        MainWindow window(session);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(placed);
        QTRY_COMPARE(window.geometry(), placed);
        QVERIFY(window.close());
    }
    const QString stored = Config::instance()->windowGeometry();
    QVERIFY(!stored.isEmpty());
    // The geometry is stored as lower-case hex text, and the next check makes sure that it decodes
    // to some bytes.
    QCOMPARE(stored, stored.toLower());
    QVERIFY(!QByteArray::fromHex(stored.toLatin1()).isEmpty());

    Session againSession;

    MainWindow again(againSession);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(again.geometry(), placed);
}

void MainWindowTest::unreadableGeometryIsIgnored()
{
    // QByteArray::fromHex() skips characters that are not hex digits, so this text would still
    // decode to a few bytes from its e and a letters. Getting bytes back is therefore no proof of
    // a valid geometry.
    Config::instance()->setWindowGeometry(QStringLiteral("not hex at all"));
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.width() >= 760);
    QVERIFY(window.height() >= 540);
    // The first-start size is for a missing geometry only.
    QVERIFY(window.size() != QSize(1200, 720));
}

void MainWindowTest::titleButtons()
{
    Config::instance()->setMinimizeToTray(false);
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QPushButton *> buttons = windowButtons(&window);
    QCOMPARE(buttons.size(), 3);
    QPushButton *maximize = buttons.at(1);
    QPushButton *close = buttons.at(2);
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("titleBarBtn"));
    QCOMPARE(maximize->objectName(), QStringLiteral("titleBarBtn"));
    QCOMPARE(close->objectName(), QStringLiteral("titleBarCloseBtn"));

    // The same button maximises and restores, so it is clicked twice, with a wait for each state.
    QTest::mouseClick(maximize, Qt::LeftButton);
    QTRY_VERIFY(window.isMaximized());
    QTest::mouseClick(maximize, Qt::LeftButton);
    QTRY_VERIFY(!window.isMaximized());

    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
    // init() emptied the stored geometry, so it was this click that saved it: the button closes
    // the window the same way as close() does.
    QVERIFY(!Config::instance()->windowGeometry().isEmpty());
}

// A window forced to 800 x 600 keeps its title bar whole: the icon row has
// room, and every button of the bar is inside the window.
void MainWindowTest::titleRowFitsAt800x600()
{
    Session session;
    MainWindow window(session);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), QSize(800, 600));
    auto *row = window.findChild<QWidget *>(QStringLiteral("gameScrollArea"));
    QVERIFY(row);
    // The icon row needs at least 132 pixels; on failure the message shows the width it got.
    QVERIFY2(row->isVisible() && row->width() >= 3 * 44, qPrintable(QString::number(row->width())));
    auto *bar = window.findChild<TitleBar *>();
    QVERIFY(bar);
    for (QPushButton *button : bar->findChildren<QPushButton *>()) {
        // A hidden button takes no room in the bar, so its position says nothing.
        if (!button->isVisible())
            continue;
        // Button positions are relative to their parent, so they are mapped to the window first.
        // contains() then asks for the whole rectangle, not just a corner.
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(button->toolTip() + button->accessibleName()));
    }
}

void MainWindowTest::dragOnTitleAreaMovesTheWindow()
{
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect placed(100, 80, 1000, 650);
    window.setGeometry(placed);
    QTRY_COMPARE(window.geometry(), placed);
    // Where the platform moves windows itself this returns true and the window's own drag code has
    // nothing to show. The window handle exists because the window has been shown.
    if (window.windowHandle()->startSystemMove())
        QSKIP("the window system takes moves itself");

    QLabel *title = nullptr;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Orvane"))
            title = label;
    }
    QVERIFY(title);
    const QPoint local = title->rect().center();
    const QPoint global = title->mapToGlobal(local);
    // Sent to the label as a real press on the title would be; a widget that ignores a mouse event
    // lets it pass on to its parent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &press);
    // The local point stays the same and the global one shifts by (55, 35), so the drag has to be
    // measured in screen coordinates. A move has no button of its own, but the left one is listed
    // as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(global + QPoint(55, 35)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    // The corner goes from (100, 80) to (155, 115) and the size stays as it was.
    QTRY_COMPARE(window.geometry(), placed.translated(55, 35));
    // Ends the drag: left is the button released, and none remains held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global + QPoint(55, 35)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(title, &release);
}

ORVANE_TEST_MAIN_WITH(QApplication, MainWindowTest)
#include "tst_mainwindow.moc"
