/*
 * Shows dialogs on a live display and checks their buttons, answers and keyboard focus through Qt
 * Test. Asking a message dialog blocks in its own event loop, so a test first arms whenModal,
 * whose timer then acts on the dialog from inside that loop. The style sheet set in initTestCase
 * applies to the whole application and so to the widgets of each later test. Functions ending in
 * _data fill the table whose columns the function of the same name fetches, once per row.
 */
#include "testprofile.h"

#include "base/config.h"
#include "ui/adddownloaddialog.h"
#include "ui/installpathdialog.h"
#include "ui/messagedialog.h"
#include "ui/settingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Runs `step` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget *)> step)
{
    // Call this before the code that opens the dialog, since that code does not return until the
    // dialog closes. The timer has no parent and lives until it has seen a modal dialog.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping before the step keeps it from running twice if it lets events through.
            // deleteLater frees the timer only back in an event loop, so the captured step stays
            // alive while it runs.
            poll->deleteLater();
            poll->stop();
            step(modal);
        }
    });
    poll->start();
}

// The widgets Tab visits once round, from the focused one.
QList<QWidget *> tabRound()
{
    // With focus on A among A, B and C, the list grows to A, B, C and the third Tab lands on A
    // again, which ends the walk. The limit of 40 ends it when focus never comes back to the first
    // widget. With nothing focused the list is empty.
    QList<QWidget *> visited;
    QWidget *first = QApplication::focusWidget();
    for (int i = 0; i < 40 && first; ++i) {
        visited.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
    }
    return visited;
}

} // namespace

// The program's message dialog in use: the frameless form with only a close
// button, answers in a button box, focus where Enter should go, and every
// dialog's focus on its first field, never on the title bar.
class MessageDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formAndAnswers_data();
    void formAndAnswers();
    void closingAnswersNothing();
    void textIsPlainAndCheckBoxIsOffered();
    void parentlessDialogStandsOverTheWindow();
    void focusStartsOnTheFirstField_data();
    void focusStartsOnTheFirstField();
};

void MessageDialogTest::initTestCase()
{
    // The sheet is read from the resources built into the test program, so a missing resource
    // fails here and no test runs unstyled.
    QFile file(QStringLiteral(":/styles/dark.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

void MessageDialogTest::formAndAnswers_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("clicked");
    const int yesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
    // This row clicks a button other than the default, so a dialog that merely returned its
    // default would fail it.
    QTest::newRow("yes") << yesNo << int(QDialogButtonBox::No) << int(QDialogButtonBox::Yes);
    QTest::newRow("no, the default") << yesNo << int(QDialogButtonBox::No) << int(QDialogButtonBox::No);
    // NoButton as default means setDefaultButton is not called at all.
    QTest::newRow("ok alone") << int(QDialogButtonBox::Ok) << int(QDialogButtonBox::NoButton)
                              << int(QDialogButtonBox::Ok);
}

void MessageDialogTest::formAndAnswers()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, clicked);

    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The dialog is declared after its parent window and so is destroyed first; the window never
    // gets to delete a child that lives on the stack.
    MessageDialog dialog(MessageDialog::Kind::Question, QStringLiteral("Delete Download"),
                         QStringLiteral("Remove it?"), QDialogButtonBox::StandardButtons(buttons), &window);
    if (defaultButton != QDialogButtonBox::NoButton)
        dialog.setDefaultButton(QDialogButtonBox::StandardButton(defaultButton));

    // Frameless, a child of the window, one title-bar button.
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.parentWidget(), &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Delete Download"));
    auto *bar = dialog.findChild<QWidget *>(QStringLiteral("dialogTitleBar"));
    QVERIFY(bar);
    // findChildren searches all levels, so a minimise or maximise button nested in the bar would
    // be counted too.
    QCOMPARE(bar->findChildren<QPushButton *>().size(), 1);
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("dialogTitleLabel"))->text(), QStringLiteral("Delete Download"));

    // Every answer sits in one QDialogButtonBox, in the platform's order.
    auto *box = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::StandardButtons(buttons));
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (!bar->isAncestorOf(button))
            QCOMPARE(button->parentWidget(), box);
    }

    QDialogButtonBox::StandardButton focusedAtOpen = QDialogButtonBox::NoButton;
    whenModal([&](QWidget *modal) {
        QCOMPARE(modal, &dialog);
        // standardButton gives NoButton for a button outside the box, so focus on the title bar's
        // close button counts as no answer focused.
        if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget()))
            focusedAtOpen = box->standardButton(focused);
        dialog.button(QDialogButtonBox::StandardButton(clicked))->click();
    });
    QCOMPARE(int(dialog.ask()), clicked);
    QCOMPARE(int(dialog.clickedButton()), clicked);
    // The default answer has the keys when the dialog opens.
    if (defaultButton != QDialogButtonBox::NoButton)
        QCOMPARE(int(focusedAtOpen), defaultButton);
    else
        QVERIFY(focusedAtOpen != QDialogButtonBox::NoButton);
}

void MessageDialogTest::closingAnswersNothing()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each pass builds a new dialog, so the second way of closing starts with no result left from
    // the first.
    for (bool byEscape : {true, false}) {
        MessageDialog dialog(MessageDialog::Kind::Warning, QStringLiteral("Uninstall"), QStringLiteral("Sure?"),
                             QDialogButtonBox::Yes | QDialogButtonBox::No, &window);
        whenModal([&](QWidget *modal) {
            if (byEscape)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->findChild<QPushButton *>(QStringLiteral("titleBarCloseBtn"))->click();
        });
        // NoButton is not the No button: a caller can tell a closed dialog from a refusal.
        QCOMPARE(dialog.ask(), QDialogButtonBox::NoButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

void MessageDialogTest::textIsPlainAndCheckBoxIsOffered()
{
    // The tags would turn an auto-detecting label to rich text, so the name shows whether it is
    // kept literally.
    const QString name = QStringLiteral("<b>Game</b> & Co");
    MessageDialog dialog(MessageDialog::Kind::Question, QStringLiteral("Delete Download"), name,
                         QDialogButtonBox::Yes | QDialogButtonBox::No);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("messageText"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.text(), name);
    QVERIFY(!dialog.checkBox());

    QCheckBox *check = dialog.addCheckBox(QStringLiteral("Also delete the downloaded file (2.9 KiB)"));
    QCOMPARE(dialog.checkBox(), check);
    QVERIFY(!check->isChecked());
    // show() returns at once, unlike ask(), so the laid-out geometry can be measured here. The
    // size hint is used because a squeezed check box would still lie inside the dialog.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The whole check box text fits in the dialog.
    QVERIFY(dialog.rect().contains(QRect(check->mapTo(&dialog, QPoint(0, 0)), check->sizeHint())));
}

// A dialog made without a parent still belongs to the active window: the
// window system gives it no task-bar entry and keeps it above the window.
void MessageDialogTest::parentlessDialogStandsOverTheWindow()
{
    QWidget window;
    window.show();
    window.activateWindow();
    // The window must be active before the dialog is made, as there is no parent to take it from.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MessageDialog dialog(MessageDialog::Kind::Information, QStringLiteral("Orvane"), QStringLiteral("Done."),
                         QDialogButtonBox::Ok);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The native window exists only after showing, and the next line dereferences it.
    QVERIFY(dialog.windowHandle());
    QCOMPARE(dialog.windowHandle()->transientParent(), window.windowHandle());
}

void MessageDialogTest::focusStartsOnTheFirstField_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("firstField");
    QTest::newRow("add download") << "add" << "addGameCombo";
    QTest::newRow("install folder") << "install" << "installPathEdit";
    QTest::newRow("settings") << "settings" << "";
}

void MessageDialogTest::focusStartsOnTheFirstField()
{
    QFETCH(QString, dialog);
    QFETCH(QString, firstField);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Declared after the window, so the dialog is deleted before its parent.
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("add"))
        shown = std::make_unique<AddDownloadDialog>(&window);
    else if (dialog == QLatin1String("install"))
        shown = std::make_unique<InstallPathDialog>(nullptr, &window);
    else
        shown = std::make_unique<SettingsDialog>(&window);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // Being exposed does not give a window the keyboard; focusWidget() is meaningful only once the
    // dialog is active.
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));

    auto *bar = shown->findChild<QWidget *>(QStringLiteral("dialogTitleBar"));
    QVERIFY(bar);
    QCOMPARE(bar->findChildren<QPushButton *>().size(), 1);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    // The focus widget is application-wide, so it could belong to another window.
    QVERIFY(shown->isAncestorOf(focus));
    QVERIFY2(!bar->isAncestorOf(focus), qPrintable(focus->objectName()));
    // Rows that name no field are held only to the checks above.
    if (!firstField.isEmpty())
        QCOMPARE(focus->objectName(), firstField);

    // Tab goes round the dialog's own controls and never reaches its title bar.
    const QList<QWidget *> round = tabRound();
    // If Tab did not move the focus, the round would hold one widget and the loop below would
    // prove little.
    QVERIFY(round.size() > 1);
    for (QWidget *w : round)
        QVERIFY2(!bar->isAncestorOf(w), qPrintable(w->objectName()));
}

// The test class is declared in this source file, so its moc output has to be included below.
ORVANE_TEST_MAIN_WITH(QApplication, MessageDialogTest)
#include "tst_messagedialog.moc"
