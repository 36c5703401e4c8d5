/*
 * Drives a whole session against a local HTTP server, from loading a catalogue to running the
 * installed game, and checks the outcome in signals, in memory and in the database. Each data row
 * starts with an emptied library and queue, its own folder and a server without routes.
 * publishGame then puts a zip and a catalogue on that server and points the shared Config at it,
 * which has to happen before the session starts. The game is a shell script that writes a marker
 * file, so the file's appearance proves that a process ran.
 */
#include "testdatabase.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameactions.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "install/installmanager.h"
#include "session/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using TestFiles::readFile;
using TestFiles::writeFile;

class SessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void catalogueGameGoesFromPlayToItsStart_data();
    void catalogueGameGoesFromPlayToItsStart();

private:
    // Serves a catalogue of one archive game whose program writes its
    // arguments, one a line, to `marker`.
    QJsonObject publishGame(const QString &marker, bool withProgram);

    // Started once in initTestCase and shared by the rows; init clears its routes so that no row
    // is served the previous row's archive.
    TestServer server;
    QString caseDir;
};

void SessionTest::initTestCase()
{
    if (TestFiles::findProgram(QStringLiteral("zip")).isEmpty())
        QSKIP("zip is not installed");
    QVERIFY(server.start());
}

void SessionTest::init()
{
    TestDatabase::clearLibraryAndQueue();
    // The rows share one function name, so the tag has to tell their folders apart. Its hash in
    // hex keeps the spaces of a tag like "installs and starts" out of the path; without a data row
    // the tag is null and adds nothing.
    const QByteArray tag = QTest::currentDataTag() ? QByteArray::number(qHash(QByteArray(QTest::currentDataTag())), 16)
                                                   : QByteArray();
    caseDir = TestProfile::freshDir(QString::fromLatin1(QByteArray(QTest::currentTestFunction()) + tag));
    server.clearRoutes();
    Config *config = Config::instance();
    config->setDownloadPath(caseDir + QStringLiteral("/Downloads"));
    config->setMaxConnections(4);
    config->setMaxConcurrent(3);
}

// Needs the caseDir that init sets. Returns the catalogue entry, or an empty object once a file
// cannot be written or packed, which the caller checks with isEmpty().
QJsonObject SessionTest::publishGame(const QString &marker, bool withProgram)
{
    const QString content = caseDir + QStringLiteral("/content");
    const QString program = content + QStringLiteral("/bin/run.sh");
    // The script writes a .part file and renames it, so the marker is never seen half written and
    // can be read as soon as it exists. The single quotes are needed for the space in "comet
    // started"; the path must not contain a single quote itself.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.toUtf8() + ".part'\nmv '"
                              + marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\n";
    // Without the program the same script goes into bin/readme.txt, so the archive still has its
    // bin folder and lacks just the launch file.
    if (!writeFile(withProgram ? program : content + QStringLiteral("/bin/readme.txt"), script)
        || !QFile::setPermissions(withProgram ? program : content + QStringLiteral("/bin/readme.txt"),
                                  QFile::permissions(program) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner)
        || !writeFile(content + QStringLiteral("/data/level.dat"), QByteArray(200000, 'L')))
        return {};
    const QString zipPath = caseDir + QStringLiteral("/served/comet.zip");
    if (!TestFiles::zipFolder(content, zipPath))
        return {};
    // Size and hash come from the very bytes that are served, so a mismatch cannot be what makes
    // the second row fail.
    const QByteArray zip = readFile(zipPath);
    server.setRoute(QStringLiteral("/comet.zip"), TestServer::Route::bytes(zip));

    // The quotes in launchArgs keep Ada Lumen together: the program should receive three
    // arguments, --level, 3 and Ada Lumen, which the marker shows as three lines.
    const QJsonObject game{{QStringLiteral("id"), QStringLiteral("comet")},
                           {QStringLiteral("name"), QStringLiteral("Comet Run")},
                           {QStringLiteral("downloadUrl"), server.url(QStringLiteral("/comet.zip")).toString()},
                           {QStringLiteral("fileSize"), zip.size()},
                           {QStringLiteral("fileHash"), QString::fromLatin1(TestFiles::sha256(zip))},
                           {QStringLiteral("installType"), QStringLiteral("archive")},
                           {QStringLiteral("installDir"), QStringLiteral("Comet")},
                           {QStringLiteral("launchExe"), QStringLiteral("bin/run.sh")},
                           {QStringLiteral("launchArgs"), QStringLiteral("--level 3 \"Ada Lumen\"")}};
    const QJsonObject root{{QStringLiteral("games"), QJsonArray{game}}};
    server.setRoute(QStringLiteral("/games.json"), TestServer::Route::bytes(QJsonDocument(root).toJson()));
    Config::instance()->setManifestApiUrl(server.url(QStringLiteral("/games.json")).toString());
    return game;
}

void SessionTest::catalogueGameGoesFromPlayToItsStart_data()
{
    QTest::addColumn<bool>("withProgram");
    QTest::newRow("installs and starts") << true;
    // The archive lacks its launch program: the installation fails, and
    // nothing is started or recorded as installed.
    QTest::newRow("archive without its program") << false;
}

// No window and no widget: the session alone takes the catalogue's game
// through PLAY, the download, the installation and the first start, and
// records it in the library.
void SessionTest::catalogueGameGoesFromPlayToItsStart()
{
    QFETCH(bool, withProgram);
    const QString marker = caseDir + QStringLiteral("/comet started");
    QVERIFY(!publishGame(marker, withProgram).isEmpty());

    Session session;
    // Connected before start(), so that an early signal is not missed.
    QSignalSpy loaded(session.catalogue(), &GameManifest::manifestLoaded);
    session.start();
    QVERIFY(session.isStarted());
    QVERIFY(loaded.wait(10000));
    // The catalogue's game joined the library without anyone asking.
    GameInfo *game = session.library()->game(QStringLiteral("comet"));
    QVERIFY(game);
    QVERIFY(game->filePath.isEmpty());

    QSignalSpy finished(session.actions(), &GameActions::installFinished);
    QSignalSpy failed(session.actions(), &GameActions::installFailed);
    QSignalSpy launchFailed(session.actions(), &GameActions::launchFailed);
    QCOMPARE(session.actions()->play(game), GameActions::PlayOutcome::AskFolder);
    const QString folder = caseDir + QStringLiteral("/Games");
    QVERIFY(session.actions()->startDownload(game, folder));
    // Either outcome ends the wait, so a wrong one shows up in the checks below instead of as a 30
    // second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() > 0, 30000);

    DownloadTask *task = session.queue()->findTask(QStringLiteral("comet"));
    QVERIFY(task);
    const QString program = folder + QStringLiteral("/Comet/bin/run.sh");
    if (!withProgram) {
        QCOMPARE(finished.size(), 0);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QCOMPARE(task->errorMessage, failed.first().at(1).toString());
        QVERIFY(!task->errorMessage.isEmpty());
        game = session.library()->game(QStringLiteral("comet"));
        QVERIFY(game);
        // Only a completion date together with the installed program's full path would mean the
        // game was recorded as installed, so one of them lacking is enough.
        QVERIFY(!game->completedAt.isValid() || game->launchExe != program);
        QVERIFY(!game->lastPlayedAt.isValid());
        QCOMPARE(session.actions()->stateOf(game).statusText, QStringLiteral("Install Failed"));
        // The marker's absence says little right after the failure, so a stray start gets half a
        // second to write it.
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(launchFailed.size(), 0);
        return;
    }

    QCOMPARE(failed.size(), 0);
    QCOMPARE(task->status, int(DownloadTask::Completed));
    // The installed program was started once by itself, with its arguments.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
    QCOMPARE(readFile(marker), QByteArray("--level\n3\nAda Lumen\n"));
    QCOMPARE(launchFailed.size(), 0);

    game = session.library()->game(QStringLiteral("comet"));
    QVERIFY(game);
    QCOMPARE(game->launchExe, program);
    QVERIFY(game->completedAt.isValid());
    QVERIFY(game->lastPlayedAt.isValid());
    QCOMPARE(session.actions()->stateOf(game).statusText, QStringLiteral("Installed"));

    // The stored row is what the next start reads.
    bool stored = false;
    const QList<GameInfo *> rows = Database::instance()->loadGames();
    for (const GameInfo *row : rows)
        stored |= row->id == QLatin1String("comet") && row->launchExe == program && row->lastPlayedAt.isValid();
    // The loaded rows belong to this function. They are freed before the QVERIFY, which returns on
    // failure and would leak them.
    qDeleteAll(rows);
    QVERIFY(stored);

    // PLAY now starts the same program through the same path.
    QVERIFY(QFile::remove(marker));
    // With the old marker removed, a new one proves a second start. The same call gave AskFolder
    // before the installation.
    QCOMPARE(session.actions()->play(game), GameActions::PlayOutcome::Done);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
    QCOMPARE(launchFailed.size(), 0);
}

ORVANE_TEST_MAIN(SessionTest)

#include "tst_session.moc"
