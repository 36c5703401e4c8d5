/*
 * Sets, types and clicks in a newly built AddDownloadDialog and compares its fields, getters,
 * signals and focus afterwards. DialogParts looks the controls up by object name, and found() has
 * to pass before they are used. The shared Config is filled once at the start, because the
 * dialog's first save path and connection count are compared with it. Pressing OK goes through two
 * stages: the dialog judges the address itself, and only then asks the callback given to
 * setSubmit, which accepts with an empty string or refuses with a message.
 */
#include "testprofile.h"

#include "base/config.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "ui/adddownloaddialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The dialog's controls, found by object name as the style sheet finds them.
struct DialogParts
{
    // findChild searches the whole tree below the dialog and gives null when no child has both the
    // type and the name. A renamed control therefore shows up in found() and not as a crash here.
    explicit DialogParts(QDialog &dialog)
    {
        titleLabel = dialog.findChild<QLabel *>(QStringLiteral("dialogTitleLabel"));
        closeButton = dialog.findChild<QPushButton *>(QStringLiteral("titleBarCloseBtn"));
        gameCombo = dialog.findChild<QComboBox *>(QStringLiteral("addGameCombo"));
        urlEdit = dialog.findChild<QLineEdit *>(QStringLiteral("addUrlEdit"));
        nameEdit = dialog.findChild<QLineEdit *>(QStringLiteral("addNameEdit"));
        fileLabel = dialog.findChild<QLabel *>(QStringLiteral("statusLabel"));
        savePathEdit = dialog.findChild<QLineEdit *>(QStringLiteral("addSavePathEdit"));
        browseButton = dialog.findChild<QPushButton *>(QStringLiteral("addBrowseBtn"));
        connectionsSpin = dialog.findChild<QSpinBox *>(QStringLiteral("addConnectionsSpin"));
    }
    // Tests wrap this in QVERIFY, which returns from the test function on failure, so the pointers
    // below are not followed when one is null.
    bool found() const
    {
        return titleLabel && closeButton && gameCombo && urlEdit && nameEdit && fileLabel && savePathEdit
            && browseButton && connectionsSpin;
    }

    // Borrowed pointers: the widgets belong to the dialog's object tree and go with it, so a
    // DialogParts must not be used after its dialog is gone.
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QComboBox *gameCombo = nullptr;
    QLineEdit *urlEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLabel *fileLabel = nullptr;
    QLineEdit *savePathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QSpinBox *connectionsSpin = nullptr;
};

} // namespace

// Drives the dialog through its controls.
class AddDownloadDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void construction();
    void gameListIsTheBuiltInCatalogue();
    void urlFillsFileAndName_data();
    void urlFillsFileAndName();
    void pickingAGameFillsUrlAndName();
    void unknownGameLeavesFields();
    void gettersTrim();
    void connectionsStayInRange_data();
    void connectionsStayInRange();
    void startDownloadFocusesAndAccepts_data();
    void startDownloadFocusesAndAccepts();
    void callerRefusalKeepsTheDialogOpen();
    void closingRejects_data();
    void closingRejects();

private:
    static QPushButton *okButton(AddDownloadDialog &dialog);
    static QPushButton *cancelButton(AddDownloadDialog &dialog);
};

void AddDownloadDialogTest::initTestCase()
{
    // QtTest calls initTestCase once before the other tests, so the values hold for the whole run.
    // 24 lies inside the spin box's range of 1 to 64 and is therefore shown unclamped.
    Config::instance()->setDownloadPath(TestProfile::freshDir(QStringLiteral("downloads")));
    Config::instance()->setMaxConnections(24);
}

QPushButton *AddDownloadDialogTest::okButton(AddDownloadDialog &dialog)
{
    // The box is found by type alone, so this counts on the dialog having one. The button is
    // fetched by its standard role, which stays the same when its text reads "Start Download".
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

QPushButton *AddDownloadDialogTest::cancelButton(AddDownloadDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
}

void AddDownloadDialogTest::construction()
{
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    QCOMPARE(dialog.objectName(), QStringLiteral("addDownloadDialog"));
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("Add a Download"));
    // Fixed: 560 wide, 340 high or what the content needs when that is more.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // Together with the equal minimum and maximum above, this pins the width. The height is only
    // bounded from below, since fonts and style decide how much the content needs.
    QCOMPARE(dialog.width(), 560);
    QVERIFY(dialog.height() >= 340);
    // The layout's minimum is the least height at which the content fits, so a fixed height below
    // it would squeeze the controls.
    QVERIFY(dialog.height() >= dialog.layout()->minimumSize().height());

    auto *heading = dialog.findChild<QLabel *>(QStringLiteral("dialogTitle"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Add a Download"));

    QCOMPARE(ui.fileLabel->text(), QStringLiteral("File: --"));
    QCOMPARE(ui.fileLabel->objectName(), QStringLiteral("statusLabel"));
    QCOMPARE(ui.nameEdit->placeholderText(), QStringLiteral("(optional) custom game name"));
    QVERIFY(ui.urlEdit->placeholderText().startsWith(QStringLiteral("https://")));
    QVERIFY(ui.urlEdit->placeholderText().endsWith(QStringLiteral("/game-setup.exe")));
    QCOMPARE(ui.savePathEdit->text(), Config::instance()->downloadPath());
    QCOMPARE(ui.browseButton->text(), QStringLiteral("Browse..."));
    // The field and the getter are compared with Config separately, so neither can drift from the
    // stored setting unnoticed.
    QCOMPARE(ui.connectionsSpin->value(), Config::instance()->maxConnections());
    QCOMPARE(dialog.connections(), Config::instance()->maxConnections());
    // The casts give the list one element type, which the loop needs because the controls are of
    // different classes.
    for (QWidget *field : {static_cast<QWidget *>(ui.gameCombo), static_cast<QWidget *>(ui.urlEdit),
                           static_cast<QWidget *>(ui.nameEdit), static_cast<QWidget *>(ui.savePathEdit),
                           static_cast<QWidget *>(ui.connectionsSpin)})
        QCOMPARE(field->minimumHeight(), 34);

    QCOMPARE(okButton(dialog)->text(), QStringLiteral("Start Download"));
    QCOMPARE(okButton(dialog)->objectName(), QStringLiteral("primaryButton"));
    QCOMPARE(cancelButton(dialog)->text(), QStringLiteral("Cancel"));

    // A new dialog stands on the custom entry, for which the game id is empty. Callers can tell
    // from that empty id that no catalogue game was picked.
    QCOMPARE(ui.gameCombo->currentIndex(), 0);
    QCOMPARE(dialog.selectedGameId(), QString());
    QCOMPARE(dialog.url(), QString());
    QCOMPARE(dialog.gameName(), QString());
}

void AddDownloadDialogTest::gameListIsTheBuiltInCatalogue()
{
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // A manifest loaded separately gives the expected list, so the test follows the catalogue as
    // games are added or removed.
    GameManifest manifest;
    manifest.loadEmbedded();
    const QList<GameInfo *> games = manifest.games();

    QCOMPARE(ui.gameCombo->count(), games.size() + 1);
    QCOMPARE(ui.gameCombo->itemText(0), QStringLiteral("-- Custom URL --"));
    // The id is kept under Qt::UserRole, apart from the visible text. The custom entry's must read
    // as empty.
    QCOMPARE(ui.gameCombo->itemData(0, Qt::UserRole).toString(), QString());
    // The custom entry takes row 0, so game i sits in row i + 1: the first game in row 1, the
    // second in row 2.
    for (int i = 0; i < games.size(); ++i) {
        QCOMPARE(ui.gameCombo->itemText(i + 1), games.at(i)->name);
        QCOMPARE(ui.gameCombo->itemData(i + 1, Qt::UserRole).toString(), games.at(i)->id);
    }
}

void AddDownloadDialogTest::urlFillsFileAndName_data()
{
    // Steps on the URL field: "set:" replaces the text at once (a paste),
    // "type:" appends key by key, "over:" selects all and types key by key,
    // "back:" presses Backspace that many times.
    QTest::addColumn<QString>("typedName");
    // Steps run in order on the same dialog, and the two columns after this one hold what is
    // expected after the last step only.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<QString>("name");

    // The same address is pasted in one row and typed in the next, and both must end alike:
    // arriving key by key may not leave a name taken from a half-typed address.
    const QString setup = QStringLiteral("https://dl.example.com/files/setup.exe");
    QTest::newRow("setup.exe pasted into an empty dialog")
        << QString() << QStringList{QStringLiteral("set:") + setup} << QStringLiteral("File: setup.exe")
        << QStringLiteral("setup");
    QTest::newRow("setup.exe typed into an empty dialog")
        << QString() << QStringList{QStringLiteral("type:") + setup} << QStringLiteral("File: setup.exe")
        << QStringLiteral("setup");
    // The query is no part of the file name, and only the last extension comes off:
    // game.tar.gz?token=1 shows as game.tar.gz and suggests game.tar.
    QTest::newRow("everything before the last dot")
        << QString() << QStringList{QStringLiteral("set:https://dl.example.com/game.tar.gz?token=1")}
        << QStringLiteral("File: game.tar.gz") << QStringLiteral("game.tar");
    // The file label follows the new address, while the name suggested from the first one stays.
    QTest::newRow("second url pasted keeps the name")
        << QString()
        << QStringList{QStringLiteral("set:https://dl.example.com/first.zip"),
                       QStringLiteral("set:https://dl.example.com/second.zip")}
        << QStringLiteral("File: second.zip") << QStringLiteral("first");
    // The first key replaces the whole selection, so the field passes through "h", "ht" and so on
    // before the second address is complete. The name must outlast all these partial addresses.
    QTest::newRow("second url typed over the first keeps the name")
        << QString()
        << QStringList{QStringLiteral("type:https://dl.example.com/first.zip"),
                       QStringLiteral("over:https://dl.example.com/second.zip")}
        << QStringLiteral("File: second.zip") << QStringLiteral("first");
    // As above, but the field is emptied at once in between. That clearing may not make the name
    // free to be replaced.
    QTest::newRow("second url typed after clearing keeps the name")
        << QString()
        << QStringList{QStringLiteral("set:https://dl.example.com/first.zip"), QStringLiteral("set:"),
                       QStringLiteral("type:https://dl.example.com/second.zip")}
        << QStringLiteral("File: second.zip") << QStringLiteral("first");
    // Two Backspaces turn setpu into set, and up.exe completes it to setup.exe. The suggestion has
    // to follow these edits, unlike the rows above where a finished address is replaced by
    // another.
    QTest::newRow("typo corrected while typing")
        << QString()
        << QStringList{QStringLiteral("type:https://dl.example.com/setpu"), QStringLiteral("back:2"),
                       QStringLiteral("type:up.exe")}
        << QStringLiteral("File: setup.exe") << QStringLiteral("setup");
    // The name is typed before the address, so no suggestion may overwrite it.
    QTest::newRow("typed name is kept")
        << QStringLiteral("My Game") << QStringList{QStringLiteral("type:") + setup}
        << QStringLiteral("File: setup.exe") << QStringLiteral("My Game");
    // The path ends in a slash, so there is neither a file to show nor a name to suggest.
    QTest::newRow("no file name")
        << QString() << QStringList{QStringLiteral("set:https://dl.example.com/")} << QStringLiteral("File: --")
        << QString();
    // This word is handled like an address without a file name, so it must appear neither in the
    // label nor as a suggestion.
    QTest::newRow("literal unknown_file")
        << QString() << QStringList{QStringLiteral("set:https://dl.example.com/unknown_file")}
        << QStringLiteral("File: --") << QString();
    // The address has 28 characters, so 40 presses empty it with some to spare, and Backspace in
    // an empty field does nothing. Erased step by step, the suggestion shrinks away with the
    // address.
    QTest::newRow("url erased key by key takes its suggestion along")
        << QString()
        << QStringList{QStringLiteral("type:https://dl.example.com/a.bin"), QStringLiteral("back:40")}
        << QStringLiteral("File: --") << QString();
    // The counterpart of the row above: the field ends just as empty, but in one step, and the
    // name a stays.
    QTest::newRow("url emptied at once keeps the name")
        << QString() << QStringList{QStringLiteral("set:https://dl.example.com/a.bin"), QStringLiteral("set:")}
        << QStringLiteral("File: --") << QStringLiteral("a");
}

void AddDownloadDialogTest::urlFillsFileAndName()
{
    QFETCH(QString, typedName);
    QFETCH(QStringList, steps);
    QFETCH(QString, fileText);
    QFETCH(QString, name);

    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // The dialog is shown and exposed first so that the key clicks below reach a real, visible
    // window.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!typedName.isEmpty())
        QTest::keyClicks(ui.nameEdit, typedName);
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("set")) {
            // QLineEdit::setText changes the text in one go and emits textChanged but not
            // textEdited. Key clicks emit both for each key, so the two ways can take different
            // paths through the dialog.
            ui.urlEdit->setText(arg);
        } else if (kind == QLatin1String("type")) {
            // Moves the cursor to the end without selecting, so the keys append to what is there.
            ui.urlEdit->end(false);
            QTest::keyClicks(ui.urlEdit, arg);
        } else if (kind == QLatin1String("over")) {
            ui.urlEdit->selectAll();
            QTest::keyClicks(ui.urlEdit, arg);
        } else {
            // Whatever is not one of the three kinds above is taken as "back". The presses act at
            // the cursor, which the typing before them left at the end.
            for (int i = arg.toInt(); i > 0; --i)
                QTest::keyClick(ui.urlEdit, Qt::Key_Backspace);
        }
    }
    QCOMPARE(ui.fileLabel->text(), fileText);
    QCOMPARE(ui.nameEdit->text(), name);
}

void AddDownloadDialogTest::pickingAGameFillsUrlAndName()
{
    GameManifest manifest;
    manifest.loadEmbedded();
    // The list must not be empty for constFirst() below, and row 1 exists only when there is a
    // game.
    if (manifest.games().isEmpty())
        QSKIP("the built-in catalogue holds no game");
    const GameInfo *game = manifest.games().constFirst();

    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // Both fields hold other text first, so the pick is seen to overwrite them. A suggestion from
    // an address leaves a typed name alone, but a chosen game replaces it.
    ui.urlEdit->setText(QStringLiteral("https://dl.example.com/other.zip"));
    ui.nameEdit->setText(QStringLiteral("Typed before"));

    // Row 1 is the first game, the same one that constFirst() gave above.
    ui.gameCombo->setCurrentIndex(1);
    QCOMPARE(dialog.selectedGameId(), game->id);
    QCOMPARE(ui.urlEdit->text(), game->downloadUrl);
    QCOMPARE(ui.nameEdit->text(), game->name);

    // Back to the custom entry: what was filled stays.
    ui.gameCombo->setCurrentIndex(0);
    QCOMPARE(dialog.selectedGameId(), QString());
    QCOMPARE(ui.urlEdit->text(), game->downloadUrl);
    QCOMPARE(ui.nameEdit->text(), game->name);
}

void AddDownloadDialogTest::unknownGameLeavesFields()
{
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    ui.urlEdit->setText(QStringLiteral("https://dl.example.com/kept.zip"));
    ui.nameEdit->setText(QStringLiteral("Kept"));
    // addItem stores its second argument under Qt::UserRole, where the dialog's own entries keep
    // their ids. This makes an entry that looks regular but whose id is not in the catalogue.
    ui.gameCombo->addItem(QStringLiteral("Gone"), QStringLiteral("no-such-game-id"));
    ui.gameCombo->setCurrentIndex(ui.gameCombo->count() - 1);
    // The getter reports the id of the entry as it stands, known or not. Only the filling of the
    // fields depends on finding the game.
    QCOMPARE(dialog.selectedGameId(), QStringLiteral("no-such-game-id"));
    QCOMPARE(ui.urlEdit->text(), QStringLiteral("https://dl.example.com/kept.zip"));
    QCOMPARE(ui.nameEdit->text(), QStringLiteral("Kept"));
}

void AddDownloadDialogTest::gettersTrim()
{
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // Leading spaces and a trailing tab, such as a paste may bring along. The getters have to
    // return the text without them, so callers need not trim again.
    ui.urlEdit->setText(QStringLiteral("  https://dl.example.com/a.zip \t"));
    ui.nameEdit->setText(QStringLiteral("  Name  "));
    ui.savePathEdit->setText(QStringLiteral("  /some/folder  "));
    ui.connectionsSpin->setValue(7);
    QCOMPARE(dialog.url(), QStringLiteral("https://dl.example.com/a.zip"));
    QCOMPARE(dialog.gameName(), QStringLiteral("Name"));
    QCOMPARE(dialog.savePath(), QStringLiteral("/some/folder"));
    QCOMPARE(dialog.connections(), 7);
}

// Values outside the range go to the nearer end: 0 and -5 become 1, and 65 becomes 64. The ends
// themselves, 1 and 64, are kept.
void AddDownloadDialogTest::connectionsStayInRange_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("kept");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -5 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("sixty-four") << 64 << 64;
    QTest::newRow("sixty-five") << 65 << 64;
}

void AddDownloadDialogTest::connectionsStayInRange()
{
    QFETCH(int, value);
    QFETCH(int, kept);
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    QCOMPARE(ui.connectionsSpin->minimum(), 1);
    QCOMPARE(ui.connectionsSpin->maximum(), 64);
    // QSpinBox::setValue clamps to the limits checked above, so the getter can report nothing
    // outside them.
    ui.connectionsSpin->setValue(value);
    QCOMPARE(dialog.connections(), kept);
}

// The focused column is read only for accepted rows. A refused row is checked against the address
// field directly, so one that expects its focus elsewhere needs a change in the test.
void AddDownloadDialogTest::startDownloadFocusesAndAccepts_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("focused");
    // Empty: accepted. Otherwise the dialog stays open and says this under
    // the address, which keeps what the user typed.
    QTest::addColumn<QString>("refusal");

    const QString enter = QStringLiteral("Enter the address of the file to download.");
    QTest::newRow("empty url") << QString() << QStringLiteral("/tmp") << "url" << enter;
    // Both fields are blank here, yet only the address is complained about and gets the focus.
    QTest::newRow("blank url and path") << QStringLiteral("   ") << QStringLiteral("  ") << "url" << enter;
    QTest::newRow("not a url") << QStringLiteral("not a url") << QStringLiteral("/tmp") << "url"
                               << "\"not a url\" is not a web address. It starts with https:// or http://.";
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/file.bin") << QStringLiteral("/tmp") << "url"
                         << "Only http:// and https:// addresses can be downloaded.";
    QTest::newRow("no server") << QStringLiteral("http://") << QStringLiteral("/tmp") << "url"
                               << "\"http://\" names no server.";
    // A blank save path is no refusal: the dialog is accepted, but with the focus moved to that
    // field.
    QTest::newRow("empty save path") << QStringLiteral("https://dl.example.com/a.zip") << QStringLiteral("  ")
                                     << "savePath" << QString();
    // The focus stays on the button that was clicked.
    QTest::newRow("both filled") << QStringLiteral("https://dl.example.com/a.zip") << QStringLiteral("/tmp")
                                 << "ok" << QString();
}

void AddDownloadDialogTest::startDownloadFocusesAndAccepts()
{
    QFETCH(QString, url);
    QFETCH(QString, savePath);
    QFETCH(QString, focused);
    QFETCH(QString, refusal);

    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    int submitted = 0;
    // Counts the calls and returns an empty string, which means accepted, so the only refusals in
    // this test are the dialog's own.
    dialog.setSubmit([&submitted] {
        ++submitted;
        return QString();
    });
    ui.urlEdit->setText(url);
    ui.savePathEdit->setText(savePath);
    // open() returns at once, unlike exec(), so the test can go on to click the button while the
    // dialog is up.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // No row expects the focus on the name field, so wherever it ends up afterwards is the result
    // of the click.
    ui.nameEdit->setFocus();
    QSignalSpy accepted(&dialog, &QDialog::accepted);

    QTest::mouseClick(okButton(dialog), Qt::LeftButton);

    QCOMPARE(dialog.urlErrorText(), refusal);
    if (!refusal.isEmpty()) {
        QCOMPARE(accepted.count(), 0);
        // An address the dialog refuses must not reach the callback at all, so callers do not get
        // to see a malformed one.
        QCOMPARE(submitted, 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(ui.urlEdit->text(), url);
        QCOMPARE(dialog.focusWidget(), ui.urlEdit);
        // A new address is a new attempt: the refusal goes.
        ui.urlEdit->setText(QStringLiteral("https://dl.example.com/b.zip"));
        QCOMPARE(dialog.urlErrorText(), QString());
        return;
    }
    // One click makes exactly one submission and one accepted signal. A second call would hand the
    // same download over twice.
    QCOMPARE(submitted, 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The casts give the three branches a common type. An accepted dialog is already closed, but
    // focusWidget() still tells which child had the focus last, so it can be asked here.
    QWidget *expected = focused == QLatin1String("url") ? static_cast<QWidget *>(ui.urlEdit)
                      : focused == QLatin1String("savePath") ? static_cast<QWidget *>(ui.savePathEdit)
                                                             : static_cast<QWidget *>(okButton(dialog));
    QCOMPARE(dialog.focusWidget(), expected);
}

// The caller refuses (the address is already in the downloads): the dialog
// stays open with everything typed and shows the caller's words.
void AddDownloadDialogTest::callerRefusalKeepsTheDialogOpen()
{
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // A string that is not empty refuses. It is shown unchanged in the place of the dialog's own
    // address errors, so the caller has to supply a full sentence.
    dialog.setSubmit([] { return QStringLiteral("\"A\" is already in your downloads."); });
    ui.urlEdit->setText(QStringLiteral("https://dl.example.com/a.zip"));
    ui.nameEdit->setText(QStringLiteral("Mine"));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The address itself is valid, so the click gets past the dialog's own check and it is the
    // callback's answer that holds back the signal.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.urlErrorText(), QStringLiteral("\"A\" is already in your downloads."));
    QCOMPARE(ui.urlEdit->text(), QStringLiteral("https://dl.example.com/a.zip"));
    QCOMPARE(ui.nameEdit->text(), QStringLiteral("Mine"));
}

void AddDownloadDialogTest::closingRejects_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("title-bar close") << "close";
    QTest::newRow("escape") << "escape";
}

void AddDownloadDialogTest::closingRejects()
{
    QFETCH(QString, how);
    AddDownloadDialog dialog;
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // A valid address is filled in, so the dialog could have been accepted and closing it is a
    // real choice to discard.
    ui.urlEdit->setText(QStringLiteral("https://dl.example.com/a.zip"));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // Escape is sent to the address field and not to the dialog, so the key has to travel up from
    // a focused line edit as it does for a user.
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(ui.closeButton, Qt::LeftButton);
    else
        QTest::keyClick(ui.urlEdit, Qt::Key_Escape);
    // Each way out must give exactly one rejected signal. A button wired both to close and to
    // reject would show up as two.
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

// Widgets need a QApplication, so that class is named here.
ORVANE_TEST_MAIN_WITH(QApplication, AddDownloadDialogTest)
#include "tst_adddownloaddialog.moc"
