/*
 * Exercises the workflow from a catalogue entry through download, installation, launch and
 * uninstall against a real database, a local test server and real files. A Workflow object holds
 * the library, queue, manifest, installer and the GameActions under test; tests feed it a
 * catalogue with loadCatalogue(), copy an entry into the library with adopt(), then call
 * GameActions and watch its signals. The database and Config are process-wide, so init() gives
 * each test or data row its own folder, database file and settings before a Workflow is built.
 * Rows planted through TestDatabase have to be stored before queue.loadTasks() reads them.
 * Downloads, installations and removals finish asynchronously, hence the spies and the QTRY waits
 * with long limits.
 */
#include "installspy.h"
#include "testdatabase.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/cataloguesync.h"
#include "games/gameactions.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "games/gamestore.h"
#include "games/gametaskbuilder.h"
#include "games/gamestate.h"
#include "install/gamefolder.h"
#include "install/installmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// QTest::addColumn and QFETCH carry this enum through QVariant in dialogRefuses(), which requires
// it to be declared as a metatype.
Q_DECLARE_METATYPE(GameActions::AddResult)

namespace {

using Menu = QList<GameState::MenuEntry>;
using Entry = GameState::MenuEntry;
using Play = GameState::Play;

using TestFiles::makeZip;
using TestFiles::readFile;
using TestFiles::writeFile;

// The real database under the library, with a log of every game row written.
class RecordingGameStore : public GameStore
{
public:
    QList<GameInfo *> loadGames() override { return Database::instance()->loadGames(); }
    bool saveGame(GameInfo *game, QString *error) override
    {
        // The id is noted before the write and whatever its outcome, so the list counts attempts
        // in order, a repeated id included.
        writes << game->id;
        return Database::instance()->saveGame(game, error);
    }
    bool saveGames(const QList<GameInfo *> &games, QString *error) override
    {
        // A batch adds one entry per game in list order, so a bulk write cannot be told from
        // single writes by looking at the list.
        for (const GameInfo *game : games)
            writes << game->id;
        return Database::instance()->saveGames(games, error);
    }
    // Removals and loads pass straight through; a test that compares the list sees saves alone.
    bool removeGame(const QString &id, QString *error) override { return Database::instance()->removeGame(id, error); }

    QStringList writes;
};

// The services of the workflow, as the session builds them, wired by hand.
struct Workflow
{
    // Members are built in the order they are declared and destroyed in reverse: the store has to
    // precede the library that refers to it, and actions and sync have to follow the objects whose
    // addresses they take.
    RecordingGameStore games;
    DownloadQueue queue{*Database::instance()};
    GameLibrary library{games};
    GameManifest manifest;
    InstallManager installer;
    // Takes plain pointers to its neighbours in this struct, so a Workflow must stay where it was
    // built; copying or moving one would leave these pointing at the old object.
    GameActions actions{&queue, &library, &manifest, &installer};
    CatalogueSync sync{&manifest, &library, &queue};

    // A destructor's body runs before the members go, so the queue and the rest are still alive
    // while the tasks are saved.
    ~Workflow() { queue.saveAll(); }

    // Serves the given entries as a JSON object with a "games" array and has the manifest fetch it
    // over HTTP, so entries pass through the same parsing as a real catalogue. Returns false if
    // manifestLoaded does not arrive within 10 seconds; callers wrap it in QVERIFY because
    // everything after it depends on the entries.
    bool loadCatalogue(TestServer &server, const QList<QJsonObject> &games)
    {
        QJsonArray list;
        for (const QJsonObject &g : games)
            list.append(g);
        QJsonObject root;
        root.insert(QStringLiteral("games"), list);
        server.setRoute(QStringLiteral("/manifest.json"), TestServer::Route::bytes(QJsonDocument(root).toJson()));
        // The spy has to exist before fetch() is called, or a signal emitted early would go
        // unrecorded.
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        manifest.fetch(server.url(QStringLiteral("/manifest.json")).toString());
        return loaded.wait(10000);
    }

    // The library's copy of a catalogue game, as the catalogue sync makes it.
    GameInfo *adopt(const QString &id)
    {
        // Null for an id the loaded catalogue does not have, so loadCatalogue() must have
        // succeeded first; callers that go on to use the game rely on their entry being listed.
        const GameInfo *entry = manifest.game(id);
        if (!entry)
            return nullptr;
        // The library is the QObject parent, so the game is deleted with it at the latest and the
        // tests do not delete what they get back.
        auto *game = new GameInfo(&library);
        game->id = id;
        game->copyCatalogueFields(*entry);
        game->fileHash = entry->fileHash;
        library.addGame(game);
        return game;
    }
};

// The smallest entry the tests use: id, name and address, with further fields inserted by the
// caller. The name is the id in capitals, and expected paths build on that: "pi" is named "PI" and
// its archive unpacks into a folder PI next to it.
QJsonObject gameEntry(const QString &id, const QString &url)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), id.toUpper());
    o.insert(QStringLiteral("downloadUrl"), url);
    return o;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row, and init() runs before each
// of those runs.
class GameActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void gameDownloadCarriesDigestAndParts();
    void dialogDownloadOfACatalogueGame_data();
    void dialogDownloadOfACatalogueGame();
    void dialogRefuses_data();
    void dialogRefuses();
    void finishedDownloadIsNotHashedAgain();
    void fileFromDiskIsChecked();
    void failedInstallIsRetriedFromTheFile();
    void restoredInstallFailure();
    void redownloadDeletesOnlyTheTasksFiles();
    void launchFailureIsReported();
    void uninstallDeletesTheInstallationAndKeepsTheGame_data();
    void uninstallDeletesTheInstallationAndKeepsTheGame();
    void uninstallNeverDeletesASharedFolder();
    void uninstallKeepsFilesTheGameFoundInItsFolder();
    void uninstallNeverDeletesAnotherGameOrDownload_data();
    void uninstallNeverDeletesAnotherGameOrDownload();
    void uninstallNeverDeletesAnOlderInstallationsFolderOutsideTheDownloads();
    void plainDownloadJoinsTheLibraryOnlyWhenAsked();
    void catalogueAddressesNotHttpRefused_data();
    void catalogueAddressesNotHttpRefused();
    void launchStaysInsideTheGamesFolder_data();
    void launchStaysInsideTheGamesFolder();

private:
    // Started once and shared by the whole run; init() clears its routes, so a test has to set the
    // ones it needs itself.
    TestServer server;
    // Root of the current test's files, replaced by init(). The download folder is its subfolder
    // "downloads"; a path such as caseDir + "/dl" therefore lies outside the configured download
    // folder, which some tests depend on.
    QString caseDir;
};

void GameActionsTest::initTestCase()
{
    // Signal spies store arguments as QVariant, so the pointer type has to be known to the
    // metatype system before the first spy is made.
    qRegisterMetaType<GameInfo *>();
    QVERIFY(server.start());
}

// Runs before each test and each data row. It has to finish before a Workflow is constructed,
// since the queue and the store work on the database opened here.
void GameActionsTest::init()
{
    // A folder per data row: the next row's fresh folder would take the
    // open database of the one before with it.
    const QByteArray tag = QTest::currentDataTag() ? QByteArray::number(qHash(QByteArray(QTest::currentDataTag())), 16)
                                                   : QByteArray();
    // The tag goes in as a hexadecimal hash because tags such as "file: address" hold characters
    // that do not suit a folder name. Without a data row the folder is named after the function
    // alone.
    caseDir = TestProfile::freshDir(QString::fromLatin1(QByteArray(QTest::currentTestFunction()) + tag));
    QVERIFY(Database::instance()->open(caseDir + QStringLiteral("/orvane.db")));
    server.clearRoutes();
    Config *config = Config::instance();
    // Config is a singleton and keeps values between tests. Setting all three here undoes, among
    // others, the setMaxConcurrent(0) that several tests use to hold the queue still.
    config->setDownloadPath(caseDir + QStringLiteral("/downloads"));
    config->setMaxConnections(4);
    config->setMaxConcurrent(3);
}

// ---- starting downloads ------------------------------------------------------

void GameActionsTest::gameDownloadCarriesDigestAndParts()
{
    QJsonObject entry = gameEntry(QStringLiteral("mu"), server.url(QStringLiteral("/mu.zip")).toString());
    entry.insert(QStringLiteral("fileHash"), QStringLiteral("aa11"));
    entry.insert(QStringLiteral("partUrls"), QJsonArray{server.url(QStringLiteral("/mu.zip.001")).toString(),
                                                         server.url(QStringLiteral("/mu.zip.002")).toString()});
    entry.insert(QStringLiteral("partHashes"), QJsonArray{QStringLiteral("p1"), QStringLiteral("p2")});
    // Deliberately different from the 4 connections that init() puts into Config, so the
    // comparison further down shows which of the two the task took.
    entry.insert(QStringLiteral("connectionCount"), 6);
    Workflow w;
    Config::instance()->setMaxConcurrent(0); // nothing starts; only the task is looked at
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("mu"));
    QVERIFY(game);

    // A file of that name is there already and is never overwritten.
    const QString folder = caseDir + QStringLiteral("/lib");
    QVERIFY(writeFile(folder + QStringLiteral("/mu.zip"), "someone else's"));
    // The path is written with a detour: caseDir/lib/../lib has to come out as caseDir/lib, which
    // the savePath check below compares with the cleaned folder.
    QVERIFY(w.actions.startDownload(game, folder + QStringLiteral("/../lib")));

    DownloadTask *task = w.queue.findTask(QStringLiteral("mu"));
    QVERIFY(task);
    QCOMPARE(task->url, game->downloadUrl);
    QCOMPARE(task->fileHash, QStringLiteral("aa11"));
    QCOMPARE(task->partUrls, game->partUrls);
    QCOMPARE(task->partHashes, QStringList({QStringLiteral("p1"), QStringLiteral("p2")}));
    QCOMPARE(task->savePath, QDir::cleanPath(folder));
    // The name mu.zip from the address is taken by the file planted above, so the task gets the
    // next free one, "mu (1).zip", before a single byte is downloaded.
    QCOMPARE(task->filePath, folder + QStringLiteral("/mu (1).zip"));
    QCOMPARE(task->connectionCount, 6);
    QCOMPARE(task->gameName, QStringLiteral("MU"));
    QCOMPARE(w.actions.taskFor(game), task);

    // One task per game.
    QVERIFY(!w.actions.startDownload(game, folder));
    // A refused second start must also leave the queue as it was, so the count is checked and not
    // just the return value.
    QCOMPARE(w.queue.tasks().size(), 1);
}

// The carried column says whether the digest and the part lists of the catalogue entry are
// expected on the task. That takes both a game id the catalogue knows and the address it lists.
void GameActionsTest::dialogDownloadOfACatalogueGame_data()
{
    QTest::addColumn<QString>("gameId");
    QTest::addColumn<bool>("sameUrl");
    QTest::addColumn<bool>("carried");

    QTest::newRow("catalogue address") << "nu" << true << true;
    // The user changed the address: the digests describe another file.
    QTest::newRow("changed address") << "nu" << false << false;
    // Not in the catalogue loaded now: a plain task under the game's id.
    QTest::newRow("unknown game") << "xi" << true << false;
}

// Covers addDownload(), where the user supplies address, name, folder and connection count, in
// contrast to startDownload(), which takes the address and count from the game.
void GameActionsTest::dialogDownloadOfACatalogueGame()
{
    QFETCH(QString, gameId);
    QFETCH(bool, sameUrl);
    QFETCH(bool, carried);

    const QString catalogueUrl = server.url(QStringLiteral("/nu.zip")).toString();
    // The catalogue holds "nu" in all rows. The row for "xi" asks for nu's own address under
    // another id and must still get no digests: the lookup goes by the game's id, not by the
    // address.
    QJsonObject entry = gameEntry(QStringLiteral("nu"), catalogueUrl);
    entry.insert(QStringLiteral("fileHash"), QStringLiteral("bb22"));
    entry.insert(QStringLiteral("coverUrl"), QStringLiteral("http://127.0.0.1:9/nu.png"));
    entry.insert(QStringLiteral("partUrls"), QJsonArray{server.url(QStringLiteral("/nu.zip.001")).toString(),
                                                         server.url(QStringLiteral("/nu.zip.002")).toString()});
    entry.insert(QStringLiteral("partHashes"), QJsonArray{QStringLiteral("q1"), QStringLiteral("q2")});
    Workflow w;
    Config::instance()->setMaxConcurrent(0);
    QVERIFY(w.loadCatalogue(server, {entry}));

    // The changed address ends in the same file name, nu.zip, so the expected file path is the
    // same for all rows and the digests are what differs.
    const QString url = sameUrl ? catalogueUrl : server.url(QStringLiteral("/mirror/nu.zip")).toString();
    const QString folder = caseDir + QStringLiteral("/dl");
    QCOMPARE(w.actions.addDownload(url, gameId, QStringLiteral("My Name"), folder, 7),
             GameActions::AddResult::Added);

    DownloadTask *task = w.queue.findTask(gameId);
    QVERIFY(task);
    QCOMPARE(task->url, url);
    // The name and the 7 connections given in the call are kept even where the catalogue knows the
    // game under the name "NU".
    QCOMPARE(task->gameName, QStringLiteral("My Name"));
    QCOMPARE(task->connectionCount, 7);
    QCOMPARE(task->filePath, folder + QStringLiteral("/nu.zip"));
    QCOMPARE(task->fileHash, carried ? QStringLiteral("bb22") : QString());
    QCOMPARE(task->partUrls.size(), carried ? 2 : 0);
    QCOMPARE(task->partHashes.size(), carried ? 2 : 0);
}

// Addresses starting with @ are placeholders that the test swaps for ones on the test server. The
// last column is what addDownload() writes to its optional output argument, left empty when the
// address itself is refused.
void GameActionsTest::dialogRefuses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("gameId");
    QTest::addColumn<GameActions::AddResult>("result");
    QTest::addColumn<QString>("name");

    QTest::newRow("empty") << "" << "" << GameActions::AddResult::Empty << "";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.bin" << "" << GameActions::AddResult::NotHttp << "";
    QTest::newRow("same address") << "@queued" << "" << GameActions::AddResult::AlreadyQueued << "Queued Thing";
    // The queue knows a task by its id; a game's task carries the game's id.
    QTest::newRow("same game") << "@other" << "omicron" << GameActions::AddResult::AlreadyQueued << "Given";
}

// Starts with one task queued under the id "omicron", then makes a second call that has to be
// refused with the row's result and must not add a task.
void GameActionsTest::dialogRefuses()
{
    QFETCH(QString, url);
    QFETCH(QString, gameId);
    QFETCH(GameActions::AddResult, result);
    QFETCH(QString, name);

    Workflow w;
    Config::instance()->setMaxConcurrent(0);
    const QString queuedUrl = server.url(QStringLiteral("/queued.bin")).toString();
    QCOMPARE(w.actions.addDownload(queuedUrl, QStringLiteral("omicron"), QStringLiteral("Queued Thing"),
                                   caseDir, 2),
             GameActions::AddResult::Added);
    if (url == QLatin1String("@queued"))
        url = queuedUrl;
    else if (url == QLatin1String("@other"))
        url = server.url(QStringLiteral("/other.bin")).toString();

    QString existing;
    QCOMPARE(w.actions.addDownload(url, gameId, QStringLiteral("Given"), caseDir, 2, &existing), result);
    // The reported name depends on the clash. For a repeated address it is the queued task's
    // "Queued Thing"; for a repeated game id under a new address it is "Given", the name passed
    // with the refused call.
    QCOMPARE(existing, name);
    QCOMPARE(w.queue.tasks().size(), 1);
}

// ---- installation ------------------------------------------------------------

void GameActionsTest::finishedDownloadIsNotHashedAgain()
{
    // The download checked the file against the catalogue's digest. The
    // installer must not read it again: this file would fail a second check,
    // so only a workflow that hashes once gets it installed.
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("pi.txt"), "pi"}});
    QVERIFY(!zip.isEmpty());
    const QString archive = caseDir + QStringLiteral("/dl/pi.zip");
    QVERIFY(writeFile(archive, zip));
    QJsonObject entry = gameEntry(QStringLiteral("pi"), server.url(QStringLiteral("/pi.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("pi.txt"));
    // The SHA-256 of a different text, so it cannot match the zip on disk. Entry and task carry
    // the same digest, as they would after a download from this entry.
    const QString digest = QString::fromLatin1(TestFiles::sha256("what the catalogue listed"));
    entry.insert(QStringLiteral("fileHash"), digest);

    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    // A task on the stack that the queue knows nothing of: completeDownload() works from the task
    // handed to it, and the file is found through filePath.
    DownloadTask task;
    task.id = QStringLiteral("pi");
    task.url = entry.value(QStringLiteral("downloadUrl")).toString();
    task.savePath = QFileInfo(archive).absolutePath();
    task.filePath = archive;
    task.fileSize = zip.size();
    task.fileHash = digest;
    task.status = DownloadTask::Completed;

    // Made before completeDownload(), which starts the installation, so that its result is
    // recorded however soon it comes.
    InstallSpy installs(&w.installer);
    const QList<InstallResult> &completed = installs.completed;
    const QList<InstallResult> &failed = installs.failed;
    w.actions.completeDownload(&task);
    // The game was not adopted beforehand; completeDownload() puts the catalogue's game into the
    // library itself when a download with its id is finished.
    GameInfo *game = w.library.game(QStringLiteral("pi"));
    QVERIFY(game);
    // The call returns while the installation is still under way, so this status must be set at
    // once and not with the result.
    QCOMPARE(task.status, int(DownloadTask::Installing));
    // Waits for either outcome: a failed installation ends the wait right away and shows up in the
    // next line instead of using up the 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(completed.size() + failed.size() > 0, 20000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(readFile(caseDir + QStringLiteral("/dl/PI/pi.txt")), QByteArray("pi"));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Installed"));
    // The start after the installation failed (a text file is no program):
    // the game was not played.
    QVERIFY(!game->lastPlayedAt.isValid());
    // The game's row is written by the library alone, once per step: the
    // download joins the library, the installation's result is recorded.
    QCOMPARE(w.games.writes, QStringList({QStringLiteral("pi"), QStringLiteral("pi")}));
    const auto stored = TestDatabase::storedGame(QStringLiteral("pi"));
    QVERIFY(stored);
    QCOMPARE(stored->filePath, caseDir + QStringLiteral("/dl/PI"));
    // The entry names the program as pi.txt, relative to the installation; the stored row holds
    // the full path inside the folder it was unpacked to.
    QCOMPARE(stored->launchExe, caseDir + QStringLiteral("/dl/PI/pi.txt"));
    QVERIFY(stored->completedAt.isValid());
    QCOMPARE(stored->installType, QStringLiteral("archive"));
}

// The counterpart to the test before: here no task exists, so the file has not been through a
// download, and the same kind of wrong digest has to stop the installation.
void GameActionsTest::fileFromDiskIsChecked()
{
    // Reinstall picks the archive up from disk; nothing vouches for it.
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("rho.txt"), "rho"}});
    QVERIFY(!zip.isEmpty());
    // Reinstall has to find the archive without a task, so it lies in the configured download
    // folder under the file name from the entry's address.
    const QString archive = Config::instance()->downloadPath() + QStringLiteral("/rho.zip");
    QVERIFY(writeFile(archive, zip));
    QJsonObject entry = gameEntry(QStringLiteral("rho"), server.url(QStringLiteral("/rho.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("fileHash"), QString::fromLatin1(TestFiles::sha256("another file")));

    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("rho"));
    QSignalSpy failed(&w.actions, &GameActions::installFailed);
    QCOMPARE(w.actions.reinstall(game), GameActions::ReinstallResult::Started);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QVERIFY2(failed.first().at(1).toString().startsWith(QLatin1String("Checksum mismatch")),
             qPrintable(failed.first().at(1).toString()));
    // The mismatch has to be found before unpacking: with the game's name RHO, its file would
    // otherwise appear in this folder.
    QVERIFY(!QFileInfo::exists(Config::instance()->downloadPath() + QStringLiteral("/RHO/rho.txt")));

    // The failure stays on the game until it is installed again.
    const GameState state = w.actions.stateOf(game);
    QCOMPARE(state.statusText, QStringLiteral("Install Failed"));
    QCOMPARE(state.errorText, failed.first().at(1).toString());
    QCOMPARE(state.play, Play::Install);
}

// Follows one task through a failed installation and a second attempt from the same file. The
// status goes from Completed to Failed, then through Installing back to Completed, and the game's
// state has to agree with it at each stop.
void GameActionsTest::failedInstallIsRetriedFromTheFile()
{
    const QString archive = caseDir + QStringLiteral("/dl/sigma.zip");
    QVERIFY(writeFile(archive, "this is not a zip archive"));
    const QString url = server.url(QStringLiteral("/sigma.zip")).toString();
    // The row is written straight to the database before the queue exists and reaches it through
    // loadTasks(). 25 is the length of the text standing in for the archive.
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("sigma"), url, archive, DownloadTask::Completed, 25));
    QJsonObject entry = gameEntry(QStringLiteral("sigma"), url);
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("sigma.txt"));

    Workflow w;
    w.queue.loadTasks();
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("sigma"));
    DownloadTask *task = w.queue.findTask(QStringLiteral("sigma"));
    QVERIFY(task);

    QSignalSpy failed(&w.actions, &GameActions::installFailed);
    QSignalSpy finished(&w.actions, &GameActions::installFinished);
    // The task is complete and the game not installed, so play() installs from the downloaded
    // file. Done means that the request was dealt with; the failure arrives later through the
    // signal.
    QCOMPARE(w.actions.play(game), GameActions::PlayOutcome::Done);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // A failed installation marks the task itself as Failed, with the installer's message,
    // although its download was complete.
    QCOMPARE(task->status, int(DownloadTask::Failed));
    QVERIFY(task->errorMessage.startsWith(QLatin1String("Zip extraction failed: ")));

    // Not "Installed", although the downloaded file is there.
    GameState state = w.actions.stateOf(game);
    QCOMPARE(state.statusText, QStringLiteral("Install Failed"));
    QCOMPARE(state.errorText, task->errorMessage);
    QCOMPARE(state.play, Play::Install);
    QVERIFY(state.clickable);

    // A good archive in place of the broken one: INSTALL installs from it,
    // and nothing is downloaded.
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("sigma.txt"), "sigma"}});
    QVERIFY(writeFile(archive, zip));
    // The task still records the 25 bytes of the broken file; the size has to match what now lies
    // on disk.
    task->fileSize = zip.size();
    // Whoever hears that the task is Completed (the downloads page picks the
    // row's Play or Install then) must find the game installed already.
    int completedUpdates = 0;
    bool installedWhenCompleted = false;
    connect(&w.queue, &DownloadQueue::taskUpdated, this, [&](DownloadTask *updated) {
        if (updated == task && updated->status == DownloadTask::Completed) {
            ++completedUpdates;
            installedWhenCompleted = GameState::isInstalled(*game);
        }
    });
    QCOMPARE(w.actions.play(game), GameActions::PlayOutcome::Done);
    QCOMPARE(task->status, int(DownloadTask::Installing));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(task->status, int(DownloadTask::Completed));
    // Exactly one update with Completed, so listeners do not handle the same completion twice. The
    // flag beside it proves the order: the game's record was changed before the task was
    // announced.
    QCOMPARE(completedUpdates, 1);
    QVERIFY(installedWhenCompleted);
    QCOMPARE(readFile(caseDir + QStringLiteral("/dl/SIGMA/sigma.txt")), QByteArray("sigma"));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Installed"));
    // No route was set for this address and no request was counted, so the second attempt worked
    // from the file on disk alone.
    QCOMPARE(server.requestCount(QStringLiteral("/sigma.zip")), 0);
}

// A stored task with status Failed does not say what failed. Two such rows are loaded, one with
// its whole file on disk and one with just a temporary file, and the state has to tell a failed
// installation from a failed download by that.
void GameActionsTest::restoredInstallFailure()
{
    // An earlier run downloaded the file whole, then its installation failed.
    const QString archive = caseDir + QStringLiteral("/dl/tau.zip");
    QVERIFY(writeFile(archive, QByteArray(60000, 't')));
    const QString url = server.url(QStringLiteral("/tau.zip")).toString();
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("tau"), url, archive, DownloadTask::Failed, 60000,
                                        QStringLiteral("Zip extraction failed: damaged")));
    // And one whose download broke off: its temporary file is still there.
    const QString partial = caseDir + QStringLiteral("/dl/upsilon.zip");
    // The finished name does not exist here, just the 100 bytes under the .download suffix.
    QVERIFY(writeFile(partial + QStringLiteral(".download"), QByteArray(100, 'u')));
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("upsilon"),
                                        server.url(QStringLiteral("/upsilon.zip")).toString(), partial,
                                        DownloadTask::Failed, 60000, QStringLiteral("连接超时")));

    Workflow w;
    w.queue.loadTasks();
    DownloadTask *task = w.queue.findTask(QStringLiteral("tau"));
    QVERIFY(task);
    // Taken from the 60000-byte file that is present in full, so progress is 1.0 even though the
    // status is Failed. For the broken-off download the count starts at 0.
    QCOMPARE(task->downloadedBytes, qint64(60000));
    QCOMPARE(task->progress(), 1.0);
    QCOMPARE(w.queue.findTask(QStringLiteral("upsilon"))->downloadedBytes, qint64(0));

    // These two live on the stack and belong to no library; stateOf() finds the task through the
    // id.
    GameInfo tau;
    tau.id = QStringLiteral("tau");
    tau.downloadUrl = url;
    tau.installType = QStringLiteral("archive");
    GameInfo upsilon;
    upsilon.id = QStringLiteral("upsilon");
    upsilon.installType = QStringLiteral("archive");
    const GameState failedInstall = w.actions.stateOf(&tau);
    QCOMPARE(failedInstall.statusText, QStringLiteral("Install Failed"));
    QCOMPARE(failedInstall.errorText, QStringLiteral("Zip extraction failed: damaged"));
    const GameState failedDownload = w.actions.stateOf(&upsilon);
    QCOMPARE(failedDownload.statusText, QStringLiteral("Download Failed"));
    QCOMPARE(failedDownload.play, Play::Retry);
}

// A redownload drops the old task with its file and queues a new one under the same id. The file
// to delete has to come from the task's recorded path, not from a name put together from the
// download folder and the address, since that name belongs to someone else here.
void GameActionsTest::redownloadDeletesOnlyTheTasksFiles()
{
    const QByteArray fresh = TestServer::generatedBytes(0, 150000);
    server.setRoute(QStringLiteral("/phi.bin"), TestServer::Route::bytes(fresh));
    const QString url = server.url(QStringLiteral("/phi.bin")).toString();
    // The game's finished file lives elsewhere; the download folder holds a
    // file of the same name that is not this task's.
    const QString own = caseDir + QStringLiteral("/elsewhere/phi.bin");
    const QString foreign = Config::instance()->downloadPath() + QStringLiteral("/phi.bin");
    QVERIFY(writeFile(own, "old download"));
    QVERIFY(writeFile(foreign, "not the game's"));
    // 12 is the size of "old download", so the stored task agrees with its file and loads as a
    // finished one.
    QVERIFY(TestDatabase::storeDownload(QStringLiteral("phi"), url, own, DownloadTask::Completed, 12));

    Workflow w;
    w.queue.loadTasks();
    GameInfo *game = new GameInfo(&w.library);
    game->id = QStringLiteral("phi");
    game->name = QStringLiteral("Phi");
    game->downloadUrl = url;
    game->filePath = own;
    w.library.addGame(game);
    QSignalSpy removed(&w.queue, &DownloadQueue::taskRemoved);

    QVERIFY(w.actions.redownload(game));
    // The removal is announced before redownload() returns, and the old task is gone with it; the
    // new one has to be looked up again by id.
    QCOMPARE(removed.size(), 1);
    QVERIFY(!QFileInfo::exists(own));
    QCOMPARE(readFile(foreign), QByteArray("not the game's"));

    QCOMPARE(w.queue.tasks().size(), 1);
    DownloadTask *task = w.queue.findTask(QStringLiteral("phi"));
    QVERIFY(task);
    // The new file goes to the configured download folder, not to the old one's, and steps aside
    // for the file already there: phi.bin is taken, so it becomes "phi (1).bin".
    QCOMPARE(task->filePath, Config::instance()->downloadPath() + QStringLiteral("/phi (1).bin"));
    // init() allows three downloads at a time, so this one starts by itself and runs to its end
    // against the test server.
    QTRY_COMPARE_WITH_TIMEOUT(task->status, int(DownloadTask::Completed), 30000);
    QCOMPARE(readFile(task->filePath), fresh);
    QCOMPARE(readFile(foreign), QByteArray("not the game's"));
}

// Goes through play() three times for one game: with a program that works, with one that is
// missing, and with none. It shows which outcomes come back as a return value and which through
// launchFailed.
void GameActionsTest::launchFailureIsReported()
{
    const QString folder = caseDir + QStringLiteral("/chi");
    QVERIFY(QDir().mkpath(folder));
    const QString marker = caseDir + QStringLiteral("/chi started");

    Workflow w;
    GameInfo *game = new GameInfo(&w.library);
    game->id = QStringLiteral("chi");
    game->name = QStringLiteral("Chi");
    game->filePath = folder;
    // The program lies outside the game's folder and is started all the same, because this game
    // has no installType. A game installed from an archive is refused for that, see
    // launchStaysInsideTheGamesFolder().
    game->launchExe = TestFiles::findProgram(QStringLiteral("touch"));
    // The marker's name contains a space, so it has to be quoted; without the quotes touch would
    // get two arguments and the file waited for would not appear.
    game->launchArgs = QStringLiteral("\"%1\"").arg(marker);
    w.library.addGame(game);
    QSignalSpy launchFailed(&w.actions, &GameActions::launchFailed);

    QVERIFY(!game->lastPlayedAt.isValid());
    QCOMPARE(w.actions.play(game), GameActions::PlayOutcome::Done);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
    QCOMPARE(launchFailed.size(), 0);
    // A start that worked is when the game was last played.
    const QDateTime played = game->lastPlayedAt;
    QVERIFY(played.isValid());

    // A program that is not there is the user's business to hear about.
    game->launchExe = QStringLiteral("bin/not-there");
    // A failed start still returns Done. The signal has already been sent when play() returns, so
    // its count can be compared without waiting.
    QCOMPARE(w.actions.play(game), GameActions::PlayOutcome::Done);
    QCOMPARE(launchFailed.size(), 1);
    // The failed attempt must leave the time of the last good start as it was.
    QCOMPARE(game->lastPlayedAt, played);
    QCOMPARE(launchFailed.first().at(0).toString(), QStringLiteral("chi"));
    const QString message = launchFailed.first().at(1).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(folder + QStringLiteral("/bin/not-there"))),
             qPrintable(message));

    // A plain download without a program goes to the desktop's handler.
    game->launchExe.clear();
    QCOMPARE(w.actions.play(game), GameActions::PlayOutcome::OpenFile);
}

// The second row also deletes the downloaded archive, which changes the freed bytes, the task in
// the queue and what INSTALL does afterwards.
void GameActionsTest::uninstallDeletesTheInstallationAndKeepsTheGame_data()
{
    QTest::addColumn<bool>("deleteArchive");
    QTest::newRow("archive kept") << false;
    QTest::newRow("archive deleted too") << true;
}

// Runs the whole life of a catalogue game: download, installation, reinstall, uninstall. The
// folder's size is measured just before the uninstall, because its result is compared with that
// byte for byte.
void GameActionsTest::uninstallDeletesTheInstallationAndKeepsTheGame()
{
    QFETCH(bool, deleteArchive);
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("bin/sigma.sh"), "#!/bin/sh\n"},
                                             {QStringLiteral("data/level.dat"), QByteArray(5000, 'x')}});
    QVERIFY(!zip.isEmpty());
    server.setRoute(QStringLiteral("/sigma.zip"), TestServer::Route::bytes(zip));
    QJsonObject entry = gameEntry(QStringLiteral("sigma"), server.url(QStringLiteral("/sigma.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("installDir"), QStringLiteral("Sigma"));
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("bin/sigma.sh"));
    entry.insert(QStringLiteral("fileSize"), zip.size());

    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("sigma"));
    const QString folder = caseDir + QStringLiteral("/Games");
    // As the session does: a finished download goes into the library and is installed.
    connect(&w.queue, &DownloadQueue::taskCompleted, &w.actions, &GameActions::completeDownload);
    QSignalSpy finished(&w.actions, &GameActions::installFinished);
    // One call sets off the whole chain: the finished download emits taskCompleted,
    // completeDownload() starts the installation, and installFinished ends the wait below.
    QVERIFY(w.actions.startDownload(game, folder));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    const QString installed = folder + QStringLiteral("/Sigma");
    const QString archive = folder + QStringLiteral("/sigma.zip");
    QVERIFY(QFileInfo::exists(installed + QStringLiteral("/data/level.dat")));
    QVERIFY(QFileInfo::exists(archive));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Installed"));

    // Tells what an uninstall would delete, with the game's folder and the downloaded archive kept
    // apart so that the archive can be spared.
    const GameActions::Installation what = w.actions.installationOf(game);
    QCOMPARE(what.folder, installed);
    QCOMPARE(what.archives, QStringList{archive});

    // Not while an installation writes into the folder: the game would be
    // left "installed" with half its files.
    QCOMPARE(w.actions.reinstall(game), GameActions::ReinstallResult::Started);
    // Has to follow reinstall() with no event loop in between, while the installation is sure to
    // be unfinished.
    QVERIFY(!w.actions.uninstall(game, deleteArchive));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QVERIFY(QFileInfo::exists(installed + QStringLiteral("/data/level.dat")));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Installed"));

    // Everything in the game's folder goes: its files and whatever the
    // installation keeps beside them.
    const qint64 installedBytes = FileRemoval::sizeOf({installed});
    // The game's own files are 5000 bytes of data and a 10-byte script. The comparison is not
    // exact because the installation may keep files of its own there, and those count towards the
    // freed bytes too.
    QVERIFY(installedBytes >= 5000 + 10);
    QSignalSpy uninstalled(&w.actions, &GameActions::uninstallFinished);
    QVERIFY(w.actions.uninstall(game, deleteArchive));
    QTRY_COMPARE_WITH_TIMEOUT(uninstalled.size(), 1, 20000);
    const auto result = uninstalled.first().at(1).value<FileRemoval::Result>();
    QVERIFY(result.failed.isEmpty());
    // The archive is added to the expected total just in the row that deletes it, so this also
    // shows that a kept archive is not counted as freed.
    QCOMPARE(result.bytes, installedBytes + (deleteArchive ? zip.size() : 0));

    QVERIFY(!QFileInfo::exists(installed));
    QCOMPARE(QFileInfo::exists(archive), !deleteArchive);
    // Still in the library, as the catalogue lists it, and not installed.
    QCOMPARE(w.library.game(QStringLiteral("sigma")), game);
    // An installation records the program's full path, as the stored row in
    // finishedDownloadIsNotHashedAgain() shows. Afterwards the catalogue's relative path has to be
    // back, or the game would go on pointing into the deleted folder.
    QCOMPARE(game->launchExe, QStringLiteral("bin/sigma.sh"));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Not Installed"));
    // The task shares the archive's fate: it stays as long as its file does, since it is what a
    // later installation starts from.
    QCOMPARE(w.queue.findTask(QStringLiteral("sigma")) != nullptr, !deleteArchive);
    // The stored row says the same at the next start.
    bool stored = false;
    // Reads the rows afresh instead of asking the library's object, which could be right while the
    // database is not. loadGames() hands over ownership here, hence qDeleteAll.
    const QList<GameInfo *> rows = Database::instance()->loadGames();
    for (const GameInfo *row : rows)
        stored |= row->id == QLatin1String("sigma") && !QFileInfo(row->filePath).isDir();
    qDeleteAll(rows);
    QVERIFY(stored);

    // INSTALL then installs again: from the archive kept, or by asking for a
    // folder for a new download.
    QCOMPARE(w.actions.stateOf(game).play, deleteArchive ? Play::AskFolder : Play::Install);
}

// Sets the recorded folder by hand to the download folder, without running an installation. The
// game does count as installed, so the refusal has to come from the choice of folder and not from
// a missing installation.
void GameActionsTest::uninstallNeverDeletesASharedFolder()
{
    // A game whose recorded folder is the download folder itself (a setup
    // program that installed nowhere of its own): nothing there is the
    // game's alone, so nothing is offered for deletion.
    const QString downloads = Config::instance()->downloadPath();
    QVERIFY(writeFile(downloads + QStringLiteral("/tau.sh"), "#!/bin/sh\n"));
    QVERIFY(writeFile(downloads + QStringLiteral("/someone-elses.txt"), "keep"));
    QJsonObject entry = gameEntry(QStringLiteral("tau"), server.url(QStringLiteral("/tau.sh")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("installer"));
    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("tau"));
    game->filePath = downloads;
    game->launchExe = downloads + QStringLiteral("/tau.sh");
    QVERIFY(GameState::isInstalled(*game));
    // An empty folder means that there is nothing to delete for this game, and uninstall() then
    // returns false without starting a removal.
    QCOMPARE(w.actions.installationOf(game).folder, QString());
    QVERIFY(!w.actions.uninstall(game, false));
    QCOMPARE(readFile(downloads + QStringLiteral("/someone-elses.txt")), QByteArray("keep"));
}

// Here folder and game are not one and the same, so the uninstall has to pick single files. The
// data folder is the hard case: it holds one file of the user's and one of the game's.
void GameActionsTest::uninstallKeepsFilesTheGameFoundInItsFolder()
{
    // The catalogue names a folder of the user's that is not empty, and the
    // user lets the game in: the uninstall takes the game's files and leaves
    // the user's, also after a reinstall into the same folder.
    const QString folder = caseDir + QStringLiteral("/Shared");
    QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "mine"));
    QVERIFY(writeFile(folder + QStringLiteral("/data/mine.txt"), "mine too"));
    const QByteArray zip = makeZip(caseDir, {{QStringLiteral("bin/omega.sh"), "#!/bin/sh\n"},
                                             {QStringLiteral("data/level.dat"), QByteArray(5000, 'x')}});
    QVERIFY(!zip.isEmpty());
    server.setRoute(QStringLiteral("/omega.zip"), TestServer::Route::bytes(zip));
    QJsonObject entry = gameEntry(QStringLiteral("omega"), server.url(QStringLiteral("/omega.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    // An absolute folder, used as it stands: the game goes there and not below the folder that the
    // download is saved to.
    entry.insert(QStringLiteral("installDir"), folder);
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("bin/omega.sh"));
    entry.insert(QStringLiteral("fileSize"), zip.size());

    Workflow w;
    int asked = 0;
    // The installer asks this before it uses a folder that already holds files. Answering true
    // lets the game in; the counter shows that the first installation did ask.
    w.installer.setFolderQuestion([&asked](const QString &, const QString &) {
        ++asked;
        return true;
    });
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("omega"));
    connect(&w.queue, &DownloadQueue::taskCompleted, &w.actions, &GameActions::completeDownload);
    QSignalSpy finished(&w.actions, &GameActions::installFinished);
    QVERIFY(w.actions.startDownload(game, caseDir + QStringLiteral("/dl")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(asked, 1);
    // By now the folder holds the game's files as well as the user's. The second installation must
    // not end up taking the user's files for the game's, which the checks after the uninstall
    // would show.
    QCOMPARE(w.actions.reinstall(game), GameActions::ReinstallResult::Started);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/data/level.dat")));

    // A folder of the game's that became a link since leads elsewhere:
    // nothing is deleted through it.
    const QString outside = caseDir + QStringLiteral("/outside");
    // Has the same name as the game's script, so the game's path bin/omega.sh leads to this file
    // once bin is a link.
    QVERIFY(writeFile(outside + QStringLiteral("/omega.sh"), "someone else's"));
    // The real folder has to go first, because a link cannot be created under a name that is in
    // use.
    QVERIFY(QDir(folder + QStringLiteral("/bin")).removeRecursively());
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/bin")));

    QCOMPARE(w.actions.installationOf(game).folder, folder);
    QSignalSpy uninstalled(&w.actions, &GameActions::uninstallFinished);
    QVERIFY(w.actions.uninstall(game, false));
    QTRY_COMPARE_WITH_TIMEOUT(uninstalled.size(), 1, 20000);
    const auto result = uninstalled.first().at(1).value<FileRemoval::Result>();
    QVERIFY(result.failed.isEmpty());
    // At least level.dat with its 5000 bytes. The script no longer counts, since it was removed
    // above together with the bin folder.
    QVERIFY(result.bytes >= 5000);

    QCOMPARE(readFile(folder + QStringLiteral("/notes.txt")), QByteArray("mine"));
    QCOMPARE(readFile(folder + QStringLiteral("/data/mine.txt")), QByteArray("mine too"));
    // The game's file is gone while its neighbour mine.txt in the same folder is still there, so
    // the data folder was not removed as a whole.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/data/level.dat")));
    QCOMPARE(readFile(outside + QStringLiteral("/omega.sh")), QByteArray("someone else's"));
    // The file that the installation keeps in the folder has to go as well, or what remains would
    // still look like a place where the game is installed.
    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + GameFolder::markerName()));
    QCOMPARE(w.actions.stateOf(game).statusText, QStringLiteral("Not Installed"));
}

// One row puts a second library game below the folder, the other a finished download that belongs
// to no game in the library.
void GameActionsTest::uninstallNeverDeletesAnotherGameOrDownload_data()
{
    QTest::addColumn<bool>("otherGame");
    QTest::newRow("another game's folder inside") << true;
    QTest::newRow("another download inside") << false;
}

// The installation is set up by hand: the files are written first and the game's record is pointed
// at them, with no installer involved.
void GameActionsTest::uninstallNeverDeletesAnotherGameOrDownload()
{
    // A catalogue game installed into an empty folder of the catalogue's
    // choosing owns that folder; later another game or another download
    // went below it. Those are not this game's to delete.
    QFETCH(bool, otherGame);
    const QString folder = caseDir + QStringLiteral("/Psi");
    QVERIFY(writeFile(folder + QStringLiteral("/psi.sh"), "#!/bin/sh\n"));
    const QString inner = folder + QStringLiteral("/inner");
    QVERIFY(writeFile(inner + QStringLiteral("/keep.bin"), "keep"));
    // The download's row has to be in the database before the Workflow below loads its tasks; the
    // other game is added to the library directly once that exists.
    if (!otherGame)
        QVERIFY(TestDatabase::storeDownload(QStringLiteral("keep"), server.url(QStringLiteral("/keep.bin")).toString(),
                                            inner + QStringLiteral("/keep.bin"), DownloadTask::Completed, 4));
    QJsonObject entry = gameEntry(QStringLiteral("psi"), server.url(QStringLiteral("/psi.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("psi.sh"));

    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("psi"));
    game->filePath = folder;
    game->launchExe = QStringLiteral("psi.sh");
    // Makes sure that the game counts as installed, so that a refusal cannot be down to there
    // being no installation.
    QVERIFY(GameState::isInstalled(*game));
    if (otherGame) {
        auto *other = new GameInfo(&w.library);
        other->id = QStringLiteral("psi-other");
        other->name = QStringLiteral("Other");
        other->installType = QStringLiteral("archive");
        other->filePath = inner;
        w.library.addGame(other);
    } else {
        w.queue.loadTasks();
        QVERIFY(w.queue.findTask(QStringLiteral("keep")));
    }

    QCOMPARE(w.actions.installationOf(game).folder, QString());
    QVERIFY(!w.actions.uninstall(game, false));
    QCOMPARE(readFile(inner + QStringLiteral("/keep.bin")), QByteArray("keep"));
}

// Uses one game for both cases by changing its filePath. The program is recorded as the relative
// rho.sh, which exists in both folders, so the game counts as installed in the first without any
// other change.
void GameActionsTest::uninstallNeverDeletesAnOlderInstallationsFolderOutsideTheDownloads()
{
    // An older version put a game straight into the catalogue's absolute
    // folder, beside the user's files, and wrote no marker: nothing says
    // what there is the game's. Below the download folder the game's own
    // folder still goes whole.
    const QString documents = caseDir + QStringLiteral("/Documents");
    QVERIFY(writeFile(documents + QStringLiteral("/rho.sh"), "#!/bin/sh\n"));
    QVERIFY(writeFile(documents + QStringLiteral("/thesis.odt"), "years of work"));
    // Lies below the configured download folder, unlike Documents, and has no marker either: the
    // place alone decides between the two.
    const QString below = Config::instance()->downloadPath() + QStringLiteral("/Rho");
    QVERIFY(writeFile(below + QStringLiteral("/rho.sh"), "#!/bin/sh\n"));
    QJsonObject entry = gameEntry(QStringLiteral("rho"), server.url(QStringLiteral("/rho.zip")).toString());
    entry.insert(QStringLiteral("installType"), QStringLiteral("archive"));
    entry.insert(QStringLiteral("launchExe"), QStringLiteral("rho.sh"));

    Workflow w;
    QVERIFY(w.loadCatalogue(server, {entry}));
    GameInfo *game = w.adopt(QStringLiteral("rho"));
    game->filePath = documents;
    QVERIFY(GameState::isInstalled(*game));
    QCOMPARE(w.actions.installationOf(game).folder, QString());
    QVERIFY(!w.actions.uninstall(game, false));
    QCOMPARE(readFile(documents + QStringLiteral("/thesis.odt")), QByteArray("years of work"));

    game->filePath = below;
    QCOMPARE(w.actions.installationOf(game).folder, below);
    QSignalSpy uninstalled(&w.actions, &GameActions::uninstallFinished);
    QVERIFY(w.actions.uninstall(game, false));
    QTRY_COMPARE_WITH_TIMEOUT(uninstalled.size(), 1, 20000);
    // The folder itself is gone and not just emptied, in contrast to
    // uninstallKeepsFilesTheGameFoundInItsFolder(), where the user's files hold it in place.
    QVERIFY(!QFileInfo::exists(below));
}

// A download whose id is not in the catalogue. Finishing it changes nothing in the library;
// addToLibrary() has to be called for that, with the file to launch.
void GameActionsTest::plainDownloadJoinsTheLibraryOnlyWhenAsked()
{
    const QString file = caseDir + QStringLiteral("/dl/tool.AppImage");
    QVERIFY(writeFile(file, "tool"));
    Workflow w;
    DownloadTask task;
    task.id = QStringLiteral("plain-1");
    task.url = server.url(QStringLiteral("/tool.AppImage")).toString();
    task.fileName = QStringLiteral("tool.AppImage");
    task.gameName = QStringLiteral("Tool");
    task.savePath = QFileInfo(file).absolutePath();
    task.filePath = file;
    task.fileSize = 4;
    task.status = DownloadTask::Completed;
    QSignalSpy added(&w.library, &GameLibrary::gameAdded);
    w.actions.completeDownload(&task);
    QCOMPARE(added.size(), 0);
    QVERIFY(w.library.games().isEmpty());
    QVERIFY(!w.actions.inCatalogue(task.id));

    GameInfo *game = w.actions.addToLibrary(&task, file);
    QVERIFY(game);
    QCOMPARE(added.size(), 1);
    QCOMPARE(game->name, QStringLiteral("Tool"));
    QCOMPARE(game->launchExe, file);
    QCOMPARE(GameState::launchPath(*game), file);
    const GameState state = w.actions.stateOf(game);
    QCOMPARE(state.statusText, QStringLiteral("Installed"));
    // The menu offers no uninstall for such a game: the file came from a plain download and not
    // from an installation.
    QCOMPARE(state.menu, (Menu{Entry::OpenFolder, Entry::RemoveFromLibrary}));
    // Once is enough.
    QVERIFY(!w.actions.addToLibrary(&task, file));

    w.actions.removeFromLibrary(task.id);
    QVERIFY(w.library.games().isEmpty());
    // Removing the entry touches the library alone; the downloaded file stays on disk.
    QVERIFY(QFileInfo::exists(file));
}

// The @http placeholder stands for a good address on the test server. Its row has one bad part
// beside it and expects the same refusal as the rows with a bad main address.
void GameActionsTest::catalogueAddressesNotHttpRefused_data()
{
    QTest::addColumn<QString>("downloadUrl");
    QTest::addColumn<QString>("partUrl");

    QTest::newRow("file: address") << "file:///etc/passwd" << "";
    QTest::newRow("data: address") << "data:application/zip;base64,UEsFBg==" << "";
    QTest::newRow("FILE: in capitals") << "FILE:///etc/passwd" << "";
    QTest::newRow("file: part") << "@http" << "file:///etc/passwd";
}

// Addresses that name no server are neither offered from the catalogue nor
// downloaded from a record that still carries one.
void GameActionsTest::catalogueAddressesNotHttpRefused()
{
    QFETCH(QString, downloadUrl);
    QFETCH(QString, partUrl);

    const QString http = server.url(QStringLiteral("/rho.zip")).toString();
    if (downloadUrl == QLatin1String("@http"))
        downloadUrl = http;
    QJsonObject entry = gameEntry(QStringLiteral("rho"), downloadUrl);
    if (!partUrl.isEmpty())
        entry.insert(QStringLiteral("partUrls"), QJsonArray{http + QStringLiteral(".001"), partUrl});
    Workflow w;
    Config::instance()->setMaxConcurrent(0);
    QVERIFY(w.loadCatalogue(server, {entry}));
    const GameInfo *listed = w.manifest.game(QStringLiteral("rho"));
    QVERIFY(listed);
    // The entry stays in the catalogue but loses its addresses. In the row with the bad part the
    // main address is fine and is dropped too, along with the good first part: one bad address
    // spoils the set.
    QVERIFY(listed->downloadUrl.isEmpty());
    QVERIFY(listed->partUrls.isEmpty());
    GameInfo *game = w.adopt(QStringLiteral("rho"));
    QVERIFY(!w.actions.startDownload(game, caseDir));

    // A record from before, with the address still in it.
    game->downloadUrl = downloadUrl;
    if (!partUrl.isEmpty())
        game->partUrls = QStringList{http + QStringLiteral(".001"), partUrl};
    QVERIFY(!w.actions.startDownload(game, caseDir));
    // A refused start must leave no task behind. With zero concurrent downloads allowed, one that
    // slipped in would still be sitting here.
    QVERIFY(w.queue.tasks().isEmpty());
}

// Placeholders in percent signs are replaced by the test, since folder, marker and the path of
// touch are known just at run time.
void GameActionsTest::launchStaysInsideTheGamesFolder_data()
{
    QTest::addColumn<QString>("launchExe");
    QTest::addColumn<QString>("launchArgs");
    // A null array marks a refused start. An empty array that is not null means that the program
    // ran and saw no arguments, and the test tells the two apart with isNull().
    QTest::addColumn<QByteArray>("arguments"); // as the program saw them; empty: refused

    // Both kinds of quotes group words and are stripped: the script sees three arguments, single
    // q, two words and plain, and writes a | after each.
    QTest::newRow("program in the folder") << "bin/run.sh" << "'single q' \"two words\" plain" << QByteArray("single q|two words|plain|");
    QTest::newRow("absolute path into the folder") << "%FOLDER%/bin/run.sh" << "" << QByteArray("");
    QTest::newRow("absolute program elsewhere") << "%TOUCH%" << "%MARKER%" << QByteArray();
    // From caseDir/sigma this leads to caseDir/outside.sh, which exists and may be executed, so
    // the refusal is about the place and not about a missing file.
    QTest::newRow("climbing out") << "../outside.sh" << "" << QByteArray();
}

// An installed game starts only a program of its own folder, with its
// arguments quoted as on the platform's command line.
void GameActionsTest::launchStaysInsideTheGamesFolder()
{
    QFETCH(QString, launchExe);
    QFETCH(QString, launchArgs);
    QFETCH(QByteArray, arguments);

    const QString folder = caseDir + QStringLiteral("/sigma");
    const QString marker = caseDir + QStringLiteral("/sigma ran");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/bin")));
    // The redirection applies to the whole loop, so the marker is created even without arguments
    // and then stays empty. The path is quoted because "sigma ran" contains a space.
    const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > '" + marker.toUtf8() + "'\n";
    QVERIFY(writeFile(folder + QStringLiteral("/bin/run.sh"), script));
    QVERIFY(writeFile(caseDir + QStringLiteral("/outside.sh"), script));
    // A freshly written file is not executable, and without this bit the start would fail for a
    // reason that the test is not about.
    for (const QString &path : {folder + QStringLiteral("/bin/run.sh"), caseDir + QStringLiteral("/outside.sh")})
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
    launchExe.replace(QLatin1String("%FOLDER%"), folder)
        .replace(QLatin1String("%TOUCH%"), TestFiles::findProgram(QStringLiteral("touch")));
    // The quotes keep the marker's path, with its space, a single argument for touch.
    launchArgs.replace(QLatin1String("%MARKER%"), QStringLiteral("'%1'").arg(marker));

    Workflow w;
    GameInfo *game = new GameInfo(&w.library);
    game->id = QStringLiteral("sigma");
    game->name = QStringLiteral("Sigma");
    // Makes it an installed game. The same touch program is accepted in launchFailureIsReported(),
    // where the type is not set.
    game->installType = QStringLiteral("archive");
    game->filePath = folder;
    game->launchExe = launchExe;
    game->launchArgs = launchArgs;
    w.library.addGame(game);
    QSignalSpy launchFailed(&w.actions, &GameActions::launchFailed);

    w.actions.launch(game);
    // The refusal comes through the signal before launch() returns. A null check is needed, as
    // isEmpty() would also send the row without arguments down this branch.
    if (arguments.isNull()) {
        QCOMPARE(launchFailed.size(), 1);
        QVERIFY2(launchFailed.first().at(1).toString().startsWith(QStringLiteral("The game's program lies outside its folder")),
                 qPrintable(launchFailed.first().at(1).toString()));
        // A program started by mistake would need a moment to write its marker, so checking at
        // once could miss it.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(marker));
        return;
    }
    QCOMPARE(launchFailed.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
    // The shell creates the file before the loop has written to it, so finding the marker is not
    // enough: the content is compared again until it matches.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(marker), arguments, 5000);
}

// Supplies the program's entry point. The class with Q_OBJECT is defined in this source file and
// not in a header, so moc's output for it is included at the end.
ORVANE_TEST_MAIN(GameActionsTest)
#include "tst_gameactions.moc"
