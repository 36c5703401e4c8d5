/*
 * Checks the friends side panel from the outside: what a new one contains, what its close button
 * does and how wide it stays beside other content. Each test builds its own panel, so none relies
 * on another having run. The first reads a panel that is never shown, while the other two show
 * theirs and wait for exposure before they test visibility, clicks or laid-out width. Children are
 * checked for null before use, since a failed QVERIFY returns from the test at once.
 */
#include "testprofile.h"
#include "ui/friendspanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// The panel's parts are found by object name, the way the style sheet finds them.
class FriendsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void content();
    void closeHidesBeforeClosed();
    void keepsItsWidth();
};

void FriendsPanelTest::content()
{
    FriendsPanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("friendsPanel"));
    auto *header = panel.findChild<QWidget *>(QStringLiteral("friendsHeader"));
    QVERIFY(header);
    auto *title = header->findChild<QLabel *>(QStringLiteral("friendsTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Friends"));
    auto *closeButton = header->findChild<QPushButton *>(QStringLiteral("friendsCloseBtn"));
    QVERIFY(closeButton);
    // No layout has run on this unshown panel, so the size must have been set on the button
    // itself.
    QCOMPARE(closeButton->size(), QSize(32, 32));
    QCOMPARE(closeButton->iconSize(), QSize(16, 16));
    QVERIFY(!closeButton->icon().isNull());

    // Equal maximum and minimum fix the height, whatever the panel's own height.
    QCOMPARE(header->maximumHeight(), 48);
    QCOMPARE(header->minimumHeight(), 48);
    QCOMPARE(header->layout()->contentsMargins(), QMargins(16, 0, 8, 0));

    auto *online = panel.findChild<QLabel *>(QStringLiteral("friendsOnlineCount"));
    QVERIFY(online);
    QCOMPARE(online->text(), QStringLiteral("Online -- 0"));
    QCOMPARE(online->contentsMargins(), QMargins(16, 8, 16, 8));

    auto *scrollArea = panel.findChild<QScrollArea *>(QStringLiteral("friendsScroll"));
    QVERIFY(scrollArea);
    QVERIFY(scrollArea->widgetResizable());
    QCOMPARE(scrollArea->frameShape(), QFrame::NoFrame);
    QCOMPARE(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(scrollArea->widget());
    QCOMPARE(scrollArea->widget()->objectName(), QStringLiteral("friendsContainer"));
    // The list starts empty: nothing but the stretch that keeps future rows at the top.
    QLayout *listLayout = scrollArea->widget()->layout();
    QVERIFY(listLayout);
    QCOMPARE(listLayout->count(), 1);
    // spacerItem() is null for a widget or a nested layout, so a row in this place would fail
    // here.
    QVERIFY(listLayout->itemAt(0)->spacerItem());

    // No friends service exists: no button pretends to add one, and a line
    // says so.
    QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("addFriendBtn")));
    auto *unavailable = panel.findChild<QLabel *>(QStringLiteral("friendsUnavailable"));
    QVERIFY(unavailable);
    QCOMPARE(unavailable->text(), QStringLiteral("Friends are not available in this version of Orvane."));

    // Top to bottom: header, online line, list, the line about friends.
    auto *root = qobject_cast<QVBoxLayout *>(panel.layout());
    QVERIFY(root);
    QCOMPARE(root->contentsMargins(), QMargins());
    QCOMPARE(root->spacing(), 0);
    QCOMPARE(root->itemAt(0)->widget(), header);
    QCOMPARE(root->itemAt(1)->widget(), online);
    QCOMPARE(root->itemAt(2)->widget(), scrollArea);
    // The list takes the spare height, which pushes the last line to the bottom.
    QCOMPARE(root->stretch(2), 1);
    QCOMPARE(root->itemAt(3)->widget(), unavailable);
    // Nothing in the panel but its close button takes a click.
    const QList<QPushButton *> buttons = panel.findChildren<QPushButton *>();
    // findChildren searches all descendants, so a button nested in the header or the list would
    // count too.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->objectName(), QStringLiteral("friendsCloseBtn"));
}

void FriendsPanelTest::closeHidesBeforeClosed()
{
    FriendsPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Starts false, so a signal that never comes cannot pass as a hidden panel.
    bool hiddenWhenClosed = false;
    int closedCount = 0;
    // The lambda runs directly inside the emit, so isVisible() gives the state at that very
    // moment; a panel that hid itself only afterwards would leave the flag false.
    connect(&panel, &FriendsPanel::closed, this, [&] {
        ++closedCount;
        hiddenWhenClosed = !panel.isVisible();
    });
    auto *closeButton = panel.findChild<QPushButton *>(QStringLiteral("friendsCloseBtn"));
    QVERIFY(closeButton);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(closedCount, 1);
    QVERIFY(hiddenWhenClosed);
    QVERIFY(!panel.isVisible());
}

void FriendsPanelTest::keepsItsWidth()
{
    for (const int windowWidth : {400, 1200, 2400}) {
        // Owns the filler, the layout and the panel, so each pass starts afresh.
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch gives the filler what the panel leaves: at most 140 of 400, or 2140 of 2400.
        layout->addWidget(new QWidget(&window), 1);
        auto *panel = new FriendsPanel(&window);
        layout->addWidget(panel);
        window.resize(windowWidth, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(panel->width(), 260);
    }
}

// Widgets need a QApplication. The .moc include follows because the Q_OBJECT class is declared in
// a source file.
ORVANE_TEST_MAIN_WITH(QApplication, FriendsPanelTest)
#include "tst_friendspanel.moc"
