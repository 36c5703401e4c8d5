/*
 * Runs the real main window on a real session and checks what the user sees, what the database
 * keeps and what lands on disk. The usual order in a case is to write the starting state first
 * (database rows, configuration, routes on a local test server), then create the session and the
 * window, and then act by emitting the signals of the title bar or the detail page, or by
 * clicking. Dialogs run modally inside those signals, so their answers are queued in a ModalScript
 * beforehand. Downloads, installs and catalogue loads finish later and are awaited with the QTRY
 * macros. The database, the configuration and the speed limiter are shared by the whole process,
 * so what a case leaves there can reach the next one; init() resets the main part of it.
 */
#include "installspy.h"
#include "testdatabase.h"
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "download/bandwidthlimiter.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "install/installmanager.h"
#include "modalscript.h"
#include "testfiles.h"
#include "testserver.h"
#include "ui/downloadpage.h"
#include "ui/downloadstatusbar.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/librarypage.h"
#include "ui/gameiconwidget.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/messagedialog.h"
#include "ui/playbutton.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Searches the whole tree below root and returns the first button whose caption is exactly equal,
// including case and any mnemonic ampersand. Callers click the result directly, so a caption
// reworded in a dialog has to be changed here in the tests as well.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Records what the window hands to the desktop instead of opening it.
class DesktopSink : public QObject
{
    Q_OBJECT
public:
    // The handler is registered for the whole application and is called by name through the
    // meta-object system, so open() has to stay a slot with this name and a QUrl parameter.
    DesktopSink() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Taken back because the registration is global: without this, file addresses opened in later
    // cases would still be routed to this object.
    ~DesktopSink() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Kept in order of arrival. Tests compare the complete list, so an address opened twice fails
    // as surely as a wrong one.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Borrowed pointers to the services of one session. They are children of that session, so a copy
// of this struct must not be used after the session has gone.
struct Services
{
    DownloadQueue *queue = nullptr;
    GameLibrary *library = nullptr;
    GameManifest *manifest = nullptr;
    InstallManager *installer = nullptr;
};

// The braces fill Services by position, so the order here must follow the order of its fields. The
// four pointer types differ, which lets the compiler catch a mix-up.
Services servicesOf(Session &session)
{
    return {session.queue(), session.library(), session.catalogue(), session.installer()};
}

// Lists the ids of the games the title bar shows. Duplicates are kept, so a game shown twice makes
// a comparison with the expected list fail.
QStringList iconIds(MainWindow &window)
{
    QStringList ids;
    for (GameIconWidget *icon : window.findChild<TitleBar *>()->findChildren<GameIconWidget *>())
        ids.append(icon->gameInfo()->id);
    // The order of findChildren() follows the object tree, not the ids; sorting lets the tests
    // compare with a fixed list.
    ids.sort();
    return ids;
}

// Gives the first icon with this id, or null when the title bar has none for it. Ask only once the
// icon is known to be there, for example after a check of iconIds().
GameIconWidget *iconFor(MainWindow &window, const QString &id)
{
    for (GameIconWidget *icon : window.findChild<TitleBar *>()->findChildren<GameIconWidget *>()) {
        if (icon->gameInfo()->id == id)
            return icon;
    }
    return nullptr;
}

// A missing label reads as an empty string, so a comparison with an expected text fails with a
// readable message instead of dereferencing null. The detail page itself must exist.
QString detailText(MainWindow &window, const char *objectName)
{
    auto *label = window.findChild<GameDetailPage *>()->findChild<QLabel *>(QLatin1String(objectName));
    return label ? label->text() : QString();
}

// The index follows the order in which the pages sit in the stack: 0 is the game's detail page, 1
// the downloads, 2 the library. startsWithEveryServiceAndAnEmptyCatalogue() pins that order.
int currentPage(MainWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("contentStack"))->currentIndex();
}

// Builds an entry with just these three fields. Cases that need a hash, an install type, a folder
// or a program insert those keys into the returned object.
QJsonObject gameEntry(const QString &id, const QString &name, const QString &url)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("downloadUrl"), url);
    return o;
}

// Wraps the entries as {"games": [...]}, the shape that the tests serve as a catalogue. The order
// of the list is kept.
QByteArray manifestJson(const QList<QJsonObject> &games)
{
    QJsonArray list;
    for (const QJsonObject &g : games)
        list.append(g);
    QJsonObject root;
    root.insert(QStringLiteral("games"), list);
    return QJsonDocument(root).toJson();
}

using TestFiles::makeZip;
using TestFiles::readFile;
using TestFiles::writeFile;

// Writes a library row before the session exists, as if an earlier run had left it. Only the
// fields copied below reach the database: a case that sets another one, such as fileSize, has to
// add it here too. A failed QVERIFY records the failure but returns only from this helper, so the
// calling test goes on.
void storeGame(const GameInfo &game)
{
    GameInfo copy;
    copy.id = game.id;
    copy.name = game.name;
    copy.filePath = game.filePath;
    copy.downloadUrl = game.downloadUrl;
    copy.fileHash = game.fileHash;
    copy.launchExe = game.launchExe;
    copy.launchArgs = game.launchArgs;
    copy.installType = game.installType;
    // The time of adding is set here, so a value in the caller's object has no effect.
    copy.addedAt = QDateTime::currentDateTime();
    QVERIFY(Database::instance()->saveGame(&copy));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration: initTestCase() once, init()
// before each test function and again before each data row. A slot whose name ends in _data fills
// the table for the function of the same name and is not a test itself.
class MainWindowFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startsWithEveryServiceAndAnEmptyCatalogue();
    void catalogueFromTheServerFillsTheTitleBar();
    void removingTheShownEntryKeepsItsFiles();
    void finishedGameDownloadInstallsAndStartsTheGame();
    void plainDownloadStaysADownload();
    void newCatalogueAddressAppliesAtOnce();
    void speedLimitFollowsTheSettings();
    void dialogRefusesWhatCannotBeDownloaded_data();
    void dialogRefusesWhatCannotBeDownloaded();
    void dialogRefusesAnAddressAlreadyInTheQueue();
    void playActsOnTheDownloadState_data();
    void playActsOnTheDownloadState();
    void playInstallsACompletedDownload();
    void installAmongOthersFilesAsksFirst_data();
    void installAmongOthersFilesAsksFirst();
    void playInstallsACompletedDownloadWithoutTheCatalogue();
    void failedInstallFailsTheTaskWithItsError();
    void launchFailureIsShown();
    void playStartsAnInstalledGame_data();
    void playStartsAnInstalledGame();
    void openFolderOpensTheGamesFolder_data();
    void openFolderOpensTheGamesFolder();
    void redownloadReplacesTheFile();
    void reinstallInstallsFromTheKeptArchive();
    void interruptedInstallCanBeInstalledAgain();
    void gameInPartsInstallsFromAllItsParts_data();
    void gameInPartsInstallsFromAllItsParts();
    void withoutATrayTheWindowNeverHides();

private:
    // Serves these games as the catalogue and stores its address in the configuration. For the
    // session to read it at its start, call this before the session is created.
    QString setManifest(const QList<QJsonObject> &games);

    // One server for all cases, started once; its routes are cleared between them.
    TestServer server;
    // The directory of the current case, set by init(). Files that a case writes or downloads go
    // below it.
    QString caseDir;
};

// If either check fails here, Qt Test runs none of the cases, which is right since they all depend
// on the database and many on the server.
void MainWindowFlowTest::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(Database::instance()->open());
}

void MainWindowFlowTest::init()
{
    // Every case starts from an empty library, queue and configuration.
    QVERIFY(Database::instance()->open());
    TestDatabase::clearLibraryAndQueue();

    // Routes and request counts are looked up by path, so a route left over from another case
    // could answer a request that this one expects to go nowhere.
    server.clearRoutes();
    caseDir = TestProfile::freshDir(QString::fromLatin1(QTest::currentTestFunction()));
    // Config is a singleton and keeps what the previous case stored. The empty catalogue address
    // means that a case without setManifest() gets no games from the server, and the download path
    // keeps default downloads inside caseDir. The four connections are checked again in
    // plainDownloadStaysADownload().
    Config *config = Config::instance();
    config->setManifestApiUrl(QString());
    config->setWindowGeometry(QString());
    config->setDownloadPath(caseDir + QStringLiteral("/downloads"));
    config->setNotifyOnComplete(true);
    config->setMaxConnections(4);
}

QString MainWindowFlowTest::setManifest(const QList<QJsonObject> &games)
{
    server.setRoute(QStringLiteral("/manifest.json"), TestServer::Route::bytes(manifestJson(games)));
    const QString url = server.url(QStringLiteral("/manifest.json")).toString();
    Config::instance()->setManifestApiUrl(url);
    return url;
}

void MainWindowFlowTest::startsWithEveryServiceAndAnEmptyCatalogue()
{
    Session session;
    MainWindow window(session);
    window.show();
    // Runs the event loop until the window is really on the display. Visibility checks and
    // simulated mouse clicks depend on that.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const Services s = servicesOf(session);
    QVERIFY(s.queue && s.library && s.manifest && s.installer);
    // The session owns the services; the window only shows them.
    QCOMPARE(s.queue->parent(), &session);
    QCOMPARE(s.library->parent(), &session);
    QCOMPARE(s.manifest->parent(), &session);
    QCOMPARE(s.installer->parent(), &session);

    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("contentStack"));
    QVERIFY(stack);
    // The exact number and order of the pages matter, because currentPage() returns a bare index
    // that the other cases compare with 0 and 1.
    QCOMPARE(stack->count(), 3);
    QVERIFY(qobject_cast<GameDetailPage *>(stack->widget(0)));
    QVERIFY(qobject_cast<DownloadPage *>(stack->widget(1)));
    QVERIFY(qobject_cast<LibraryPage *>(stack->widget(2)));
    // With no game to show, the window opens on the downloads page rather than on an empty detail
    // page.
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(iconIds(window).isEmpty());
    QVERIFY(!window.findChild<DownloadStatusBar *>()->isVisible());
    QVERIFY(!qApp->styleSheet().isEmpty());

    // The friends button toggles the panel.
    auto *friends = window.findChild<FriendsPanel *>();
    QVERIFY(!friends->isVisible());
    // Emitting the title bar's signal takes the place of a click on its button: it runs the
    // window's handler without depending on where the button is.
    emit window.findChild<TitleBar *>()->showFriends();
    QVERIFY(friends->isVisible());
    emit window.findChild<TitleBar *>()->showFriends();
    QVERIFY(!friends->isVisible());
}

// Merges a catalogue of two games into a library that already holds one of them, "beta". The
// result must be two games, with beta updated in place and alpha added.
void MainWindowFlowTest::catalogueFromTheServerFillsTheTitleBar()
{
    const QString keptFile = caseDir + QStringLiteral("/beta/beta.bin");
    QVERIFY(writeFile(keptFile, "beta"));
    GameInfo known;
    known.id = QStringLiteral("beta");
    known.name = QStringLiteral("Old Beta");
    known.filePath = keptFile;
    // This hash only has to differ from the catalogue's, so that the check further down can tell
    // that it was replaced.
    known.fileHash = QStringLiteral("0ld");
    storeGame(known);

    QJsonObject beta = gameEntry(QStringLiteral("beta"), QStringLiteral("Beta Run"),
                                 server.url(QStringLiteral("/beta.bin")).toString());
    beta.insert(QStringLiteral("fileHash"), QStringLiteral("abc123"));
    setManifest({gameEntry(QStringLiteral("alpha"), QStringLiteral("Alpha Quest"),
                           server.url(QStringLiteral("/alpha.zip")).toString()),
                 beta});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);

    // The catalogue arrives over HTTP after the window is up, so this waits. Two games, not three:
    // the entry for beta must be matched by its id to the stored row and not be added beside it.
    QTRY_COMPARE(s.library->games().size(), 2);
    QCOMPARE(iconIds(window), QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));

    // The known game takes the catalogue's fields and keeps the user's file.
    GameInfo *kept = s.library->game(QStringLiteral("beta"));
    QCOMPARE(kept->name, QStringLiteral("Beta Run"));
    QCOMPARE(kept->filePath, keptFile);
    QCOMPARE(kept->fileHash, QStringLiteral("abc123"));
    // The library must hold an object of its own. If it shared the catalogue's, the user's file
    // path and the catalogue's data would live in the same object.
    QVERIFY(kept != s.manifest->game(QStringLiteral("beta")));

    // The game the catalogue added is shown and selected.
    GameInfo *added = s.library->game(QStringLiteral("alpha"));
    QVERIFY(added != s.manifest->game(QStringLiteral("alpha")));
    QCOMPARE(currentPage(window), 0);
    QCOMPARE(detailText(window, "detailTitle"), QStringLiteral("Alpha Quest"));
    // Both icons are checked, because selecting one game has to deselect the other.
    QVERIFY(iconFor(window, QStringLiteral("alpha"))->isSelected());
    QVERIFY(!iconFor(window, QStringLiteral("beta"))->isSelected());

    // Clicking the other icon shows that game.
    QTest::mouseClick(iconFor(window, QStringLiteral("beta")), Qt::LeftButton);
    QCOMPARE(detailText(window, "detailTitle"), QStringLiteral("Beta Run"));
    // Compares pointers, not ids: the page must show the library's object, the one that carries
    // the user's file path.
    QCOMPARE(window.findChild<GameDetailPage *>()->currentGame(), kept);
    QVERIFY(iconFor(window, QStringLiteral("beta"))->isSelected());
}

// The game is known only to the library, as no catalogue is set. Removing it must delete the entry
// and leave both the file and the download record.
void MainWindowFlowTest::removingTheShownEntryKeepsItsFiles()
{
    const QString file = caseDir + QStringLiteral("/tool.bin");
    QVERIFY(writeFile(file, "tool"));
    GameInfo game;
    game.id = QStringLiteral("tool");
    game.name = QStringLiteral("Tool");
    game.filePath = file;
    storeGame(game);
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("tool"), server.url(QStringLiteral("/tool.bin")).toString(),
                                        file, DownloadTask::Completed));

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    // The stored game is on its page as soon as the window is up; no catalogue is needed for that.
    QCOMPARE(currentPage(window), 0);
    GameInfo *shown = s.library->game(QStringLiteral("tool"));
    QVERIFY(shown);

    ModalScript script;
    QString question;
    // The answer has to be queued before the signal is emitted. The box is modal, so the emit
    // returns only after it has been closed, and the question can be compared on the next line.
    script.then(answerBox(QDialogButtonBox::Yes, nullptr, &question));
    emit window.findChild<GameDetailPage *>()->uninstallClicked(shown);

    // Not the catalogue's: it can only leave the library, and its files stay.
    QCOMPARE(question, QStringLiteral("Remove \"Tool\" from your library?\nIts files and its download stay where they are."));
    QVERIFY(s.library->games().isEmpty());
    QCOMPARE(currentPage(window), 1);
    // The page must let go of the removed game; otherwise it would keep a pointer to an entry that
    // the library no longer has.
    QVERIFY(!window.findChild<GameDetailPage *>()->currentGame());
    // The icon is awaited because widgets may go only when the event loop runs again, while the
    // library is already empty at this point.
    QTRY_VERIFY(iconIds(window).isEmpty());
    QVERIFY(QFile::exists(file));
    QVERIFY(s.queue->findTask(QStringLiteral("tool")));
}

// Follows one game the whole way: catalogue, folder dialog, download, hash check data, unpacking,
// start of the program, and the row in the database.
void MainWindowFlowTest::finishedGameDownloadInstallsAndStartsTheGame()
{
    // The game's program comes in its archive (a game starts nothing outside
    // its folder): a script that runs touch. Made executable before it is
    // zipped, so that the archive carries the execute bit.
    const QByteArray program = "#!/bin/sh\nexec touch \"$@\"\n";
    const QString programFile = caseDir + QStringLiteral("/zip-content/bin/start.sh");
    QVERIFY(writeFile(programFile, program));
    QVERIFY(QFile::setPermissions(programFile, QFile::permissions(programFile) | QFileDevice::ExeOwner));
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("data/level1.dat"), "level one"},
                                             {QStringLiteral("readme.txt"), "hello"},
                                             {QStringLiteral("bin/start.sh"), program}});
    QVERIFY(!zip.isEmpty());
    server.setRoute(QStringLiteral("/gamma.zip"), TestServer::Route::bytes(zip));

    // The "game" runs touch: once it runs, the marker exists. The space in
    // the marker's name shows that the arguments are split as a command line.
    const QString marker = caseDir + QStringLiteral("/started marker");
    QJsonObject gamma = gameEntry(QStringLiteral("gamma"), QStringLiteral("Gamma"),
                                  server.url(QStringLiteral("/gamma.zip")).toString());
    // The hash and size are taken from the very bytes that the server sends, so the catalogue
    // entry and the download agree.
    gamma.insert(QStringLiteral("fileHash"), QString::fromLatin1(TestFiles::sha256(zip)));
    gamma.insert(QStringLiteral("fileSize"), zip.size());
    gamma.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    // A relative folder is placed below the one the user picks, so the game must end up in
    // Games/Gamma.
    gamma.insert(QStringLiteral("installDir"), QStringLiteral("Gamma"));
    gamma.insert(QStringLiteral("launchExe"), QStringLiteral("bin/start.sh"));
    // The quotes keep the marker's path in one piece. Without them the space would split it, and
    // touch would create two other files instead of the marker.
    gamma.insert(QStringLiteral("launchArgs"), QStringLiteral("\"%1\"").arg(marker));
    setManifest({gamma});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QTRY_VERIFY(s.library->game(QStringLiteral("gamma")));
    GameInfo *game = s.library->game(QStringLiteral("gamma"));
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Not Installed"));

    const QString folder = caseDir + QStringLiteral("/Games");
    // The script holds references to local variables such as folder. They stay valid because the
    // dialog opens and closes within the emit below.
    ModalScript script;
    script.then([&](QWidget *dialog) {
        QLineEdit *path = dialog->findChild<QLineEdit *>();
        QVERIFY(path);
        path->setText(folder);
        buttonWithText(dialog, QStringLiteral("Start Install"))->click();
    });
    emit window.findChild<GameDetailPage *>()->playClicked(game);
    // True only if the dialog really appeared and was answered; a window that skipped it would
    // leave the handler unused.
    QVERIFY(script.finished());

    DownloadTask *task = s.queue->findTask(QStringLiteral("gamma"));
    QVERIFY(task);
    QCOMPARE(task->savePath, folder);
    // The file name comes from the last part of the address, /gamma.zip, and the folder from the
    // dialog.
    QCOMPARE(task->filePath, folder + QStringLiteral("/gamma.zip"));
    QCOMPARE(task->fileHash, QString::fromLatin1(TestFiles::sha256(zip)));
    QCOMPARE(task->gameName, QStringLiteral("Gamma"));

    // The marker is the last link of the chain: the program can only run once the archive is
    // downloaded and unpacked. So a single wait covers all steps, and the checks that follow need
    // no waiting of their own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    QCOMPARE(task->status, int(DownloadTask::Completed));
    const QString installed = folder + QStringLiteral("/Gamma");
    QCOMPARE(readFile(installed + QStringLiteral("/data/level1.dat")), QByteArray("level one"));
    // cleanPath() removes differences such as a trailing slash, which would make equal folders
    // compare as different strings.
    QCOMPARE(QDir::cleanPath(game->filePath), installed);
    QVERIFY(game->isInstalled());
    // The catalogue gave "bin/start.sh"; after the install the game holds the full path inside its
    // folder.
    QCOMPARE(game->launchExe, installed + QStringLiteral("/bin/start.sh"));
    QCOMPARE(game->fileSize, qint64(zip.size()));
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Installed"));

    // The library row outlives the window.
    bool stored = false;
    const QList<GameInfo *> rows = Database::instance()->loadGames();
    for (const GameInfo *row : rows)
        stored |= row->id == QLatin1String("gamma") && QDir::cleanPath(row->filePath) == installed;
    // The rows loaded here belong to the caller. They are deleted before the check, since a
    // failing QVERIFY returns at once and would leave them behind.
    qDeleteAll(rows);
    QVERIFY(stored);
}

// Downloads an address that belongs to no game. It must stay a mere file in the list until the
// user adds it to the library, and it must not overwrite a file of the same name.
void MainWindowFlowTest::plainDownloadStaysADownload()
{
    const QByteArray body = TestServer::generatedBytes(0, 300000);
    server.setRoute(QStringLiteral("/files/Plain Tool.bin"), TestServer::Route::bytes(body));
    const QString folder = caseDir + QStringLiteral("/plain");
    // A file of that name is already there and must survive.
    QVERIFY(writeFile(folder + QStringLiteral("/Plain Tool.bin"), "keep me"));

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);

    ModalScript script;
    // The line edits are told apart by their placeholder texts, and the folder field by its
    // content, which is the configured download path. A reworded placeholder in the dialog leaves
    // a pointer null, and the check after the loop fails.
    script.then([&](QWidget *dialog) {
        QLineEdit *url = nullptr;
        QLineEdit *name = nullptr;
        QLineEdit *savePath = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().endsWith(QLatin1String("/game-setup.exe")))
                url = edit;
            else if (edit->placeholderText() == QLatin1String("(optional) custom game name"))
                name = edit;
            else if (edit->text() == Config::instance()->downloadPath())
                savePath = edit;
        }
        // Nothing is typed until all three fields are known. In the address that follows, arg()
        // fills %1, the lowest numbered marker, and leaves %20 alone as the encoded space; a
        // second arg() call on that string would replace the %20.
        QVERIFY(url && name && savePath);
        // Scheme in capitals: still a web address.
        url->setText(QStringLiteral("HTTP://127.0.0.1:%1/files/Plain%20Tool.bin").arg(server.port()));
        // With no name given, the task has to take the file's name with the space decoded: "Plain
        // Tool.bin".
        name->clear();
        savePath->setText(folder);
        buttonWithText(dialog, QStringLiteral("Start Download"))->click();
    });
    emit window.findChild<TitleBar *>()->addDownloadClicked();
    QVERIFY(script.finished());

    QCOMPARE(s.queue->tasks().size(), 1);
    DownloadTask *task = s.queue->tasks().first();
    QCOMPARE(task->gameName, QStringLiteral("Plain Tool.bin"));
    // The name is taken, so a number goes in before the extension: "Plain Tool (1).bin". The bytes
    // of the old file are compared once the download is done.
    QCOMPARE(task->filePath, folder + QStringLiteral("/Plain Tool (1).bin"));
    QCOMPARE(task->connectionCount, 4);

    QTRY_COMPARE_WITH_TIMEOUT(task->status, int(DownloadTask::Completed), 30000);
    QCOMPARE(readFile(task->filePath), body);
    QCOMPARE(readFile(folder + QStringLiteral("/Plain Tool.bin")), QByteArray("keep me"));
    // A file, not a game: no library entry, no game page; the row offers to
    // open it and to add it to the library.
    QTest::qWait(200);
    QVERIFY(s.library->games().isEmpty());
    QCOMPARE(iconIds(window), QStringList());
    QCOMPARE(currentPage(window), 1);
    auto *page = window.findChild<DownloadPage *>();
    QPushButton *open = page->findChild<QPushButton *>(QStringLiteral("downloadItemAction"));
    QPushButton *add = page->findChild<QPushButton *>(QStringLiteral("downloadItemLibrary"));
    QVERIFY(open && add);
    QTRY_VERIFY(!open->isHidden());
    QCOMPARE(open->text(), QStringLiteral("Open"));
    QVERIFY(!add->isHidden());

    DesktopSink sink;
    open->click();
    // The button must open the file that was downloaded, the one with the number, and open it just
    // once.
    QCOMPARE(sink.opened, QList<QUrl>({QUrl::fromLocalFile(task->filePath)}));

    // It joins the library when the user asks, with the program that starts it.
    script.then([&](QWidget *w) {
        // The second modal window is a file dialog in which the user picks the program that starts
        // the entry.
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->selectFile(task->filePath);
        // QFileDialog::accept() is protected, but as a slot it can be called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    add->click();
    QVERIFY(script.finished());
    QCOMPARE(script.unexpected, QStringList());
    // The new library entry takes the id of the task, which is what ties the two together.
    GameInfo *game = s.library->game(task->id);
    QVERIFY(game);
    QCOMPARE(game->name, QStringLiteral("Plain Tool.bin"));
    QCOMPARE(game->launchExe, task->filePath);
    QCOMPARE(game->fileSize, qint64(body.size()));
    QCOMPARE(iconIds(window), QStringList({task->id}));
    QCOMPARE(currentPage(window), 0);
    QCOMPARE(window.findChild<GameDetailPage *>()->currentGame(), game);
}

// A catalogue address changed in the settings is read when they are saved,
// not only at the next start.
void MainWindowFlowTest::newCatalogueAddressAppliesAtOnce()
{
    // The session starts without a catalogue, so a game that shows up later can only come from the
    // address typed into the settings.
    Config::instance()->setManifestApiUrl(QString());
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QVERIFY(s.library->games().isEmpty());

    server.setRoute(QStringLiteral("/other.json"),
                    TestServer::Route::bytes(manifestJson({gameEntry(QStringLiteral("omega"), QStringLiteral("Omega"),
                                                                     server.url(QStringLiteral("/omega.zip")).toString())})));
    const QString address = server.url(QStringLiteral("/other.json")).toString();
    // The route for the new address is in place before the dialog is saved, because the save is
    // what triggers the request.
    ModalScript script;
    script.then([&](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("manifestUrlEdit"));
        QVERIFY(edit);
        edit->setText(address);
        buttonWithText(dialog, QStringLiteral("Save"))->click();
    });
    emit window.findChild<TitleBar *>()->settingsClicked();
    QVERIFY(script.finished());
    QCOMPARE(Config::instance()->manifestApiUrl(), address);
    // The setting itself is stored by the time the dialog has closed, but the catalogue still has
    // to be fetched and read, so only the game is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(s.library->game(QStringLiteral("omega")), 10000);
    QCOMPARE(iconIds(window), QStringList{QStringLiteral("omega")});
    QCOMPARE(script.unexpected, QStringList());
}

// The shared speed budget is told the stored limit when the session is made,
// and a new one when the settings are saved; a dialog cancelled changes
// nothing.
void MainWindowFlowTest::speedLimitFollowsTheSettings()
{
    BandwidthLimiter *limiter = BandwidthLimiter::instance();
    // The limiter is shared by the process. It is put into a known state first, so that the rate
    // checked below must come from the configuration by way of the session.
    limiter->setRateOverride(-1);
    limiter->setLimitKiBps(0);
    Config::instance()->setMaxSpeed(250);
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The setting counts KiB per second and the limiter bytes per second: 250 becomes 256000.
    QCOMPARE(limiter->rate(), qint64(250 * 1024));

    // Builds a handler that enters a limit and presses the named button. The inner lambda captures
    // by value because it runs later, when the parameters of the outer one no longer exist.
    const auto setLimit = [](int kib, const QString &button) {
        return [kib, button](QWidget *dialog) {
            auto *spin = dialog->findChild<QSpinBox *>(QStringLiteral("speedLimitSpin"));
            QVERIFY(spin);
            spin->setValue(kib);
            buttonWithText(dialog, button)->click();
        };
    };
    ModalScript script;
    script.then(setLimit(300, QStringLiteral("Save")));
    emit window.findChild<TitleBar *>()->settingsClicked();
    QVERIFY(script.finished());
    QCOMPARE(limiter->rate(), qint64(300 * 1024));

    // Zero is typed but the dialog is cancelled, so the rate must stay at 300 * 1024 = 307200. Had
    // the limit been applied while typing, it would be 0 here.
    script.then(setLimit(0, QStringLiteral("Cancel")));
    emit window.findChild<TitleBar *>()->settingsClicked();
    QVERIFY(script.finished());
    QCOMPARE(limiter->rate(), qint64(300 * 1024));

    // The same value, now saved, does take effect, which shows that the previous step was held
    // back by Cancel and not by the value.
    script.then(setLimit(0, QStringLiteral("Save")));
    emit window.findChild<TitleBar *>()->settingsClicked();
    QVERIFY(script.finished());
    QCOMPARE(limiter->rate(), qint64(0));
    QCOMPARE(script.unexpected, QStringList());
}

void MainWindowFlowTest::dialogRefusesWhatCannotBeDownloaded_data()
{
    // Each row pairs an input with the exact message it must produce. An address with the wrong
    // scheme, text with no scheme and an empty field have different messages, and the one for a
    // missing scheme quotes the input.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("warning");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/file.bin")
                         << QStringLiteral("Only http:// and https:// addresses can be downloaded.");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/file.bin")
                               << QStringLiteral("\"127.0.0.1/file.bin\" is not a web address. It starts with https:// or http://.");
    QTest::newRow("not a url") << QStringLiteral("not a url")
                               << QStringLiteral("\"not a url\" is not a web address. It starts with https:// or http://.");
    QTest::newRow("empty") << QString() << QStringLiteral("Enter the address of the file to download.");
}

void MainWindowFlowTest::dialogRefusesWhatCannotBeDownloaded()
{
    QFETCH(QString, url);
    QFETCH(QString, warning);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Refused beside the field, the dialog open with what was typed: no
    // message box after a closed dialog.
    ModalScript script;
    QString shown;
    QString kept;
    // What the dialog shows is copied out while it is open and compared after the emit. The
    // dialog's widgets may be gone by then, and a failed check inside the lambda would only leave
    // the lambda, not the test.
    script.then([&](QWidget *dialog) {
        QLineEdit *address = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().endsWith(QLatin1String("/game-setup.exe")))
                address = edit;
        }
        QVERIFY(address);
        address->setText(url);
        // A click runs its handler before returning, so the next line already sees whether the
        // dialog refused and stayed open.
        buttonWithText(dialog, QStringLiteral("Start Download"))->click();
        QVERIFY(dialog->isVisible());
        shown = dialog->findChild<QLabel *>(QStringLiteral("addUrlError"))->text();
        kept = address->text();
        // Closes the dialog as a user would who gives up. While it stays open, the emit that
        // opened it does not return.
        qobject_cast<QDialog *>(dialog)->reject();
    });
    emit window.findChild<TitleBar *>()->addDownloadClicked();

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(shown, warning);
    QCOMPARE(kept, url);
    // A refusal must leave no trace: the queue may not hold a task for the bad address.
    QVERIFY(servicesOf(session).queue->tasks().isEmpty());
}

void MainWindowFlowTest::dialogRefusesAnAddressAlreadyInTheQueue()
{
    // Half downloaded: two tasks on one address would leave only one of them
    // after the next start, so the second is refused.
    const QString url = server.url(QStringLiteral("/big.bin")).toString();
    // The stored task is paused, so nothing moves during the case and its status can be compared
    // at the end.
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("first"), url, caseDir + QStringLiteral("/dl/big.bin"),
                                        DownloadTask::Paused));

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QCOMPARE(s.queue->tasks().size(), 1);

    // The dialog stays open with the address and says why beside it; the
    // user then closes it.
    ModalScript script;
    QString shown;
    QString kept;
    // Enters the same address as the stored task. The refusal has to appear in the dialog itself,
    // with the address still in the field.
    script.then([&](QWidget *dialog) {
        QLineEdit *address = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().endsWith(QLatin1String("/game-setup.exe")))
                address = edit;
        }
        QVERIFY(address);
        address->setText(url);
        buttonWithText(dialog, QStringLiteral("Start Download"))->click();
        QVERIFY(dialog->isVisible());
        shown = dialog->findChild<QLabel *>(QStringLiteral("addUrlError"))->text();
        kept = address->text();
        qobject_cast<QDialog *>(dialog)->reject();
    });
    emit window.findChild<TitleBar *>()->addDownloadClicked();

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(shown, QStringLiteral("\"first\" is already in your downloads."));
    QCOMPARE(kept, url);
    // The refused attempt must not touch the existing task: still one, still "first", still
    // paused.
    QCOMPARE(s.queue->tasks().size(), 1);
    QCOMPARE(s.queue->tasks().first()->id, QStringLiteral("first"));
    QCOMPARE(s.queue->tasks().first()->status, int(DownloadTask::Paused));
}

void MainWindowFlowTest::playActsOnTheDownloadState_data()
{
    // "stored" is the status in the database when the session starts, "starts" is whether Play
    // must set the task going. A queued task already waits for its turn, so Play leaves it as it
    // is.
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("starts");
    QTest::newRow("paused resumes") << int(DownloadTask::Paused) << true;
    QTest::newRow("failed retries") << int(DownloadTask::Failed) << true;
    QTest::newRow("queued waits") << int(DownloadTask::Queued) << false;
}

void MainWindowFlowTest::playActsOnTheDownloadState()
{
    QFETCH(int, stored);
    QFETCH(bool, starts);

    // The server holds the transfer open, so a started task stays running.
    TestServer::Route stall = TestServer::Route::generated(1 << 20);
    stall.stallAfter = 0;
    server.setRoute(QStringLiteral("/delta.bin"), stall);
    const QString url = server.url(QStringLiteral("/delta.bin")).toString();
    // Only the failed row carries an error text. It is there so that the retry can be seen to
    // clear it.
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("delta"), url, caseDir + QStringLiteral("/delta.bin"),
                                        DownloadTask::Status(stored), 0,
                                        stored == DownloadTask::Failed ? QStringLiteral("连接超时") : QString()));
    GameInfo delta;
    delta.id = QStringLiteral("delta");
    delta.name = QStringLiteral("Delta");
    delta.downloadUrl = url;
    storeGame(delta);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    DownloadTask *task = s.queue->findTask(QStringLiteral("delta"));
    QVERIFY(task);
    QCOMPARE(task->status, stored);

    // Play asks nothing while the game has a task.
    ModalScript script;
    // No answer is queued on purpose: a folder dialog or a message at this point lands in
    // script.unexpected and fails the last check.
    emit window.findChild<GameDetailPage *>()->playClicked(s.library->game(QStringLiteral("delta")));

    if (starts) {
        // Either status will do, since how quickly a task passes from connecting to downloading
        // depends on timing.
        QTRY_VERIFY(task->status == DownloadTask::Connecting || task->status == DownloadTask::Downloading);
        QVERIFY(task->errorMessage.isEmpty());
        // The status alone could change without any traffic; the request count proves that the
        // server was really asked.
        QTRY_VERIFY(server.requestCount(QStringLiteral("/delta.bin")) > 0);
    } else {
        QCOMPARE(task->status, stored);
    }
    // Play has to act on the task that is there. A second one for the same game would make this 2.
    QCOMPARE(s.queue->tasks().size(), 1);
    QCOMPARE(script.unexpected, QStringList());
}

// The archive is already on disk with a finished task, so Play must go straight to installing. The
// server has no route for the archive, so a new download could not succeed.
void MainWindowFlowTest::playInstallsACompletedDownload()
{
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("bin/game.txt"), "epsilon"}});
    QVERIFY(!zip.isEmpty());
    const QString archive = caseDir + QStringLiteral("/dl/eps.zip");
    QVERIFY(writeFile(archive, zip));
    const QString url = server.url(QStringLiteral("/eps.zip")).toString();
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("eps"), url, archive, DownloadTask::Completed));
    QJsonObject eps = gameEntry(QStringLiteral("eps"), QStringLiteral("Epsilon"), url);
    eps.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    eps.insert(QStringLiteral("launchExe"), QStringLiteral("bin/game.txt"));
    setManifest({eps});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QTRY_VERIFY(s.library->game(QStringLiteral("eps")));
    GameInfo *game = s.library->game(QStringLiteral("eps"));
    DownloadTask *task = s.queue->findTask(QStringLiteral("eps"));
    QVERIFY(task);

    ModalScript guard;
    // The spy is connected before Play, because installStarted is emitted during the playClicked
    // signal and is checked directly after it.
    QSignalSpy started(s.installer, &InstallManager::installStarted);
    emit window.findChild<GameDetailPage *>()->playClicked(game);
    QCOMPARE(started.size(), 1);
    QCOMPARE(task->status, int(DownloadTask::Installing));

    // The task goes from Installing back to Completed when the install ends well, so Completed
    // here means both downloaded and installed.
    QTRY_COMPARE(task->status, int(DownloadTask::Completed));
    // The entry names no folder, so the game goes next to its archive into a folder called after
    // the game: dl/Epsilon.
    const QString installed = caseDir + QStringLiteral("/dl/Epsilon");
    QCOMPARE(QDir::cleanPath(game->filePath), installed);
    QCOMPARE(game->launchExe, installed + QStringLiteral("/bin/game.txt"));
    QCOMPARE(readFile(game->launchExe), QByteArray("epsilon"));
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Installed"));
    // Installing must leave the archive in place; reinstalling without a new download depends on
    // it.
    QVERIFY(QFile::exists(archive));
    QCOMPARE(guard.unexpected, QStringList());
}

void MainWindowFlowTest::installAmongOthersFilesAsksFirst_data()
{
    // Both rows answer the same question. The user's file must survive in both, and only "yes" may
    // write the game.
    QTest::addColumn<bool>("yes");
    QTest::newRow("the user says no") << false;
    QTest::newRow("the user says yes") << true;
}

// A catalogue's absolute installDir names a folder of the user's: the window
// asks before anything is written there, and the user's file stays either way.
void MainWindowFlowTest::installAmongOthersFilesAsksFirst()
{
    QFETCH(bool, yes);
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("bin/game.txt"), "eta"}});
    QVERIFY(!zip.isEmpty());
    const QString archive = caseDir + QStringLiteral("/dl/eta.zip");
    QVERIFY(writeFile(archive, zip));
    const QString home = caseDir + QStringLiteral("/home");
    // A file that no install has put there is what makes the window ask.
    QVERIFY(writeFile(home + QStringLiteral("/.bashrc"), "the user's settings"));
    const QString url = server.url(QStringLiteral("/eta.zip")).toString();
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("eta"), url, archive, DownloadTask::Completed));
    QJsonObject eta = gameEntry(QStringLiteral("eta"), QStringLiteral("Eta"), url);
    eta.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    // The path is absolute, so it is used as it is and not placed below the folder of the archive.
    eta.insert(QStringLiteral("installDir"), home);
    eta.insert(QStringLiteral("launchExe"), QStringLiteral("bin/game.txt"));
    setManifest({eta});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QTRY_VERIFY(s.library->game(QStringLiteral("eta")));
    GameInfo *game = s.library->game(QStringLiteral("eta"));

    QString question;
    QString failure;
    ModalScript script;
    script.then([&](QWidget *dialog) {
        auto *box = qobject_cast<MessageDialog *>(dialog);
        QVERIFY(box);
        // The text is kept and compared after the box has closed, so a wrong text does not leave
        // the box open and the test waiting.
        question = box->text();
        // Enter must not put files among the user's own.
        QVERIFY(box->button(QDialogButtonBox::No) && box->button(QDialogButtonBox::No)->isDefault());
        // If the wanted button is missing the box is rejected instead, so that it closes in any
        // case and the install can go on to report its result.
        if (QPushButton *answer = box->button(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No))
            answer->click();
        else
            box->reject();
    });
    // A refusal is reported in a second box. That handler is queued only for "no", since with
    // "yes" the box never comes and script.finished() would stay false.
    if (!yes) {
        script.then([&](QWidget *dialog) {
            auto *box = qobject_cast<MessageDialog *>(dialog);
            QVERIFY(box);
            failure = box->text();
            box->accept();
        });
    }
    InstallSpy installs(s.installer);
    // References, not copies: the spy appends to these lists as results arrive, and the wait below
    // has to see that.
    const QList<InstallResult> &done = installs.completed;
    const QList<InstallResult> &failed = installs.failed;
    emit window.findChild<GameDetailPage *>()->playClicked(game);
    // Just one result is allowed, of either kind. Waiting for the sum ends the wait on the
    // unexpected outcome too, and the checks below then tell which it was.
    QTRY_COMPARE(done.size() + failed.size(), 1);
    // The box about the failure may open after the result was recorded, so the script gets time of
    // its own.
    QTRY_VERIFY(script.finished());

    QVERIFY2(question.startsWith(QStringLiteral("The folder %1 already holds files that Orvane did not install.")
                                     .arg(QDir::toNativeSeparators(home))),
             qPrintable(question));
    QCOMPARE(readFile(home + QStringLiteral("/.bashrc")), QByteArray("the user's settings"));
    if (yes) {
        QCOMPARE(done.size(), 1);
        QCOMPARE(readFile(home + QStringLiteral("/bin/game.txt")), QByteArray("eta"));
    } else {
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failure.startsWith(QStringLiteral("The folder %1 already holds files").arg(home)), qPrintable(failure));
        // Refusing must come before any unpacking, so not even the game's subfolder may exist.
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/bin")));
    }
    QCOMPARE(script.unexpected, QStringList());
}

void MainWindowFlowTest::playInstallsACompletedDownloadWithoutTheCatalogue()
{
    // Offline: no catalogue this run, but the library remembers how the game
    // installs, and its folder has gone while the archive stayed.
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("bin/game.txt"), "zeta"}});
    QVERIFY(!zip.isEmpty());
    const QString archive = caseDir + QStringLiteral("/dl/zeta.zip");
    QVERIFY(writeFile(archive, zip));
    const QString url = server.url(QStringLiteral("/zeta.zip")).toString();
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("zeta"), url, archive, DownloadTask::Completed));
    GameInfo known;
    known.id = QStringLiteral("zeta");
    known.name = QStringLiteral("Zeta");
    known.downloadUrl = url;
    // This folder is never created. The path in the row says where the game was, and its absence
    // makes the game count as not installed.
    known.filePath = caseDir + QStringLiteral("/dl/Zeta");
    // Without a catalogue, the install type in the library row is what tells how the downloaded
    // file is to be installed.
    known.installType = QStringLiteral("archive");
    known.launchExe = QStringLiteral("bin/game.txt");
    storeGame(known);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    GameInfo *game = s.library->game(QStringLiteral("zeta"));
    QVERIFY(game);
    // Guards the premise of the case: the install below cannot draw on catalogue data.
    QVERIFY(!s.manifest->game(QStringLiteral("zeta")));
    DownloadTask *task = s.queue->findTask(QStringLiteral("zeta"));
    QVERIFY(task);
    QCOMPARE(window.findChild<GameDetailPage *>()->currentGame(), game);
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Not Installed"));

    // The user presses the INSTALL button itself.
    ModalScript guard;
    QSignalSpy started(s.installer, &InstallManager::installStarted);
    auto *play = window.findChild<GameDetailPage *>()->findChild<PlayButton *>();
    QVERIFY(play);
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(started.size(), 1);

    QTRY_COMPARE(task->status, int(DownloadTask::Completed));
    // The game comes back to dl/Zeta, the same folder that the row named before.
    QCOMPARE(QDir::cleanPath(game->filePath), caseDir + QStringLiteral("/dl/Zeta"));
    QCOMPARE(readFile(game->launchExe), QByteArray("zeta"));
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Installed"));
    QCOMPARE(guard.unexpected, QStringList());
}

// The file has the name of an archive but not its contents, so unpacking fails. The task must take
// the error, the page must keep showing it, and a second try must use the same file.
void MainWindowFlowTest::failedInstallFailsTheTaskWithItsError()
{
    const QString archive = caseDir + QStringLiteral("/dl/broken.zip");
    QVERIFY(writeFile(archive, "this is not a zip archive"));
    const QString url = server.url(QStringLiteral("/broken.zip")).toString();
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("broken"), url, archive, DownloadTask::Completed));
    QJsonObject broken = gameEntry(QStringLiteral("broken"), QStringLiteral("Broken"), url);
    broken.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    setManifest({broken});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QTRY_VERIFY(s.library->game(QStringLiteral("broken")));
    DownloadTask *task = s.queue->findTask(QStringLiteral("broken"));

    ModalScript script;
    QString title;
    QString text;
    script.then(answerBox(QDialogButtonBox::Ok, &title, &text));
    emit window.findChild<GameDetailPage *>()->playClicked(s.library->game(QStringLiteral("broken")));
    // The install runs on after the emit has returned, so the box is awaited here. The script
    // closes it, and the texts are copied at that moment.
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), 20000);
    QTRY_COMPARE(task->status, int(DownloadTask::Failed));

    QCOMPARE(title, QStringLiteral("Install Failed"));
    QVERIFY2(text.startsWith(QLatin1String("Zip extraction failed: ")), qPrintable(text));
    // The stored error and the text in the box must be identical, because the detail page goes on
    // showing it once the box has closed.
    QCOMPARE(task->errorMessage, text);
    QVERIFY(QFile::exists(archive));

    // The page keeps saying so after the box has gone, and INSTALL tries the
    // same file again instead of downloading it anew.
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Install Failed"));
    QCOMPARE(detailText(window, "detailError"), text);
    auto *play = window.findChild<GameDetailPage *>()->findChild<PlayButton *>();
    // A new spy, so that the count below covers only the second attempt.
    QSignalSpy started(s.installer, &InstallManager::installStarted);
    // The same script answers: a second one would race it for the box.
    script.then(answerBox(QDialogButtonBox::Ok));
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(started.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), 20000);
    QCOMPARE(script.unexpected, QStringList());
    QTRY_COMPARE(task->status, int(DownloadTask::Failed));
    // The server was never asked for the archive, neither by the first attempt nor by the retry:
    // both worked on the file already there.
    QCOMPARE(server.requestCount(QStringLiteral("/broken.zip")), 0);
}

void MainWindowFlowTest::launchFailureIsShown()
{
    const QString gameDir = caseDir + QStringLiteral("/omega");
    // An existing folder is enough for the game to count as installed. So the page offers to start
    // it, and the failure comes only from the missing program.
    QVERIFY(QDir().mkpath(gameDir));
    GameInfo game;
    game.id = QStringLiteral("omega");
    game.name = QStringLiteral("Omega");
    game.filePath = gameDir;
    game.launchExe = QStringLiteral("bin/omega-not-there");
    storeGame(game);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(detailText(window, "detailStatus"), QStringLiteral("Installed"));

    ModalScript script;
    QString title;
    QString text;
    script.then(answerBox(QDialogButtonBox::Ok, &title, &text));
    // A real click on the button, which covers the way from the button through the page to the
    // window, not just the window's handler.
    QTest::mouseClick(window.findChild<GameDetailPage *>()->findChild<PlayButton *>(), Qt::LeftButton);
    QTRY_VERIFY(script.finished());
    QCOMPARE(title, QStringLiteral("Start Game"));
    // The message has to name both the game and the program that was not found. The wording
    // between them is left open.
    QVERIFY2(text.startsWith(QLatin1String("Omega")) && text.contains(QLatin1String("omega-not-there")),
             qPrintable(text));
    QCOMPARE(script.unexpected, QStringList());
}

void MainWindowFlowTest::playStartsAnInstalledGame_data()
{
    // "expectedDir" is relative to the case's directory. The table is filled before init() runs
    // for its rows, so caseDir cannot be used here; "@abs" stands for the absolute path and is
    // replaced in the test.
    QTest::addColumn<QString>("launchExe");
    QTest::addColumn<QString>("expectedDir");
    // A relative program is found in the game's folder and runs there; an
    // absolute one is used as it is.
    QTest::newRow("relative") << QStringLiteral("bin/run.sh") << QStringLiteral("game/bin");
    QTest::newRow("absolute") << QStringLiteral("@abs") << QStringLiteral("tools");
}

void MainWindowFlowTest::playStartsAnInstalledGame()
{
    QFETCH(QString, launchExe);
    QFETCH(QString, expectedDir);

    const QString gameDir = caseDir + QStringLiteral("/game");
    const QString script = gameDir + QStringLiteral("/bin/run.sh");
    const QString outside = caseDir + QStringLiteral("/tools/run.sh");
    // The same script is put in both places. If the wrong one were started it would still run, and
    // the directory it reports would give it away.
    for (const QString &path : {script, outside}) {
        // The script writes its working directory into the file named by its first argument, so a
        // single file shows that it ran, where, and with which argument.
        QVERIFY(writeFile(path, "#!/bin/sh\npwd > \"$1\"\n"));
        // Without the execute bit the system would refuse to start the script.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    const QString marker = caseDir + QStringLiteral("/ran in");

    GameInfo game;
    game.id = QStringLiteral("zeta");
    game.name = QStringLiteral("Zeta");
    game.filePath = gameDir;
    game.launchExe = launchExe == QLatin1String("@abs") ? outside : launchExe;
    // Quoted because the marker's name contains a space; unquoted, the script would get a shorter
    // path as its first argument.
    game.launchArgs = QStringLiteral("\"%1\"").arg(marker);
    storeGame(game);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GameInfo *shown = servicesOf(session).library->game(QStringLiteral("zeta"));
    QVERIFY(shown && shown->isInstalled());

    emit window.findChild<GameDetailPage *>()->playClicked(shown);
    // Waits for content, not for the file: the shell creates the file before pwd has written to
    // it, so its mere existence would be too early.
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(marker).isEmpty(), 15000);
    // pwd ends its line with a newline, which trimmed() removes. For the relative row the expected
    // directory is game/bin, the folder of the program and not the root of the game.
    QCOMPARE(QDir::cleanPath(QString::fromLocal8Bit(readFile(marker)).trimmed()),
             QDir::cleanPath(caseDir + QLatin1Char('/') + expectedDir));
    // Starting an installed game must not create a download on the side.
    QVERIFY(servicesOf(session).queue->tasks().isEmpty());
}

void MainWindowFlowTest::openFolderOpensTheGamesFolder_data()
{
    // filePath can name either a file or a folder. Both rows expect the same folder to open.
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("downloaded file") << false;
    QTest::newRow("installed folder") << true;
}

void MainWindowFlowTest::openFolderOpensTheGamesFolder()
{
    QFETCH(bool, isFolder);
    const QString folder = caseDir + QStringLiteral("/eta");
    const QString file = folder + QStringLiteral("/eta.bin");
    QVERIFY(writeFile(file, "eta"));

    GameInfo game;
    game.id = QStringLiteral("eta");
    game.name = QStringLiteral("Eta");
    // For a file the folder that contains it has to be opened, for a folder the folder itself.
    game.filePath = isFolder ? folder : file;
    storeGame(game);

    Session session;

    MainWindow window(session);
    GameInfo *shown = servicesOf(session).library->game(QStringLiteral("eta"));
    // Must exist before the signal is emitted, or the desktop would be asked to open a real file
    // manager window.
    DesktopSink sink;
    emit window.findChild<GameDetailPage *>()->openFolderClicked(shown);
    QCOMPARE(sink.opened, QList<QUrl>({QUrl::fromLocalFile(folder)}));

    // A plain download without a program opens with the desktop's handler.
    sink.opened.clear();
    // The game has no program to start, so Play hands over filePath itself: the file in one row,
    // the folder in the other.
    emit window.findChild<GameDetailPage *>()->playClicked(shown);
    QCOMPARE(sink.opened, QList<QUrl>({QUrl::fromLocalFile(shown->filePath)}));
}

// Redownloading has to write over the old file under its own name, unlike a new download, which
// steps aside to a numbered name.
void MainWindowFlowTest::redownloadReplacesTheFile()
{
    const QByteArray fresh = TestServer::generatedBytes(0, 200000);
    server.setRoute(QStringLiteral("/theta.bin"), TestServer::Route::bytes(fresh));
    const QString url = server.url(QStringLiteral("/theta.bin")).toString();
    const QString file = Config::instance()->downloadPath() + QStringLiteral("/theta.bin");
    // The old content differs from what the server sends, so the final comparison shows whether
    // the file was really replaced.
    QVERIFY(writeFile(file, "stale"));
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("theta"), url, file, DownloadTask::Completed));
    GameInfo game;
    game.id = QStringLiteral("theta");
    game.name = QStringLiteral("Theta");
    game.filePath = file;
    game.downloadUrl = url;
    storeGame(game);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);

    ModalScript script;
    script.then([](QWidget *w) {
        auto *box = qobject_cast<MessageDialog *>(w);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Redownload"));
        box->button(QDialogButtonBox::Yes)->click();
    });
    // Confirming the box removes the finished task and creates the new one before the emit
    // returns; only the transfer itself is awaited further down.
    emit window.findChild<GameDetailPage *>()->redownloadClicked(s.library->game(QStringLiteral("theta")));
    QVERIFY(script.finished());

    // The finished task made way for a new one on the same name.
    QCOMPARE(s.queue->tasks().size(), 1);
    DownloadTask *task = s.queue->findTask(QStringLiteral("theta"));
    QVERIFY(task);
    // The path must be the old one. "theta (1).bin" here would mean that the old file was treated
    // as somebody else's.
    QCOMPARE(task->filePath, file);
    QTRY_COMPARE_WITH_TIMEOUT(task->status, int(DownloadTask::Completed), 30000);
    QCOMPARE(readFile(file), fresh);
}

void MainWindowFlowTest::reinstallInstallsFromTheKeptArchive()
{
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("iota.txt"), "iota"}});
    QVERIFY(!zip.isEmpty());
    const QString url = server.url(QStringLiteral("/iota.zip")).toString();
    // The archive lies in the download folder under the name from the address. With no task left
    // to give its path, that is where it has to be found.
    const QString archive = Config::instance()->downloadPath() + QStringLiteral("/iota.zip");
    QVERIFY(writeFile(archive, zip));
    QJsonObject iota = gameEntry(QStringLiteral("iota"), QStringLiteral("Iota"), url);
    iota.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    iota.insert(QStringLiteral("launchExe"), QStringLiteral("iota.txt"));
    setManifest({iota});

    // Installed once; the folder has since lost its files. No task is left.
    const QString installed = Config::instance()->downloadPath() + QStringLiteral("/Iota");
    QVERIFY(QDir().mkpath(installed));
    GameInfo game;
    game.id = QStringLiteral("iota");
    game.name = QStringLiteral("Iota");
    game.filePath = installed;
    game.downloadUrl = url;
    // The row holds a full path, as it does after an install, while the catalogue entry has the
    // relative "iota.txt".
    game.launchExe = installed + QStringLiteral("/iota.txt");
    storeGame(game);

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    // Waits for the catalogue and not for the library: the library has the game from the database
    // at once, and reinstalling before the entry has arrived would run without its install type.
    QTRY_VERIFY(s.manifest->game(QStringLiteral("iota")));
    GameInfo *shown = s.library->game(QStringLiteral("iota"));

    InstallSpy installs(s.installer);
    const QList<InstallResult> &completed = installs.completed;
    {
        // The guard lives only in this block. A second ModalScript follows below, and two at a
        // time would compete for the same dialogs.
        ModalScript guard;
        emit window.findChild<GameDetailPage *>()->reinstallClicked(shown);
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(guard.unexpected, QStringList());
    }
    QCOMPARE(readFile(installed + QStringLiteral("/iota.txt")), QByteArray("iota"));
    // The path must still be the plain one, without the folder put in front of it a second time.
    QCOMPARE(shown->launchExe, installed + QStringLiteral("/iota.txt"));
    // Not a download: the list of downloads stays as it was.
    QVERIFY(s.queue->tasks().isEmpty());

    // Without the archive there is nothing to install from.
    QVERIFY(QFile::remove(archive));
    ModalScript script;
    QString text;
    script.then(answerBox(QDialogButtonBox::Ok, nullptr, &text));
    emit window.findChild<GameDetailPage *>()->reinstallClicked(shown);
    // The message names the file it looked for. It can be compared right after the emit because
    // this refusal comes at once, without starting an install.
    QCOMPARE(text, QStringLiteral("Cannot find the downloaded file for \"Iota\".\nExpected file: iota.zip\n"
                                  "Please re-download the game."));
    // Still the one result from before: the second attempt never got as far as the installer.
    QCOMPARE(completed.size(), 1);
}

void MainWindowFlowTest::interruptedInstallCanBeInstalledAgain()
{
    const QString url = server.url(QStringLiteral("/kappa.zip")).toString();
    // A task stored as Installing is what remains when the program ends in the middle of an
    // install.
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("kappa"), url, caseDir + QStringLiteral("/kappa.zip"),
                                        DownloadTask::Installing));

    Session session;

    MainWindow window(session);
    DownloadTask *task = servicesOf(session).queue->findTask(QStringLiteral("kappa"));
    QVERIFY(task);
    // No install is running after a start, so the task is loaded as Completed. From that status
    // Play can install again; left at Installing it would wait for an end that never comes.
    QCOMPARE(task->status, int(DownloadTask::Completed));
}

void MainWindowFlowTest::gameInPartsInstallsFromAllItsParts_data()
{
    // "restarted" false downloads the parts in this run; true starts with the parts on disk and a
    // finished task in the database.
    QTest::addColumn<bool>("restarted");
    QTest::newRow("downloaded now") << false;
    // A restart forgets which part files a finished task left behind.
    QTest::newRow("downloaded before a restart") << true;
}

void MainWindowFlowTest::gameInPartsInstallsFromAllItsParts()
{
    QFETCH(bool, restarted);

    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("world/map.dat"), QByteArray(5000, 'm')},
                                             {QStringLiteral("lambda.txt"), "lambda"}});
    QVERIFY(zip.size() > 100);
    // Two pieces of a third each, rounded down, and a last one with the rest, so no byte is lost.
    // With 1000 bytes that is 333, 333 and 334.
    const QList<QByteArray> pieces = {zip.left(zip.size() / 3), zip.mid(zip.size() / 3, zip.size() / 3),
                                      zip.mid(2 * (zip.size() / 3))};
    QJsonArray partUrls;
    for (int i = 0; i < pieces.size(); ++i) {
        // The number is padded to three digits in base 10, which gives lambda.zip.001, .002 and
        // .003.
        const QString path = QStringLiteral("/parts/lambda.zip.%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        server.setRoute(path, TestServer::Route::bytes(pieces.at(i)));
        partUrls.append(server.url(path).toString());
    }
    // The address without a number has no route on the server. It names the game's file, while the
    // data has to come from the parts.
    const QString url = server.url(QStringLiteral("/parts/lambda.zip")).toString();
    QJsonObject lambda = gameEntry(QStringLiteral("lambda"), QStringLiteral("Lambda"), url);
    lambda.insert(QStringLiteral("partUrls"), partUrls);
    lambda.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    lambda.insert(QStringLiteral("launchExe"), QStringLiteral("lambda.txt"));
    setManifest({lambda});

    const QString folder = caseDir + QStringLiteral("/lib");
    // The parts are written under the names that a download would have given them. The joined
    // lambda.zip is not there, although the stored task points to it.
    if (restarted) {
        for (int i = 0; i < pieces.size(); ++i)
            QVERIFY(writeFile(folder + QStringLiteral("/lambda.zip.%1").arg(i + 1, 3, 10, QLatin1Char('0')),
                              pieces.at(i)));
        QVERIFY(TestDatabase::storeDownload(QStringLiteral("lambda"), url, folder + QStringLiteral("/lambda.zip"),
                                            DownloadTask::Completed));
    }

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Services s = servicesOf(session);
    QTRY_VERIFY(s.library->game(QStringLiteral("lambda")));
    GameInfo *game = s.library->game(QStringLiteral("lambda"));

    // Only a game without a download asks for its folder.
    ModalScript script;
    // The restarted row queues no answer, so a folder dialog in that row would be reported as
    // unexpected.
    if (!restarted) {
        script.then([&](QWidget *dialog) {
            dialog->findChild<QLineEdit *>()->setText(folder);
            buttonWithText(dialog, QStringLiteral("Start Install"))->click();
        });
    }
    InstallSpy installs(s.installer);
    const QList<InstallResult> &completed = installs.completed;
    const QList<InstallResult> &failed = installs.failed;
    emit window.findChild<GameDetailPage *>()->playClicked(game);
    // In the restarted row nothing was queued, so this holds trivially; in the other it proves
    // that the folder dialog was answered.
    QVERIFY(script.finished());

    // Ends on success or failure, so that a failed install is reported by the next line at once
    // and not after the full 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(completed.size() + failed.size() > 0, 30000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(script.unexpected, QStringList());
    const QString installed = folder + QStringLiteral("/Lambda");
    QCOMPARE(readFile(installed + QStringLiteral("/lambda.txt")), QByteArray("lambda"));
    QCOMPARE(readFile(installed + QStringLiteral("/world/map.dat")), QByteArray(5000, 'm'));
    DownloadTask *task = s.queue->findTask(QStringLiteral("lambda"));
    // Three parts in both rows: after a restart the task must have found its part files again.
    QCOMPARE(task->completedPartFiles.size(), 3);
    QCOMPARE(task->status, int(DownloadTask::Completed));
    QVERIFY(game->isInstalled());
}

void MainWindowFlowTest::withoutATrayTheWindowNeverHides()
{
    // The case is about a desktop without a tray, so it is skipped where one exists.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this display has a system tray");
    // The setting asks for the tray, but there is none to come back from.
    Config::instance()->setMinimizeToTray(true);
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // A minimised window still counts as visible in Qt, while a hidden one does not. So this tells
    // a normal minimise from a disappearance into the tray.
    QVERIFY(window.isVisible());
    window.showNormal();

    // close() returns true only if the window accepted the request. Without a tray it must really
    // close, not ignore the event and hide.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // init() emptied the stored geometry, so any value here was written by this window.
    QVERIFY(!Config::instance()->windowGeometry().isEmpty());
}

// Widgets need a QApplication, not just a core application. The moc file is included after it
// because the classes with Q_OBJECT are defined in this source file and not in a header.
ORVANE_TEST_MAIN_WITH(QApplication, MainWindowFlowTest)
#include "tst_mainwindowflow.moc"
