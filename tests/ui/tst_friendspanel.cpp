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

// Friend of FriendsPanel.
class FriendsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void content();
    void closeHidesBeforeClosed();
    void addFriendDoesNothing();
    void keepsItsWidth();
};

void FriendsPanelTest::content()
{
    FriendsPanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("friendsPanel"));
    QCOMPARE(panel.titleLabel->text(), QStringLiteral("Friends"));
    QCOMPARE(panel.titleLabel->objectName(), QStringLiteral("friendsTitle"));
    QCOMPARE(panel.closeButton->objectName(), QStringLiteral("friendsCloseBtn"));
    QCOMPARE(panel.closeButton->size(), QSize(32, 32));
    QCOMPARE(panel.closeButton->iconSize(), QSize(16, 16));
    QVERIFY(!panel.closeButton->icon().isNull());

    auto *header = panel.findChild<QWidget *>(QStringLiteral("friendsHeader"));
    QVERIFY(header);
    QCOMPARE(header->maximumHeight(), 48);
    QCOMPARE(header->minimumHeight(), 48);
    QCOMPARE(header->layout()->contentsMargins(), QMargins(16, 0, 8, 0));

    auto *online = panel.findChild<QLabel *>(QStringLiteral("friendsOnlineCount"));
    QVERIFY(online);
    QCOMPARE(online->text(), QStringLiteral("Online -- 0"));
    QCOMPARE(online->contentsMargins(), QMargins(16, 8, 16, 8));

    QVERIFY(panel.scrollArea->widgetResizable());
    QCOMPARE(panel.scrollArea->frameShape(), QFrame::NoFrame);
    QCOMPARE(panel.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(panel.scrollArea->widget(), panel.listContainer);
    QCOMPARE(panel.listContainer->objectName(), QStringLiteral("friendsContainer"));
    QCOMPARE(panel.listLayout->count(), 1);
    QVERIFY(panel.listLayout->itemAt(0)->spacerItem());

    auto *add = panel.findChild<QPushButton *>(QStringLiteral("addFriendBtn"));
    QVERIFY(add);
    QCOMPARE(add->text(), QStringLiteral("Add Friend"));
    QCOMPARE(add->maximumHeight(), 40);

    // Top to bottom: header, online line, list, button.
    auto *root = qobject_cast<QVBoxLayout *>(panel.layout());
    QVERIFY(root);
    QCOMPARE(root->contentsMargins(), QMargins());
    QCOMPARE(root->spacing(), 0);
    QCOMPARE(root->itemAt(0)->widget(), header);
    QCOMPARE(root->itemAt(1)->widget(), online);
    QCOMPARE(root->itemAt(2)->widget(), panel.scrollArea);
    QCOMPARE(root->stretch(2), 1);
    QCOMPARE(root->itemAt(3)->widget(), add);
}

void FriendsPanelTest::closeHidesBeforeClosed()
{
    FriendsPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    bool hiddenWhenClosed = false;
    int closedCount = 0;
    connect(&panel, &FriendsPanel::closed, this, [&] {
        ++closedCount;
        hiddenWhenClosed = !panel.isVisible();
    });
    QTest::mouseClick(panel.closeButton, Qt::LeftButton);
    QCOMPARE(closedCount, 1);
    QVERIFY(hiddenWhenClosed);
    QVERIFY(!panel.isVisible());
}

void FriendsPanelTest::addFriendDoesNothing()
{
    FriendsPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy closed(&panel, &FriendsPanel::closed);
    auto *add = panel.findChild<QPushButton *>(QStringLiteral("addFriendBtn"));
    const int children = panel.findChildren<QObject *>().size();
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(closed.count(), 0);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.findChildren<QObject *>().size(), children);
    QCOMPARE(panel.listLayout->count(), 1);
}

void FriendsPanelTest::keepsItsWidth()
{
    for (const int windowWidth : {400, 1200, 2400}) {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QWidget(&window), 1);
        auto *panel = new FriendsPanel(&window);
        layout->addWidget(panel);
        window.resize(windowWidth, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(panel->width(), 260);
    }
}

ORVANE_TEST_MAIN_WITH(QApplication, FriendsPanelTest)
#include "tst_friendspanel.moc"
