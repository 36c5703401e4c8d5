/*
 * Checks what a single CatalogueSync::apply() does to a library and a download queue that already
 * hold entries. The test saves a paused download to the database, loads it into the queue, adds
 * two games to the library and fetches a catalogue from a local test server. Only then does it
 * apply the catalogue and compare the library's order, the entries' fields, the task and the
 * partial file. The order matters: the tasks must be loaded and the manifest fetched before
 * apply(), which works on what both hold at that moment.
 */
#include "testdatabase.h"
#include "testprofile.h"
#include "testserver.h"

#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/cataloguesync.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

class CatalogueSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogueReachesTheLibraryAndTheTasks();

private:
    // Only /games.json gets a route; the addresses of the archives are compared as text.
    TestServer server;
};

void CatalogueSyncTest::initTestCase()
{
    QVERIFY(server.start());
    // A fresh folder gives the run a database of its own.
    QVERIFY(Database::instance()->open(TestProfile::freshDir(QStringLiteral("db")) + QStringLiteral("/orvane.db")));
    TestDatabase::clearLibraryAndQueue();
}

// One apply: catalogue games join the library in the catalogue's order or
// refresh their entries there, the user's own entries and files stay, and a
// stopped task of a game whose address moved is pointed at the new one.
void CatalogueSyncTest::catalogueReachesTheLibraryAndTheTasks()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("downloads"));
    const QString oldUrl = server.url(QStringLiteral("/alpha-1.zip")).toString();
    const QString newUrl = server.url(QStringLiteral("/alpha-2.zip")).toString();
    // 64 characters, the length of a SHA-256 digest in hex.
    const QString newDigest = QStringLiteral("ab").repeated(32);

    // What an earlier run left: a paused download of alpha's old file.
    {
        DownloadTask stored;
        stored.id = QStringLiteral("alpha");
        stored.url = oldUrl;
        stored.fileName = QStringLiteral("alpha.zip");
        stored.savePath = dir;
        stored.filePath = dir + QStringLiteral("/alpha.zip");
        stored.fileSize = 1000;
        stored.downloadedBytes = 400;
        stored.status = DownloadTask::Paused;
        // Saved through the database and not the queue, so that loadTasks() finds it the way a new
        // start of the program would.
        QVERIFY(Database::instance()->saveDownloads({&stored}));
    }
    GameManifest manifest;
    GameLibrary library(*Database::instance());
    DownloadQueue queue(*Database::instance());
    // Declared after the three objects it points to, so it is destroyed before them.
    CatalogueSync sync(&manifest, &library, &queue);
    queue.loadTasks();
    DownloadTask *task = queue.findTask(QStringLiteral("alpha"));
    QVERIFY(task);
    QVERIFY(QDir().mkpath(dir));
    // The partial file is given the 400 bytes that the stored task claims to have.
    QFile partial(task->tempFilePath());
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write(QByteArray(400, 'a'));
    partial.close();

    // The pointer is used again after apply(), so the checks also show that the existing entry is
    // refreshed in place and not replaced.
    auto *alpha = new GameInfo(&library);
    alpha->id = QStringLiteral("alpha");
    alpha->name = QStringLiteral("Alpha (old name)");
    alpha->downloadUrl = oldUrl;
    alpha->fileHash = QStringLiteral("cd").repeated(32);
    alpha->filePath = dir + QStringLiteral("/Alpha");
    library.addGame(alpha);
    // Not in the catalogue and without a download address. Its name would come first in
    // alphabetical order, yet it is expected last.
    auto *own = new GameInfo(&library);
    own->id = QStringLiteral("own");
    own->name = QStringLiteral("Aardvark, my own");
    own->launchExe = dir + QStringLiteral("/own.sh");
    library.addGame(own);

    // Beta comes before alpha, so the expected order can only come from the catalogue, not from
    // names or from the order of adding.
    const QJsonArray games{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("beta")},
                    {QStringLiteral("name"), QStringLiteral("Beta")},
                    {QStringLiteral("downloadUrl"), server.url(QStringLiteral("/beta.zip")).toString()}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("alpha")},
                    {QStringLiteral("name"), QStringLiteral("Alpha")},
                    {QStringLiteral("downloadUrl"), newUrl},
                    {QStringLiteral("fileSize"), 2000},
                    {QStringLiteral("fileHash"), newDigest}}};
    server.setRoute(QStringLiteral("/games.json"),
                    TestServer::Route::bytes(QJsonDocument(QJsonObject{{QStringLiteral("games"), games}}).toJson()));
    // Created before the fetch, so the signal cannot be missed.
    QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
    manifest.fetch(server.url(QStringLiteral("/games.json")).toString());
    QVERIFY(loaded.wait(10000));

    // Created after the two addGame() calls, so only signals caused by apply() are counted.
    QSignalSpy added(&library, &GameLibrary::gamesAdded);
    QSignalSpy applied(&sync, &CatalogueSync::applied);
    sync.apply();
    // No event loop runs in between, so the signal must be emitted before apply() returns.
    QCOMPARE(applied.size(), 1);
    // One announcement, for beta; alpha was there already and is only refreshed.
    QCOMPARE(added.size(), 1);

    QStringList order;
    for (const GameInfo *game : library.games())
        order.append(game->id);
    QCOMPARE(order, (QStringList{QStringLiteral("beta"), QStringLiteral("alpha"), QStringLiteral("own")}));
    const GameInfo *beta = library.game(QStringLiteral("beta"));
    QVERIFY(beta);
    QVERIFY(beta->addedAt.isValid());
    // The catalogue's fields and digest, the user's folder.
    QCOMPARE(alpha->name, QStringLiteral("Alpha"));
    QCOMPARE(alpha->downloadUrl, newUrl);
    QCOMPARE(alpha->fileHash, newDigest);
    QCOMPARE(alpha->filePath, dir + QStringLiteral("/Alpha"));
    QCOMPARE(own->name, QStringLiteral("Aardvark, my own"));
    QCOMPARE(own->launchExe, dir + QStringLiteral("/own.sh"));

    // The paused task now fetches the file the catalogue lists; the bytes of
    // the old one are gone.
    QCOMPARE(task->url, newUrl);
    QCOMPARE(task->fileSize, qint64(2000));
    QCOMPARE(task->fileHash, newDigest);
    // Count and partial file have to go together: resuming at byte 400 would join the start of the
    // old archive to the rest of the new one.
    QCOMPARE(task->downloadedBytes, qint64(0));
    QVERIFY(!QFile::exists(task->tempFilePath()));
}

ORVANE_TEST_MAIN(CatalogueSyncTest)

#include "tst_cataloguesync.moc"
