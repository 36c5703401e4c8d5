/*
 * Exercises the install folder dialog by finding its controls by object name and then typing,
 * clicking and sending keys as a user would. initTestCase() puts a fresh downloads folder in the
 * shared Config before any dialog is built, because the default install path is derived from it.
 * Functions ending in _data supply rows to the test of the same name. The tests cover the texts
 * and sizes, the cleaning of the default folder's name, the free space line, and what accepting or
 * rejecting does to the disk. Those that start an install or reject one work in folders of their
 * own, so the downloads folder stays empty for the tests that expect a path not to exist.
 */
#include "translationscope.h"

#include "base/languages.h"
#include "testprofile.h"

#include "base/config.h"
#include "base/fileutils.h"
#include "base/textutils.h"
#include "games/gameinfo.h"
#include "ui/installpathdialog.h"
#include "ui/messagedialog.h"
#include "ui/palette.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// The three styles are compared whole with the label's style sheet, so the font size has to match
// the dialog's as well as the colour.
const QString kRed = QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Danger);
const QString kGreen = QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Success);
const QString kGrey = QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted);

// DialogParts tells the heading from the game's name by this text, so it must equal the translated
// heading exactly.
const QString kHeading = QStringLiteral("选择安装目录");

// The dialog's controls, found by object name as the style sheet finds them.
struct DialogParts
{
    // Looks the controls up once and keeps plain pointers that the dialog still owns, so a
    // DialogParts must not be used after its dialog is gone. A control that is not found stays
    // null, which found() reports.
    explicit DialogParts(QDialog &dialog)
    {
        titleLabel = dialog.findChild<QLabel *>(QStringLiteral("dialogTitleLabel"));
        closeButton = dialog.findChild<QPushButton *>(QStringLiteral("titleBarCloseBtn"));
        // The heading and the game's name share the title style; the name is
        // the one that is not the heading.
        for (QLabel *label : dialog.findChildren<QLabel *>(QStringLiteral("dialogTitle"))) {
            // The first label with the heading's text is the heading and any other is the name.
            // With no game the name label is empty and still lands in the else branch, as would a
            // game whose name equals the heading.
            if (label->text() == kHeading && !heading)
                heading = label;
            else
                gameNameLabel = label;
        }
        requiredLabel = dialog.findChild<QLabel *>(QStringLiteral("installRequiredSpace"));
        pathEdit = dialog.findChild<QLineEdit *>(QStringLiteral("installPathEdit"));
        browseButton = dialog.findChild<QPushButton *>(QStringLiteral("installBrowseBtn"));
        hintLabel = dialog.findChild<QLabel *>(QStringLiteral("installHint"));
        spaceLabel = dialog.findChild<QLabel *>(QStringLiteral("installFreeSpace"));
        cancelButton = dialog.findChild<QPushButton *>(QStringLiteral("installCancelBtn"));
        startButton = dialog.findChild<QPushButton *>(QStringLiteral("primaryButton"));
    }
    // Tests check this before touching a control, since each pointer is used without a further
    // null check.
    bool found() const
    {
        return titleLabel && closeButton && heading && gameNameLabel && requiredLabel && pathEdit
            && browseButton && hintLabel && spaceLabel && cancelButton && startButton;
    }

    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *heading = nullptr;
    QLabel *gameNameLabel = nullptr;
    QLabel *requiredLabel = nullptr;
    QLineEdit *pathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QLabel *hintLabel = nullptr;
    QLabel *spaceLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *startButton = nullptr;
};

} // namespace

// Drives the dialog through its controls.
class InstallPathDialogTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

private slots:
    // Gives a missing translation a failure of its own, apart from the text mismatches it would
    // cause in the later tests.
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void initTestCase();

    void constructionWithGame();
    void constructionWithoutGame();
    void defaultFolderStaysInDownloads_data();
    void defaultFolderStaysInDownloads();
    void spaceLine_data();
    void spaceLine();
    void emptyPathDisablesStart_data();
    void emptyPathDisablesStart();
    void blankPathKeepsDialogOpen();
    void acceptCreatesMissingDirectories();
    void enterInTheFieldStartsTheInstall();
    void uncreatableDirectoryIsReported();
    void closingRejects_data();
    void closingRejects();

private:
    // Set once in initTestCase() and equal to the configured download path; tests build their
    // expected default paths from it.
    QString downloads;
};

void InstallPathDialogTest::initTestCase()
{
    // Has to happen before the first dialog is constructed, as the path field is filled from the
    // configured folder.
    downloads = TestProfile::freshDir(QStringLiteral("downloads"));
    Config::instance()->setDownloadPath(downloads);
}

void InstallPathDialogTest::constructionWithGame()
{
    GameInfo game;
    game.name = QStringLiteral("Star Harbour");
    // The LL suffix keeps the product in 64 bits: 3 * 1024 * 1024 * 1024 is 3221225472, more than
    // a 32-bit int can hold.
    game.fileSize = 3LL * 1024 * 1024 * 1024;
    InstallPathDialog dialog(&game);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());

    QCOMPARE(dialog.objectName(), QStringLiteral("installPathDialog"));
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("选择安装目录"));
    // Fixed: 560 wide, 340 high or what the content needs when that is more.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.width(), 560);
    QVERIFY(dialog.height() >= 340);
    QVERIFY(dialog.height() >= dialog.layout()->minimumSize().height());
    // filePath() joins the two parts without touching the disk, so the folder is still absent when
    // that is checked below.
    const QString defaultPath = QDir(downloads).filePath(game.name);
    QCOMPARE(ui.pathEdit->text(), defaultPath);
    QCOMPARE(dialog.installPath(), defaultPath);
    QCOMPARE(ui.pathEdit->placeholderText(), QStringLiteral("输入或选择安装目录..."));
    QCOMPARE(ui.gameNameLabel->text(), game.name);
    QCOMPARE(ui.gameNameLabel->objectName(), QStringLiteral("dialogTitle"));
    // The expected size goes through formatSize() too, so this checks that the dialog shows the
    // game's size in the common format, not what that format looks like.
    QCOMPARE(ui.requiredLabel->text(), QStringLiteral("所需空间: ") + formatSize(game.fileSize));
    QCOMPARE(ui.hintLabel->text(), QStringLiteral("目录不存在时将自动创建"));
    QCOMPARE(ui.browseButton->text(), QStringLiteral("浏览..."));
    QCOMPARE(ui.browseButton->size(), QSize(80, 34));
    QCOMPARE(ui.startButton->text(), QStringLiteral("开始安装"));
    QCOMPARE(ui.startButton->objectName(), QStringLiteral("primaryButton"));
    QCOMPARE(ui.startButton->size(), QSize(120, 36));
    QCOMPARE(ui.cancelButton->text(), QStringLiteral("取消"));
    QCOMPARE(ui.cancelButton->size(), QSize(100, 36));
    QVERIFY(ui.startButton->isEnabled());
    // The folder does not exist yet; its volume still answers.
    QVERIFY(!QDir(defaultPath).exists());
    // Just the prefix is compared, because the amount depends on the disk the test runs on.
    QVERIFY(ui.spaceLabel->text().startsWith(QStringLiteral("可用空间: ")));
}

void InstallPathDialogTest::constructionWithoutGame()
{
    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    QCOMPARE(ui.gameNameLabel->text(), QString());
    QCOMPARE(ui.requiredLabel->text(), QString());
    // Compared as QDir and not as text, so that a trailing separator makes no difference.
    QCOMPARE(QDir(ui.pathEdit->text()), QDir(downloads));
    // Without a game there is no size to hold against the free space, so the line is neither green
    // nor red.
    QCOMPARE(ui.spaceLabel->styleSheet(), kGrey);
    QVERIFY(ui.startButton->isEnabled());
}

// Each row pairs a game's name with the one folder name it must become. Separators and control
// characters turn into underscores while dots stay, so "../../evil" gives ".._.._evil". A name
// that is nothing but ".." or spaces is replaced as a whole by a single underscore.
void InstallPathDialogTest::defaultFolderStaysInDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("Star Harbour") << QStringLiteral("Star Harbour");
    QTest::newRow("chinese") << QStringLiteral("星港") << QStringLiteral("星港");
    QTest::newRow("parent steps") << QStringLiteral("../../evil") << QStringLiteral(".._.._evil");
    QTest::newRow("absolute") << QStringLiteral("/etc") << QStringLiteral("_etc");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("_");
    QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral("_");
    QTest::newRow("control character") << QStringLiteral("a\nb") << QStringLiteral("a_b");
}

void InstallPathDialogTest::defaultFolderStaysInDownloads()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    GameInfo game;
    game.name = name;
    InstallPathDialog dialog(&game);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    QCOMPARE(ui.pathEdit->text(), QDir(downloads).filePath(folder));
    // absolutePath() of a file info is the parent folder, so this holds only if the default is a
    // direct child of downloads. A separator left in the name would make the parent a different
    // folder.
    QCOMPARE(QFileInfo(dialog.installPath()).absolutePath(), QDir(downloads).absolutePath());
    // The name itself is shown as it is, and never as markup.
    QCOMPARE(ui.gameNameLabel->text(), name);
    QCOMPARE(ui.gameNameLabel->textFormat(), Qt::PlainText);
}

// Red needs a known size above the free space and green a known size that fits. An unknown size
// and no game at all both give grey, without the warning suffix.
void InstallPathDialogTest::spaceLine_data()
{
    QTest::addColumn<bool>("withGame");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("insufficient");

    QTest::newRow("game larger than the free space") << true << "larger" << kRed << true;
    QTest::newRow("game that fits") << true << "fits" << kGreen << false;
    QTest::newRow("game of unknown size") << true << "unknown" << kGrey << false;
    QTest::newRow("no game") << false << "unknown" << kGrey << false;
}

void InstallPathDialogTest::spaceLine()
{
    QFETCH(bool, withGame);
    QFETCH(QString, size);
    QFETCH(QString, style);
    QFETCH(bool, insufficient);

    // None of these three levels exists, so the dialog has to find the free space for a path that
    // is yet to be created. It lies under downloads, whose free space is used to size the game.
    const QString target = QDir(downloads).filePath(QStringLiteral("not/there/yet"));
    const qint64 avail = availableDiskSpace(downloads);
    // A negative value is no usable measurement, and the sizes computed below would mean nothing.
    QVERIFY(avail >= 0);
    GameInfo game;
    game.name = QStringLiteral("Sized");
    // Doubling leaves a wide margin in case the free space changes during the test, and the extra
    // GiB keeps the size above zero on a full disk. With 10 GiB free the game is 21 GiB. Rows
    // marked "unknown" leave fileSize as GameInfo sets it.
    if (size == QLatin1String("larger"))
        game.fileSize = avail * 2 + 1024LL * 1024 * 1024;
    else if (size == QLatin1String("fits"))
        game.fileSize = 1;

    InstallPathDialog dialog(withGame ? &game : nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // Set after construction, so the line being checked is the one recomputed for the edited path.
    ui.pathEdit->setText(target);

    QCOMPARE(ui.spaceLabel->styleSheet(), style);
    const QString text = ui.spaceLabel->text();
    QVERIFY2(text.startsWith(QStringLiteral("可用空间: ")), qPrintable(text));
    // Comparing with the flag checks both directions: the suffix must be there when space is short
    // and absent otherwise.
    QCOMPARE(text.endsWith(QStringLiteral(" (不足!)")), insufficient);
    // Too little space only warns.
    QVERIFY(ui.startButton->isEnabled());
}

void InstallPathDialogTest::emptyPathDisablesStart_data()
{
    QTest::addColumn<QString>("cleared");
    QTest::newRow("empty") << QString();
    QTest::newRow("only spaces") << QStringLiteral("   ");
}

// Clears the field and refills it by key events, checking that the button and the free space line
// follow in both directions.
void InstallPathDialogTest::emptyPathDisablesStart()
{
    QFETCH(QString, cleared);
    GameInfo game;
    game.name = QStringLiteral("Cleared");
    game.fileSize = 1;
    InstallPathDialog dialog(&game);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The line must hold text first, or finding it empty after the clearing would prove nothing.
    QVERIFY(!ui.spaceLabel->text().isEmpty());

    ui.pathEdit->selectAll();
    QTest::keyClick(ui.pathEdit, Qt::Key_Delete);
    // For the "empty" row this sends no keys and the Delete above is the whole change. The other
    // row types three spaces, which must count as no path.
    QTest::keyClicks(ui.pathEdit, cleared);
    QVERIFY(!ui.startButton->isEnabled());
    QCOMPARE(ui.spaceLabel->text(), QString());

    // The field is not cleared again, so in the "only spaces" row it now holds three spaces
    // followed by the path, and that has to count as a path.
    QTest::keyClicks(ui.pathEdit, downloads);
    QVERIFY(ui.startButton->isEnabled());
    QVERIFY(!ui.spaceLabel->text().isEmpty());
}

void InstallPathDialogTest::blankPathKeepsDialogOpen()
{
    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // open() shows the dialog and returns at once, where exec() would block here until it closed.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ui.pathEdit->setText(QStringLiteral("   "));
    // Focus starts away from the field, so that finding it there at the end shows the dialog moved
    // it.
    ui.cancelButton->setFocus();
    QSignalSpy accepted(&dialog, &QDialog::accepted);

    // Neither the disabled button nor Enter starts anything.
    QTest::mouseClick(ui.startButton, Qt::LeftButton);
    // QDialog answers Return by clicking its default button, but only if that button is enabled.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enter);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(ui.cancelButton->hasFocus(), true);
    // A click that gets through anyway (one queued before the field was
    // cleared) sends the user back to the field.
    emit ui.startButton->clicked();

    // Emitting clicked() runs the connected slot even though the button is disabled, so this
    // result comes from the slot's own check of the path.
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), ui.pathEdit);
}

// Covers the whole accepting path: the text is trimmed, several missing levels are created, and
// installPath() returns the result as an absolute path.
void InstallPathDialogTest::acceptCreatesMissingDirectories()
{
    const QString root = TestProfile::freshDir(QStringLiteral("install-root"));
    const QString target = QDir(root).filePath(QStringLiteral("Games/Star Harbour/bin"));
    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    // Spaces on both sides must not become part of the folder's name.
    ui.pathEdit->setText(QStringLiteral("  ") + target + QStringLiteral("  "));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseClick(ui.startButton, Qt::LeftButton);

    // The click runs its slot before mouseClick() returns, so the result can be read without
    // waiting.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(dialog.installPath(), QDir(target).absolutePath());
}

void InstallPathDialogTest::enterInTheFieldStartsTheInstall()
{
    // freshDir() provides the parent only; "Game" itself is left for the dialog to create.
    const QString target = QDir(TestProfile::freshDir(QStringLiteral("enter"))).filePath(QStringLiteral("Game"));
    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    ui.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Sent to the dialog as the field would pass it on: a line edit hands
    // an unused Enter to its dialog, which presses the default button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enter);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(target).isDir());
}

// Checks that a failed creation shows an error and leaves the dialog open. The error box is modal
// and holds up the click that raised it, so a timer has to read and close it from within.
void InstallPathDialogTest::uncreatableDirectoryIsReported()
{
    // A regular file where a parent folder would have to go.
    const QString root = TestProfile::freshDir(QStringLiteral("blocked"));
    QFile blocker(QDir(root).filePath(QStringLiteral("file")));
    // Opening for writing creates the file on disk, and a path that runs through it cannot be made
    // into a folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = blocker.fileName() + QStringLiteral("/sub");

    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    ui.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Both stay empty if no box ever appears, and the comparisons below then fail.
    QString title;
    QString text;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        // Until the error box is up the active modal widget is not a MessageDialog, so the cast
        // gives null and the timer tries again 20 ms later.
        if (auto *box = qobject_cast<MessageDialog *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            // Stopped before accept(), so no later tick handles a box again; the texts are copied
            // first, while the box is certain to exist.
            closer.stop();
            box->accept();
        }
    });
    // Must be running before the click, which does not return while the box is open.
    closer.start();
    QTest::mouseClick(ui.startButton, Qt::LeftButton);
    closer.stop();

    QCOMPARE(title, QStringLiteral("错误"));
    QCOMPARE(text, QStringLiteral("无法创建目录:\n") + target);
    // Visibility tells that the dialog is still open; a result of 0 alone would not, since
    // QDialog::Rejected has the same value.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
}

void InstallPathDialogTest::closingRejects_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("title-bar close") << "close";
    QTest::newRow("escape") << "escape";
}

// Runs the three ways out over one path; a row that is neither "cancel" nor "close" takes the
// Escape branch.
void InstallPathDialogTest::closingRejects()
{
    QFETCH(QString, how);
    const QString target = QDir(TestProfile::freshDir(QStringLiteral("rejected"))).filePath(QStringLiteral("new"));
    InstallPathDialog dialog(nullptr);
    const DialogParts ui(dialog);
    QVERIFY(ui.found());
    ui.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(ui.cancelButton, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(ui.closeButton, Qt::LeftButton);
    else
        QTest::keyClick(ui.pathEdit, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // Nothing is created unless the user starts.
    QVERIFY(!QFileInfo::exists(target));
}

// The dialogs are widgets and need a QApplication. The generated .moc is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
ORVANE_TEST_MAIN_WITH(QApplication, InstallPathDialogTest)
#include "tst_installpathdialog.moc"
