#include "ui/framelessdialog.h"
#include "framelesstesthelpers.h"
#include "testprofile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using FramelessTest::sendMouse;
using FramelessTest::settle;

// Builds itself in the order every dialog of the program follows.
class SampleDialog : public FramelessDialog
{
public:
    explicit SampleDialog(bool titleBar = true)
    {
        setTitle(QStringLiteral("Before"));
        setObjectName(QStringLiteral("sampleDialog"));
        if (titleBar)
            buildTitleBar();
        resize(500, 300);
    }

    void buildTitleBar()
    {
        setupTitleBar();
        auto *own = new QVBoxLayout;
        content = new QLabel(QStringLiteral("content"));
        own->addWidget(content);
        contentLayout->addLayout(own);
    }

    QLabel *content = nullptr;
};

} // namespace

// Friend of FramelessDialog.
class FramelessDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionAndTitleBar();
    void setTitleBeforeAndAfterSetup();
    void dragOnTitleBarMoves();
    void pressOnTitleBarButtonNeverDrags();
    void noTitleBarNoDrag();
    void doubleClickOnlyOnTitleBar();
    void closeButtonRejects();
    void borderFramesTheDialog();
};

void FramelessDialogTest::constructionAndTitleBar()
{
    SampleDialog dialog;
    QCOMPARE(int(dialog.windowFlags()), 0x803);
    QVERIFY(dialog.testAttribute(Qt::WA_MouseTracking));
    QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));

    QVERIFY(dialog.titleBar);
    QCOMPARE(dialog.titleBar->objectName(), QStringLiteral("dialogTitleBar"));
    QCOMPARE(dialog.titleBar->maximumHeight(), 40);
    QCOMPARE(dialog.titleBar->minimumHeight(), 40);
    QCOMPARE(dialog.titleLabel->objectName(), QStringLiteral("dialogTitleLabel"));

    const struct { QPushButton *button; const char *name; const char *tip; } expected[] = {
        {dialog.minimizeButton, "titleBarBtn", "Minimize"},
        {dialog.maximizeButton, "titleBarBtn", "Maximize"},
        {dialog.closeButton, "titleBarCloseBtn", "Close"},
    };
    int previousX = -1;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const auto &e : expected) {
        QVERIFY(e.button);
        QCOMPARE(e.button->parentWidget(), dialog.titleBar);
        QCOMPARE(e.button->objectName(), QLatin1String(e.name));
        QCOMPARE(e.button->toolTip(), QLatin1String(e.tip));
        QCOMPARE(e.button->size(), QSize(46, 40));
        QCOMPARE(e.button->iconSize(), QSize(16, 16));
        QVERIFY(!e.button->icon().isNull());
        QVERIFY(e.button->x() > previousX);
        previousX = e.button->x();
    }
    // The buttons sit at the right end, the content below the bar.
    QCOMPARE(dialog.closeButton->geometry().right(), dialog.titleBar->width() - 1);
    QVERIFY(dialog.content->mapTo(&dialog, QPoint(0, 0)).y() >= 40);
}

void FramelessDialogTest::setTitleBeforeAndAfterSetup()
{
    SampleDialog dialog;
    QCOMPARE(dialog.titleLabel->text(), QStringLiteral("Before"));
    dialog.setTitle(QStringLiteral("After"));
    QCOMPARE(dialog.titleLabel->text(), QStringLiteral("After"));
    QCOMPARE(dialog.title, QStringLiteral("After"));
    QCOMPARE(dialog.windowTitle(), QString());
}

void FramelessDialogTest::dragOnTitleBarMoves()
{
    SampleDialog dialog;
    dialog.systemMoveAllowed = false;
    dialog.move(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));

    // On the title label: the label does not take the press, the dialog does.
    const QPoint onLabel = dialog.titleLabel->rect().center();
    const QPoint global = dialog.titleLabel->mapToGlobal(onLabel);
    sendMouse(dialog.titleLabel, QEvent::MouseButtonPress, onLabel, global, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(dialog.dragging);
    sendMouse(&dialog, QEvent::MouseMove, QPoint(), global + QPoint(-40, 60), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));
    sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(), global, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!dialog.dragging);

    // A press on the content is no drag.
    const QPoint inContent = dialog.content->mapTo(&dialog, dialog.content->rect().center());
    sendMouse(&dialog, QEvent::MouseButtonPress, inContent, dialog.mapToGlobal(inContent),
              Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!dialog.dragging);
    sendMouse(&dialog, QEvent::MouseMove, inContent, dialog.mapToGlobal(inContent) + QPoint(50, 50),
              Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));
}

void FramelessDialogTest::pressOnTitleBarButtonNeverDrags()
{
    SampleDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mousePress(dialog.maximizeButton, Qt::LeftButton);
    QVERIFY(dialog.maximizeButton->isDown());
    QVERIFY(!dialog.dragging);
    // Released away from the button: no click either.
    QTest::mouseRelease(dialog.maximizeButton, Qt::LeftButton, {}, QPoint(-200, -200));
    QVERIFY(!dialog.isMaximized());
}

void FramelessDialogTest::noTitleBarNoDrag()
{
    SampleDialog dialog(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(10, 10), dialog.mapToGlobal(QPoint(10, 10)),
              Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!dialog.dragging);
}

void FramelessDialogTest::doubleClickOnlyOnTitleBar()
{
    SampleDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint inContent = dialog.content->mapTo(&dialog, dialog.content->rect().center());
    sendMouse(&dialog, QEvent::MouseButtonDblClick, inContent, dialog.mapToGlobal(inContent),
              Qt::LeftButton, Qt::LeftButton);
    settle();
    QVERIFY(!dialog.isMaximized());

    const QPoint onBar(100, 20);
    sendMouse(&dialog, QEvent::MouseButtonDblClick, onBar, dialog.mapToGlobal(onBar),
              Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(dialog.isMaximized());
    sendMouse(&dialog, QEvent::MouseButtonDblClick, onBar, dialog.mapToGlobal(onBar),
              Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(!dialog.isMaximized());
}

void FramelessDialogTest::closeButtonRejects()
{
    SampleDialog dialog;
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(dialog.closeButton, Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void FramelessDialogTest::borderFramesTheDialog()
{
    SampleDialog dialog;
    // Dark on dark, as in the program: only the border tells the edge apart.
    dialog.setStyleSheet(QStringLiteral("QDialog { background-color: #0e1217; }"
                                        "#dialogTitleBar { background-color: #0a0d12; }"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const QColor border = image.pixelColor(0, h / 2);
    // Clearly lighter than what it frames, on all four sides, title bar included.
    QVERIFY(border.lightness() > QColor(QStringLiteral("#0e1217")).lightness() + 25);
    for (const QPoint &at : {QPoint(0, 5), QPoint(0, h / 2), QPoint(w - 1, 5), QPoint(w - 1, h / 2),
                             QPoint(w / 2, 0), QPoint(w / 2, h - 1)})
        QCOMPARE(image.pixelColor(at), border);
    // One pixel wide: the next one in is the dialog's own colour.
    QVERIFY(image.pixelColor(1, h / 2) != border);
    QVERIFY(image.pixelColor(w / 2, h - 2) != border);
    QCOMPARE(dialog.titleBar->mapTo(&dialog, QPoint(0, 0)), QPoint(1, 1));
}

ORVANE_TEST_MAIN_WITH(QApplication, FramelessDialogTest)
#include "tst_framelessdialog.moc"
