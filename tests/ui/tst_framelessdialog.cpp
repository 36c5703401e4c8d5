/*
 * Tests the dialog base class through a small subclass: each case builds a SampleDialog on the
 * stack, looks up its title bar parts and checks state, geometry or painted pixels. Drags are
 * played as a press, moves and a release in global coordinates, then compared with the dialog's
 * position. The drag cases first ask the window system to take the move and skip if it does.
 * Changes that arrive later are polled for, while checks that nothing moved wait through settle()
 * and compare once.
 */
#include "ui/framelessdialog.h"
#include "framelesstesthelpers.h"
#include "testprofile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

namespace {

using FramelessTest::sendMouse;
using FramelessTest::settle;

// Builds itself in the order every dialog of the program follows.
class SampleDialog : public FramelessDialog
{
public:
    // The title goes in before the bar is built. With titleBar false, neither a bar nor content
    // exists until buildTitleBar() is called.
    explicit SampleDialog(bool titleBar = true, TitleButtons buttons = TitleButtons::CloseOnly)
    {
        setTitle(QStringLiteral("Before"));
        setObjectName(QStringLiteral("sampleDialog"));
        if (titleBar)
            buildTitleBar(buttons);
        resize(500, 300);
    }

    // own and content are created without parents; adding own to contentLayout brings them into
    // the dialog's widget tree, which the mapTo() calls on content rely on.
    void buildTitleBar(TitleButtons buttons = TitleButtons::CloseOnly)
    {
        setupTitleBar(buttons);
        auto *own = new QVBoxLayout;
        content = new QLabel(QStringLiteral("content"));
        own->addWidget(content);
        contentLayout->addLayout(own);
    }

    // Null until buildTitleBar() has run, so a case that passes false must not touch it before
    // then.
    QLabel *content = nullptr;
};

// The title bar's parts as a user meets them: by object name, and the
// window buttons by their tooltips (minimise and maximise share a name the
// style sheet uses).
struct DialogParts
{
    // Takes a snapshot: build it after the title bar, since parts added later are not picked up.
    // The label is searched from the dialog, not the bar, so its being on the bar has to be
    // checked separately.
    explicit DialogParts(QWidget *dialog)
        : titleBar(dialog->findChild<QWidget *>(QStringLiteral("dialogTitleBar")))
        , titleLabel(dialog->findChild<QLabel *>(QStringLiteral("dialogTitleLabel")))
    {
        if (!titleBar)
            return;
        for (QPushButton *button : titleBar->findChildren<QPushButton *>()) {
            if (button->toolTip() == QLatin1String("Minimize"))
                minimizeButton = button;
            else if (button->toolTip() == QLatin1String("Maximize"))
                maximizeButton = button;
            else if (button->toolTip() == QLatin1String("Close"))
                closeButton = button;
        }
    }

    // Borrowed pointers, valid only as long as the dialog lives; null means the part was not
    // found.
    QWidget *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *maximizeButton = nullptr;
    QPushButton *closeButton = nullptr;
};

// Shows the dialog and reports whether the window system takes moves itself;
// then a drag is its job and nothing here could see it.
bool showAndCheckSystemMove(QDialog &dialog)
{
    // Showing comes first because windowHandle() is null until the native window exists.
    dialog.show();
    // A timeout gives the same false as a declined move. dragOnTitleBarMoves() tells the two apart
    // by waiting for exposure once more.
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    return dialog.windowHandle()->startSystemMove();
}

} // namespace

class FramelessDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionAndTitleBar_data();
    void constructionAndTitleBar();
    void setTitleBeforeAndAfterSetup();
    void dragOnTitleBarMoves();
    void pressOnTitleBarButtonNeverDrags();
    void noTitleBarNoDrag();
    void doubleClickOnlyOnTitleBar();
    void closeButtonRejects();
    void borderFramesTheDialog();
};

void FramelessDialogTest::constructionAndTitleBar_data()
{
    // The one flag both selects the button set and gives the expectation: true means three
    // buttons, false means the close button alone.
    QTest::addColumn<bool>("sizeButtons");
    QTest::newRow("small dialog: close only") << false;
    QTest::newRow("minimise, maximise, close") << true;
}

void FramelessDialogTest::constructionAndTitleBar()
{
    QFETCH(bool, sizeButtons);
    SampleDialog dialog(true, sizeButtons ? FramelessDialog::TitleButtons::MinimizeMaximizeClose
                                          : FramelessDialog::TitleButtons::CloseOnly);
    // Comparing the whole value makes an extra flag fail as well as a lost one.
    QCOMPARE(int(dialog.windowFlags()), 0x803);
    QVERIFY(dialog.testAttribute(Qt::WA_MouseTracking));
    QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));

    const DialogParts parts(&dialog);
    QVERIFY(parts.titleBar);
    // Equal maximum and minimum pin the height, so the layout can neither stretch nor squeeze the
    // bar.
    QCOMPARE(parts.titleBar->maximumHeight(), 40);
    QCOMPARE(parts.titleBar->minimumHeight(), 40);
    QVERIFY(parts.titleLabel);
    QCOMPARE(parts.titleLabel->parentWidget(), parts.titleBar);
    // Exactly the window buttons asked for, nothing else on the bar.
    QCOMPARE(parts.titleBar->findChildren<QPushButton *>().size(), sizeButtons ? 3 : 1);
    QCOMPARE(parts.minimizeButton != nullptr, sizeButtons);
    QCOMPARE(parts.maximizeButton != nullptr, sizeButtons);

    // Rows are added in left-to-right order, because the loop below requires x to grow from one
    // entry to the next.
    struct Expected { QPushButton *button; const char *name; };
    QList<Expected> expected;
    if (sizeButtons)
        expected << Expected{parts.minimizeButton, "titleBarBtn"} << Expected{parts.maximizeButton, "titleBarBtn"};
    expected << Expected{parts.closeButton, "titleBarCloseBtn"};
    // Starts below zero so that a first button at x = 0 still passes.
    int previousX = -1;
    // Sizes and positions mean something only once the layouts have run, which showing the dialog
    // brings about.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const auto &e : expected) {
        QVERIFY(e.button);
        QCOMPARE(e.button->parentWidget(), parts.titleBar);
        QCOMPARE(e.button->objectName(), QLatin1String(e.name));
        QCOMPARE(e.button->size(), QSize(46, 40));
        QCOMPARE(e.button->iconSize(), QSize(16, 16));
        QVERIFY(!e.button->icon().isNull());
        // Tab is for the dialog's fields, never its window buttons.
        QCOMPARE(e.button->focusPolicy(), Qt::NoFocus);
        QVERIFY(e.button->x() > previousX);
        previousX = e.button->x();
    }
    // The buttons sit at the right end, the content below the bar.
    QCOMPARE(parts.closeButton->geometry().right(), parts.titleBar->width() - 1);
    QVERIFY(dialog.content->mapTo(&dialog, QPoint(0, 0)).y() >= 40);
}

void FramelessDialogTest::setTitleBeforeAndAfterSetup()
{
    SampleDialog dialog;
    const DialogParts parts(&dialog);
    QVERIFY(parts.titleLabel);
    QCOMPARE(parts.titleLabel->text(), QStringLiteral("Before"));
    dialog.setTitle(QStringLiteral("After"));
    QCOMPARE(parts.titleLabel->text(), QStringLiteral("After"));
    // setTitle() reaches the label only; the native window title stays empty.
    QCOMPARE(dialog.windowTitle(), QString());

    // A title set before the bar exists is the one the bar shows.
    SampleDialog late(false);
    // Replaces the constructor's "Before", so the bar must pick up the latest title rather than
    // the first.
    late.setTitle(QStringLiteral("Later"));
    late.buildTitleBar();
    const DialogParts lateParts(&late);
    QVERIFY(lateParts.titleLabel);
    QCOMPARE(lateParts.titleLabel->text(), QStringLiteral("Later"));
}

void FramelessDialogTest::dragOnTitleBarMoves()
{
    SampleDialog dialog;
    const DialogParts parts(&dialog);
    QVERIFY(parts.titleLabel);
    dialog.move(300, 200);
    if (showAndCheckSystemMove(dialog))
        QSKIP("the window system takes moves itself");
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));

    // On the title label: the label does not take the press, the dialog does.
    const QPoint onLabel = parts.titleLabel->rect().center();
    // Taken once, before anything moves. The label travels with the dialog, so mapping again later
    // would give a different starting point.
    const QPoint global = parts.titleLabel->mapToGlobal(onLabel);
    sendMouse(parts.titleLabel, QEvent::MouseButtonPress, onLabel, global, Qt::LeftButton, Qt::LeftButton);
    // The local position is left at the origin, so the result can come only from the global one:
    // 300 - 40 = 260 and 200 + 60 = 260.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(), global + QPoint(-40, 60), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));
    // Every later motion follows the pointer from where the drag started.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(), global + QPoint(10, 5), Qt::NoButton, Qt::LeftButton);
    // Measured from the start: 300 + 10 and 200 + 5. Adding the offset to the current (260, 260)
    // would give (270, 265).
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(310, 205));
    sendMouse(&dialog, QEvent::MouseMove, QPoint(), global + QPoint(-40, 60), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));
    // Reports the original press point, so a release that moved the dialog would put it back at
    // (300, 200) and fail the check below.
    sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(), global, Qt::LeftButton, Qt::NoButton);
    // Released: motion moves nothing.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(), global + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    // A polling compare would pass at its first look, before a late move could show.
    settle();
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));

    // A press on the content is no drag.
    const QPoint inContent = dialog.content->mapTo(&dialog, dialog.content->rect().center());
    sendMouse(&dialog, QEvent::MouseButtonPress, inContent, dialog.mapToGlobal(inContent),
              Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseMove, inContent, dialog.mapToGlobal(inContent) + QPoint(50, 50),
              Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(260, 260));
}

void FramelessDialogTest::pressOnTitleBarButtonNeverDrags()
{
    SampleDialog dialog(true, FramelessDialog::TitleButtons::MinimizeMaximizeClose);
    const DialogParts parts(&dialog);
    QVERIFY(parts.maximizeButton);
    dialog.move(300, 200);
    if (showAndCheckSystemMove(dialog))
        QSKIP("the window system takes moves itself");
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));
    QTest::mousePress(parts.maximizeButton, Qt::LeftButton);
    // Proves the button took the press; otherwise the check that follows would say nothing about
    // buttons.
    QVERIFY(parts.maximizeButton->isDown());
    // Motion that reaches the dialog must not find a drag under way.
    const QPoint global = parts.maximizeButton->mapToGlobal(parts.maximizeButton->rect().center());
    sendMouse(&dialog, QEvent::MouseMove, dialog.mapFromGlobal(global), global + QPoint(50, 50),
              Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));
    // Released away from the button: no click either.
    QTest::mouseRelease(parts.maximizeButton, Qt::LeftButton, {}, QPoint(-200, -200));
    QVERIFY(!dialog.isMaximized());
}

void FramelessDialogTest::noTitleBarNoDrag()
{
    SampleDialog dialog(false);
    QVERIFY(!DialogParts(&dialog).titleBar);
    dialog.move(300, 200);
    if (showAndCheckSystemMove(dialog))
        QSKIP("the window system takes moves itself");
    QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));
    // With a bar, (10, 10) would lie on it. Here the same press must start nothing, or the move by
    // (50, 50) would bring the dialog to (350, 250).
    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(10, 10), dialog.mapToGlobal(QPoint(10, 10)),
              Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseMove, QPoint(10, 10), dialog.mapToGlobal(QPoint(60, 60)),
              Qt::NoButton, Qt::LeftButton);
    settle();
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 200));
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

    // Half way down the 40 pixel bar and well left of the buttons. The point is local, so it is
    // still on the bar when maximized, but its global position is mapped afresh for each click.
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
    const DialogParts parts(&dialog);
    QVERIFY(parts.closeButton);
    // open() returns at once, unlike exec(), so the test can go on to click.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(parts.closeButton, Qt::LeftButton);
    // The signal is the real evidence: result() is already Rejected before the dialog is answered.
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
    // grab() paints the dialog with its children, so a title bar drawn over the border would show
    // up here.
    const QImage image = dialog.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    // The left edge at mid height serves as the reference for the other sides. The background's
    // lightness is about 18, so the border has to exceed roughly 43.
    const QColor border = image.pixelColor(0, h / 2);
    // Clearly lighter than what it frames, on all four sides, title bar included.
    QVERIFY(border.lightness() > QColor(QStringLiteral("#0e1217")).lightness() + 25);
    for (const QPoint &at : {QPoint(0, 5), QPoint(0, h / 2), QPoint(w - 1, 5), QPoint(w - 1, h / 2),
                             QPoint(w / 2, 0), QPoint(w / 2, h - 1)})
        QCOMPARE(image.pixelColor(at), border);
    // One pixel wide: the next one in is the dialog's own colour.
    QVERIFY(image.pixelColor(1, h / 2) != border);
    QVERIFY(image.pixelColor(w / 2, h - 2) != border);
    const DialogParts parts(&dialog);
    QVERIFY(parts.titleBar);
    // The bar starts one pixel in from both edges, leaving the border visible around it.
    QCOMPARE(parts.titleBar->mapTo(&dialog, QPoint(0, 0)), QPoint(1, 1));
}

// Widgets need a QApplication. The moc output is included after the class because Q_OBJECT is used
// in a source file, not a header.
ORVANE_TEST_MAIN_WITH(QApplication, FramelessDialogTest)
#include "tst_framelessdialog.moc"
