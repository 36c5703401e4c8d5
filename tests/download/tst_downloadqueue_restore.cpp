// The queue across restarts: restoring from the database, resuming from the
// meta file after the program's objects were torn down mid-download, and
// refreshing game tasks from the catalogue.

#include "base/config.h"
#include "data/database.h"
#include "download/downloadengine.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "games/gametaskbuilder.h"
#include "queuetesthelpers.h"
#include "testprofile.h"
#include "testserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// 4 MiB. restartResumesFromMetaFile compares offsets worked out with this value against the ranges
// the server receives, so it has to agree with the distance the engine goes back after an unclean
// stop.
constexpr qint64 kRollBack = 4 << 20;

using QueueTest::caseDir;
using QueueTest::isActive;

// Rows as loadDownloads returns them: id → (url, status).
struct StoredRow {
    // A default-built row has an empty id and status -1. storedRow() returns such a row for an
    // unknown id, so a missing row shows up as a failed comparison instead of an indeterminate
    // int.
    QString id;
    QString url;
    int status = -1;
    QString fileHash;
};

// Goes through Database::loadDownloads() instead of its own SQL, so the tests see the rows as a
// restoring queue would, in the same order. The result holds plain values and stays usable after
// the tasks are gone.
QList<StoredRow> storedRows()
{
    QList<StoredRow> rows;
    const QList<DownloadTask *> stored = Database::instance()->loadDownloads();
    for (DownloadTask *task : stored)
        rows.append({task->id, task->url, task->status, task->fileHash});
    // The loaded tasks belong to the caller. Their fields have been copied into rows by now, so
    // they can be deleted here.
    qDeleteAll(stored);
    return rows;
}

// Marks every stored row, so a later look shows which rows were written again.
void markAllRows()
{
    // QSqlDatabase::database() is the default connection, so this works only while Database is
    // open on it. The mark goes into cover_path because a save writes the task's own cover path
    // over it: a row that is still marked was not written since.
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("UPDATE downloads SET cover_path = 'marked'")));
}

// Row ids in stored order, each with whether it still carries the mark.
QList<QPair<QString, bool>> markedRows()
{
    // A failed query yields an empty list, which cannot equal the non-empty lists the tests
    // expect.
    QList<QPair<QString, bool>> rows;
    QSqlQuery query(QSqlDatabase::database());
    // rowid shows whether a row was updated in place. An update keeps it, while deleting and
    // inserting the row again would give it a new one and move it to the end of this list.
    if (!query.exec(QStringLiteral("SELECT id, cover_path FROM downloads ORDER BY rowid")))
        return rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString() == QLatin1String("marked")});
    return rows;
}

// Reads the whole table on every call, so the answer is the state at that moment and not a cached
// one. An unknown id gives the default row with status -1.
StoredRow storedRow(const QString &id)
{
    for (const StoredRow &row : storedRows()) {
        if (row.id == id)
            return row;
    }
    return {};
}

// Replaces whatever the file held, and the directory must already exist. A short write and the -1
// of a failed write both differ from data.size() and so return false.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(data) == data.size();
}

// toHex() gives lower-case digits. The restart and catalogue tests put this text into the
// catalogue, and from there or directly it becomes the digest the finished download is checked
// against.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Where each unfinished chunk of a meta file resumes, after the roll-back
// that guards against bytes counted but not yet on disk.
QSet<qint64> resumeOffsets(const QString &metaPath)
{
    // The set is empty when the file cannot be opened, when it is not valid JSON and when every
    // chunk is completed. A caller that needs real offsets has to check for that first.
    QSet<qint64> offsets;
    QFile file(metaPath);
    if (!file.open(QIODevice::ReadOnly))
        return offsets;
    const QJsonObject meta = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray chunks = meta.value(QLatin1String("chunks")).toArray();
    // A clean stop (drained and flushed to disk) resumes exactly; any other
    // checkpoint rolls each range back.
    const bool clean = meta.value(QLatin1String("clean")).toBool(false);
    for (const QJsonValue &value : chunks) {
        const QJsonObject chunk = value.toObject();
        if (chunk.value(QLatin1String("completed")).toBool())
            continue;
        // Read through QVariant as a 64-bit number, because byte positions in a large file do not
        // fit the int that toInt() would give.
        const qint64 start = chunk.value(QLatin1String("startByte")).toVariant().toLongLong();
        const qint64 done = chunk.value(QLatin1String("downloadedBytes")).toVariant().toLongLong();
        // With startByte at 8 MiB and 6 MiB done, a clean file resumes at 14 MiB and any other at
        // 10 MiB. With 3 MiB done and no clean mark, qMin limits the step back to 3 MiB, so the
        // offset is 8 MiB and does not slip into the chunk before.
        offsets.insert(start + done - (clean ? 0 : qMin(done, kRollBack)));
    }
    return offsets;
}

// Reads the first number of a Range header: "bytes=1048576-2097151" gives 1048576. A missing
// header, another unit or a suffix range such as "bytes=-500" gives -1, which lies below every
// real offset and therefore stands out when the smallest start is looked up.
qint64 rangeStart(const QByteArray &range)
{
    if (!range.startsWith("bytes="))
        return -1;
    bool ok = false;
    const qint64 start = range.mid(6).split('-').value(0).toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

// Each test stores rows or fills a queue, then builds a DownloadQueue on the same database and
// compares tasks, rows, files and the requests the server saw. The server, the Database singleton
// and Config are shared by all tests, so init() puts them back to a known state, while queues,
// catalogues and directories are local to a test. A catalogue used for source lookup is declared
// before its queue, so it is destroyed after it.
class DownloadQueueRestoreTest : public QObject
{
    Q_OBJECT

private:
    // The returned task needs an owner: the tests either pass it to addTask() or hold it in a
    // unique_ptr when it only serves to write a row.
    DownloadTask *makeTask(const QString &path, const QString &dir, const QString &fileName = QString())
    {
        return QueueTest::makeTask(server, path, dir, fileName);
    }

    // Serves a one-game catalogue and loads it into manifest.
    bool loadCatalogue(GameManifest &manifest, const QString &gameId, const QString &downloadUrl,
                       qint64 fileSize, const QString &fileHash)
    {
        // A second call replaces the "/catalogue" route and fetches again into the same manifest.
        // refreshLeavesRunningTaskAlone uses this to change a game's address while it downloads.
        QJsonObject game;
        game.insert(QStringLiteral("id"), gameId);
        game.insert(QStringLiteral("name"), QStringLiteral("Test Game"));
        game.insert(QStringLiteral("downloadUrl"), downloadUrl);
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above the
        // sizes used here.
        game.insert(QStringLiteral("fileSize"), double(fileSize));
        game.insert(QStringLiteral("fileHash"), fileHash);
        QJsonObject doc;
        doc.insert(QStringLiteral("games"), QJsonArray{game});
        server.setRoute(QStringLiteral("/catalogue"),
                        TestServer::Route::bytes(QJsonDocument(doc).toJson(QJsonDocument::Compact)));
        // The spy has to exist before fetch(), or a signal sent early would go uncounted.
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        manifest.fetch(server.url(QStringLiteral("/catalogue")).toString());
        // Fails after 10 s without the signal, and also when the catalogue loaded but does not
        // contain the game, so callers can rely on the entry being there.
        return loaded.wait(10000) && manifest.game(gameId);
    }

    TestServer server;

private slots:
    // Runs once, before the first init(), which already reads the downloads table and so needs the
    // open database. Registering the pointer type lets QSignalSpy record signal arguments of that
    // type.
    void initTestCase()
    {
        qRegisterMetaType<DownloadTask *>();
        QVERIFY(server.start());
        QVERIFY(Database::instance()->open());
    }

    // Runs before every test function and again before every data row. The database outlives the
    // single tests, so rows left by the previous one would otherwise be restored into the next
    // queue.
    void init()
    {
        server.clearRoutes();
        server.clearRequests();
        server.resetCounters();
        // storedRows() returns a copy, so removing rows while looping over it does not disturb the
        // loop.
        for (const StoredRow &row : storedRows())
            Database::instance()->removeDownload(row.id);
        // Some tests set the limit to 0 to keep tasks from starting, and the setting would carry
        // over to the next test without this.
        Config::instance()->setMaxConcurrent(3);
    }

    // States that need a running engine cannot survive a restart, so Connecting and Downloading
    // come back as Paused and wait for the user. Queued, Paused, Completed, Failed and Installing
    // come back unchanged.
    void storedStatusIsRestored_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("restored");
        QTest::newRow("queued") << int(DownloadTask::Queued) << int(DownloadTask::Queued);
        QTest::newRow("connecting") << int(DownloadTask::Connecting) << int(DownloadTask::Paused);
        QTest::newRow("downloading") << int(DownloadTask::Downloading) << int(DownloadTask::Paused);
        QTest::newRow("paused") << int(DownloadTask::Paused) << int(DownloadTask::Paused);
        QTest::newRow("completed") << int(DownloadTask::Completed) << int(DownloadTask::Completed);
        QTest::newRow("failed") << int(DownloadTask::Failed) << int(DownloadTask::Failed);
        // Verification did not finish: the file was never renamed.
        QTest::newRow("merging") << int(DownloadTask::Merging) << int(DownloadTask::Failed);
        QTest::newRow("installing") << int(DownloadTask::Installing) << int(DownloadTask::Installing);
    }

    void storedStatusIsRestored()
    {
        QFETCH(int, stored);
        QFETCH(int, restored);
        const QString dir = caseDir();
        server.setRoute(QStringLiteral("/rules/file.bin"), TestServer::Route::generated(1 << 20));
        QString id;
        {
            // The task dies at the end of this block, so whatever the queue restores below can
            // only come from the database row.
            std::unique_ptr<DownloadTask> task(makeTask(QStringLiteral("/rules/file.bin"), dir));
            task->status = DownloadTask::Status(stored);
            task->fileSize = 1 << 20;
            // Set for every status, also those that are no failure, to show that restoring keeps
            // the text even where the status is changed.
            task->errorMessage = QStringLiteral("磁盘已满");
            id = task->id;
            QVERIFY(Database::instance()->saveDownload(task.get()));
        }

        DownloadQueue queue(*Database::instance());
        QSignalSpy added(&queue, &DownloadQueue::taskAdded);
        QSignalSpy changed(&queue, &DownloadQueue::queueChanged);
        // The spies are connected before this call. One row must give one taskAdded and a single
        // queueChanged.
        queue.loadTasks();
        QCOMPARE(added.count(), 1);
        QCOMPARE(changed.count(), 1);
        DownloadTask *task = queue.findTask(id);
        QVERIFY(task);
        QCOMPARE(task->status, restored);
        QCOMPARE(task->errorMessage, QStringLiteral("磁盘已满"));
        // A finished download reads as whole although byte counts are not stored.
        if (restored == int(DownloadTask::Completed) || restored == int(DownloadTask::Installing))
            QCOMPARE(task->downloadedBytes, qint64(1 << 20));

        // Restoring starts nothing, not even a stored Queued task.
        QTest::qWait(300);
        QCOMPARE(task->status, restored);
        QCOMPARE(queue.activeCount(), 0);
        // No request at all, so restoring has not probed the address either.
        QCOMPARE(server.requestCount(), 0);
    }

    // The counterpart to storedStatusIsRestored: a restored Queued task stays idle until something
    // runs the queue, and then it is started along with the new one.
    void storedQueuedTaskWaitsForNextRun()
    {
        const QString dir = caseDir();
        const qint64 size = 200000;
        server.setRoute(QStringLiteral("/wait/stored.bin"), TestServer::Route::generated(size));
        server.setRoute(QStringLiteral("/wait/new.bin"), TestServer::Route::generated(size));
        {
            std::unique_ptr<DownloadTask> task(makeTask(QStringLiteral("/wait/stored.bin"), dir));
            QVERIFY(Database::instance()->saveDownload(task.get()));
        }
        DownloadQueue queue(*Database::instance());
        queue.loadTasks();
        QCOMPARE(queue.tasks().size(), 1);
        DownloadTask *stored = queue.tasks().first();
        QCOMPARE(stored->status, int(DownloadTask::Queued));

        // Adding any task runs the queue, and the restored one comes first.
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        queue.addTask(makeTask(QStringLiteral("/wait/new.bin"), dir));
        // Checked before the event loop runs again, so the stored task must have been started
        // inside addTask() itself. With a limit of 3 both tasks fit at once, and two completions
        // are expected.
        QVERIFY(isActive(stored));
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 15000);
        QVERIFY(TestServer::verifyGeneratedFile(stored->filePath, size));
    }

    // The address alone decides what counts as a duplicate. Rows 0, 2 and 3 share "/dup/a.bin" but
    // have different ids, file names and states; rows 0 and 1 must remain.
    void duplicateUrlsAreDropped()
    {
        const QString dir = caseDir();
        QStringList ids;
        // Same address three times (under different names), one other.
        const QList<QPair<QString, int>> rows = {
            {QStringLiteral("/dup/a.bin"), int(DownloadTask::Paused)},
            {QStringLiteral("/dup/b.bin"), int(DownloadTask::Completed)},
            {QStringLiteral("/dup/a.bin"), int(DownloadTask::Downloading)},
            {QStringLiteral("/dup/a.bin"), int(DownloadTask::Failed)},
        };
        int n = 0;
        // The counter gives copy0.bin to copy3.bin, so the rows cannot be matched by file name.
        for (const auto &row : rows) {
            std::unique_ptr<DownloadTask> task(
                makeTask(row.first, dir, QStringLiteral("copy%1.bin").arg(n++)));
            task->status = DownloadTask::Status(row.second);
            ids << task->id;
            QVERIFY(Database::instance()->saveDownload(task.get()));
        }

        DownloadQueue queue(*Database::instance());
        QSignalSpy added(&queue, &DownloadQueue::taskAdded);
        QSignalSpy changed(&queue, &DownloadQueue::queueChanged);
        queue.loadTasks();

        QCOMPARE(added.count(), 2);
        QCOMPARE(changed.count(), 1);
        const QList<DownloadTask *> tasks = queue.tasks();
        QCOMPARE(tasks.size(), 2);
        // The first row written wins, with its own state.
        QCOMPARE(tasks[0]->id, ids[0]);
        QCOMPARE(tasks[0]->status, int(DownloadTask::Paused));
        QCOMPARE(tasks[1]->id, ids[1]);

        // saveAll() has not been called, so the dropped rows must have been deleted from the table
        // by loadTasks() itself. Otherwise they would return at every start.
        QStringList left;
        for (const StoredRow &row : storedRows())
            left << row.id;
        QCOMPARE(left, (QStringList{ids[0], ids[1]}));
    }

    // The program is torn down mid-download and built again: the task comes
    // back Paused and finishes from its meta file, without a new probe.
    void restartResumesFromMetaFile_data()
    {
        // A paused task with a usable meta file must continue from it whichever of the two calls
        // starts it; retryTask() may not throw the partial data away.
        QTest::addColumn<bool>("retry");
        QTest::newRow("resumed") << false;
        QTest::newRow("retried") << true;
    }

    void restartResumesFromMetaFile()
    {
        QFETCH(bool, retry);
        const QString dir = caseDir();
        const QString gameId = QStringLiteral("comet-game");
        const QString path = QStringLiteral("/restart/comet.zip");
        const QString url = server.url(path).toString();
        const qint64 size = 24 << 20;
        const QString hash = QString::fromLatin1(sha256Hex(TestServer::generatedBytes(0, size)));
        // The throttle keeps the transfer going long enough for the queue to be destroyed in the
        // middle of it. The route is replaced by an unthrottled one before the second run.
        TestServer::Route throttled = TestServer::Route::generated(size);
        throttled.bytesPerSecond = 6 << 20;
        server.setRoute(path, throttled);

        QString filePath;
        QString tempPath;
        QString metaPath;
        {
            auto manifest = std::make_unique<GameManifest>();
            QVERIFY(loadCatalogue(*manifest, gameId, url, size, hash));
            auto queue = std::make_unique<DownloadQueue>(*Database::instance());
            queue->setSourceLookup(GameTaskBuilder::catalogueSources(manifest.get()));
            DownloadTask *task = makeTask(path, dir);
            task->id = gameId;
            task->gameName = QStringLiteral("Comet");
            task->fileHash = hash;
            // The paths are copied now because the checks after the shutdown run without a task
            // object.
            filePath = task->filePath;
            tempPath = task->tempFilePath();
            metaPath = task->metaFilePath();
            queue->addTask(task);
            // Far enough that every chunk keeps bytes past the roll-back.
            const auto slowestChunk = [task] {
                // Before the engine has planned its chunks the list is empty and the result must
                // be 0. Starting from the maximum in that case would satisfy the wait below at
                // once.
                qint64 least = task->chunks.isEmpty() ? 0 : std::numeric_limits<qint64>::max();
                for (const ChunkInfo &chunk : task->chunks)
                    least = qMin(least, chunk.downloadedBytes);
                return least;
            };
            // 5 MiB is 1 MiB more than kRollBack. Even a stop without the clean mark then resumes
            // the first chunk at 1 MiB or later, so offset 0 cannot be a proper resume point and
            // the check on expectedStarts has meaning.
            QTRY_VERIFY_WITH_TIMEOUT(slowestChunk() > (5 << 20), 20000);
            QVERIFY(task->downloadedBytes < size);
            QCOMPARE(task->status, int(DownloadTask::Downloading));
            // Shut down as the window does: the queue goes first, then the catalogue.
            queue.reset();
        }
        // The shutdown's clean mark lands once the data is synced to disk.
        DownloadEngine::waitForCleanCheckpoints();
        QVERIFY(QFile::exists(tempPath));
        QVERIFY(QFile::exists(metaPath));
        QVERIFY(!QFile::exists(filePath));
        // The row still says Downloading after the shutdown. The change to Paused is made by
        // loadTasks() at the next start, not while the queue is destroyed.
        QCOMPARE(storedRow(gameId).status, int(DownloadTask::Downloading));

        // Taken before the resume, because the meta file is gone once the download has finished.
        const QSet<qint64> expectedStarts = resumeOffsets(metaPath);
        QVERIFY(!expectedStarts.isEmpty());
        QVERIFY2(!expectedStarts.contains(0), "the first chunk should resume past its start");

        // Start-up again: database, queue and its restore, then the catalogue.
        Database::instance()->close();
        QVERIFY(Database::instance()->open());
        server.setRoute(path, TestServer::Route::generated(size));
        // From here on the log holds the second run alone, so the checks on methods and ranges
        // below do not see the probe and requests of the first.
        server.clearRequests();
        server.resetCounters();

        DownloadQueue queue(*Database::instance());
        queue.loadTasks();
        DownloadTask *task = queue.findTask(gameId);
        QVERIFY(task);
        QCOMPARE(task->status, int(DownloadTask::Paused));
        // The row shows the progress kept on disk before anything resumes.
        QVERIFY(task->downloadedBytes > 0);
        QVERIFY(task->downloadedBytes < size);
        GameManifest manifest;
        queue.setSourceLookup(GameTaskBuilder::catalogueSources(&manifest));
        // With this connection, loading the catalogue refreshes the restored task through
        // applyManifest(). The address has not changed, so that refresh must not reset it.
        connect(&manifest, &GameManifest::manifestLoaded, &queue, &DownloadQueue::applyManifest);
        QVERIFY(loadCatalogue(manifest, gameId, url, size, hash));
        // The same catalogue address: the partial download is kept.
        QVERIFY(QFile::exists(tempPath));
        QVERIFY(QFile::exists(metaPath));
        // Neither the restore nor the catalogue refresh may contact the download address; that
        // waits for the resume below.
        QCOMPARE(server.requestCount(path), 0);

        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        QSignalSpy failed(&queue, &DownloadQueue::taskFailed);
        if (retry)
            queue.retryTask(gameId);
        else
            queue.resumeTask(gameId);
        QVERIFY(isActive(task));
        // Waiting for either signal ends the wait as soon as the download fails, and the next line
        // then reports the failure instead of a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 30000);
        QCOMPARE(failed.count(), 0);

        QVERIFY(TestServer::verifyGeneratedFile(filePath, size));
        QVERIFY(!QFile::exists(tempPath));
        QVERIFY(!QFile::exists(metaPath));
        QCOMPARE(storedRow(gameId).status, int(DownloadTask::Completed));

        QSet<qint64> starts;
        for (const TestServer::Request &request : server.requests(path)) {
            QVERIFY2(request.method != "HEAD", "resume must not probe again");
            QCOMPARE(request.method, QByteArray("GET"));
            starts.insert(rangeStart(request.header("range")));
        }
        // Tests for containment, not equality, so the engine may send further requests that start
        // later in the file.
        for (qint64 offset : expectedStarts)
            QVERIFY2(starts.contains(offset), qPrintable(QStringLiteral("no request from %1").arg(offset)));
        // Nothing before the first chunk's resume point is fetched again, and
        // no request goes out without a range.
        const QList<qint64> sentStarts(starts.cbegin(), starts.cend());
        const QList<qint64> wantedStarts(expectedStarts.cbegin(), expectedStarts.cend());
        // A request from before the first resume point would lower the minimum, and one without a
        // range would make it -1. Neither list can be empty here: expectedStarts was checked above
        // and each of its offsets was found in starts.
        QCOMPARE(*std::min_element(sentStarts.cbegin(), sentStarts.cend()),
                 *std::min_element(wantedStarts.cbegin(), wantedStarts.cend()));

        // The finished game reaches the library table through the library,
        // never from the queue.
        bool gameRow = false;
        // loadGames() hands over ownership like loadDownloads(), so the list is deleted after the
        // scan.
        const QList<GameInfo *> games = Database::instance()->loadGames();
        for (const GameInfo *game : games)
            gameRow = gameRow || game->id == gameId;
        qDeleteAll(games);
        QVERIFY(!gameRow);
    }

    void saveAllWritesTasksInListOrder()
    {
        // With a limit of 0 addTask() starts nothing, so the tasks stay Queued and their rows
        // change only through what the test does.
        Config::instance()->setMaxConcurrent(0);
        const QString dir = caseDir();
        DownloadQueue queue(*Database::instance());
        QList<DownloadTask *> tasks;
        for (int i = 0; i < 3; ++i) {
            tasks << makeTask(QStringLiteral("/save/file%1.bin").arg(i), dir);
            queue.addTask(tasks.last());
        }
        // Rows written earlier, in another order: the next restore follows
        // the order of the last save.
        QVERIFY(Database::instance()->saveDownload(tasks[2]));
        // The table now holds task 2 before task 1, and task 0 is missing. saveAll() has to turn
        // this into 0, 1, 2.
        QVERIFY(Database::instance()->saveDownload(tasks[1]));
        // Gives the middle task a state different from its stored row, so the check below also
        // shows that saveAll() brings existing rows up to date.
        queue.pauseTask(tasks[1]->id);

        queue.saveAll();
        const QList<StoredRow> rows = storedRows();
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows[i].id, tasks[i]->id);
        QCOMPARE(rows[0].status, int(DownloadTask::Queued));
        QCOMPARE(rows[1].status, int(DownloadTask::Paused));
        QCOMPARE(rows[2].status, int(DownloadTask::Queued));
    }

    void saveAllRewritesOnlyChangedRowsInPlace()
    {
        // No downloads may run here: progress or a status change would make rows differ for
        // reasons the test did not cause.
        Config::instance()->setMaxConcurrent(0);
        const QString dir = caseDir();
        QList<DownloadTask *> tasks;
        QStringList order;
        {
            DownloadQueue queue(*Database::instance());
            for (int i = 0; i < 4; ++i) {
                tasks << makeTask(QStringLiteral("/changed/file%1.bin").arg(i), dir);
                queue.addTask(tasks.last());
                order << tasks.last()->id;
            }
            queue.saveAll();
            // The first saveAll() wrote all four rows. Marking them afterwards sets the baseline
            // from which later writes are counted.
            markAllRows();

            // Nothing changed: nothing is written.
            queue.saveAll();
            QCOMPARE(markedRows(), (QList<QPair<QString, bool>>{
                                       {order[0], true}, {order[1], true}, {order[2], true}, {order[3], true}}));

            // One task in the middle changes: only its row is written, and it
            // keeps its place.
            queue.pauseTask(tasks[1]->id);
            queue.saveAll();
            QCOMPARE(markedRows(), (QList<QPair<QString, bool>>{
                                       {order[0], true}, {order[1], false}, {order[2], true}, {order[3], true}}));
            // The missing mark shows that the row was written; this shows that the new state is
            // what was written.
            QCOMPARE(storedRow(order[1]).status, int(DownloadTask::Paused));

            // A new task joins at the end; a removed one leaves.
            markAllRows();
            tasks << makeTask(QStringLiteral("/changed/late.bin"), dir);
            queue.addTask(tasks.last());
            order << tasks.last()->id;
            queue.removeTask(order[2]);
            // order follows the list the queue should have: first, second, fourth and late task.
            // tasks still holds the removed pointer at index 2, so the steps after this use
            // tasks[0] and order alone.
            order.removeAt(2);
            queue.saveAll();
            // The second row counts as unchanged this time, since its pause was saved in the step
            // before. Only the late task, now last, is written.
            QCOMPARE(markedRows(), (QList<QPair<QString, bool>>{
                                       {order[0], true}, {order[1], true}, {order[2], true}, {order[3], false}}));

            // A change of the error text alone is a change too.
            tasks[0]->errorMessage = QStringLiteral("disk full");
            queue.saveAll();
            QCOMPARE(markedRows().first(), qMakePair(order[0], false));
        }
        // The next start restores the list in its order.
        DownloadQueue restored(*Database::instance());
        // The first queue was destroyed with the block above, so this one sees nothing but the
        // table.
        restored.loadTasks();
        QStringList restoredIds;
        for (DownloadTask *task : restored.tasks())
            restoredIds << task->id;
        QCOMPARE(restoredIds, order);
    }

    void periodicSaveWritesNewTasks()
    {
        Config::instance()->setMaxConcurrent(0);
        const QString dir = caseDir();
        DownloadQueue queue(*Database::instance());
        DownloadTask *task = makeTask(QStringLiteral("/save/later.bin"), dir);
        queue.addTask(task);
        // Adding does not write; the timer does, within its 5 s period.
        QVERIFY(storedRows().isEmpty());
        // The 7 s limit leaves 2 s beyond the timer period. The expression is evaluated again at
        // every poll, so the table is read afresh until the row appears.
        QTRY_COMPARE_WITH_TIMEOUT(storedRows().size(), 1, 7000);
        QCOMPARE(storedRows().first().id, task->id);
    }

    // Three ways by which a stopped task can learn of a new address: resumeTask(), retryTask() and
    // applyManifest(). All must discard the partial data; the first two also start the download at
    // once.
    void catalogueChangeResetsUnfinishedTask_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("operation");
        QTest::newRow("paused, resumed") << int(DownloadTask::Paused) << QStringLiteral("resume");
        QTest::newRow("failed, retried") << int(DownloadTask::Failed) << QStringLiteral("retry");
        QTest::newRow("paused, refreshed") << int(DownloadTask::Paused) << QStringLiteral("refresh");
    }

    void catalogueChangeResetsUnfinishedTask()
    {
        QFETCH(int, status);
        QFETCH(QString, operation);
        const QString dir = caseDir();
        const QString gameId = QStringLiteral("star-game");
        const qint64 newSize = 400000;
        const QString newHash = QString::fromLatin1(sha256Hex(TestServer::generatedBytes(0, newSize)));
        server.setRoute(QStringLiteral("/cat/v1.zip"), TestServer::Route::generated(900000));
        server.setRoute(QStringLiteral("/cat/v2.zip"), TestServer::Route::generated(newSize));

        // The fixed file name keeps the target, temp and meta paths the same while the address
        // moves from v1.zip to v2.zip. Old bytes left in place would therefore lie exactly where
        // the new download writes.
        std::unique_ptr<DownloadTask> stored(makeTask(QStringLiteral("/cat/v1.zip"), dir, QStringLiteral("star.zip")));
        stored->id = gameId;
        stored->status = DownloadTask::Status(status);
        stored->errorMessage = QStringLiteral("网络错误");
        stored->fileSize = 900000;
        // Set to values that differ from what a reset task has, so the checks on supportsRange,
        // size and digest after the refresh cannot pass by accident.
        stored->supportsRange = true;
        stored->fileHash = QStringLiteral("00ff");
        QVERIFY(Database::instance()->saveDownload(stored.get()));
        // Partial bytes of the old address.
        QVERIFY(writeFile(stored->tempFilePath(), QByteArray(4096, 'o')));
        QVERIFY(stored->saveMeta());
        const QString tempPath = stored->tempFilePath();
        const QString metaPath = stored->metaFilePath();
        const QString filePath = stored->filePath;
        stored.reset();

        // Loaded before the queue restores its tasks, and not connected to applyManifest() here,
        // so the chosen operation is what brings the new address in.
        GameManifest manifest;
        const QString newUrl = server.url(QStringLiteral("/cat/v2.zip")).toString();
        QVERIFY(loadCatalogue(manifest, gameId, newUrl, newSize, newHash));

        DownloadQueue queue(*Database::instance());
        queue.setSourceLookup(GameTaskBuilder::catalogueSources(&manifest));
        queue.loadTasks();
        DownloadTask *task = queue.findTask(gameId);
        QVERIFY(task);
        QCOMPARE(task->status, status);

        if (operation == QLatin1String("resume"))
            queue.resumeTask(gameId);
        else if (operation == QLatin1String("retry"))
            queue.retryTask(gameId);
        else
            queue.applyManifest();

        // The event loop has not run since the operation, so the old files must be removed within
        // the call itself, before a new download can create its own under the same names.
        QVERIFY(!QFile::exists(tempPath));
        QVERIFY(!QFile::exists(metaPath));
        QCOMPARE(task->url, newUrl);
        QCOMPARE(task->fileHash, newHash);
        QVERIFY(task->errorMessage.isEmpty());
        // The row carries the new address and digest already, without saveAll() or the timer. A
        // crash right after the reset would not bring the old address back.
        QCOMPARE(storedRow(gameId).url, newUrl);
        QCOMPARE(storedRow(gameId).fileHash, newHash);

        // Only here is the task still idle. After a resume or retry it is already running, and its
        // status, size and chunks may change at any time.
        if (operation == QLatin1String("refresh")) {
            QCOMPARE(task->status, status);
            QCOMPARE(task->fileSize, newSize);
            QVERIFY(!task->supportsRange);
            QVERIFY(task->chunks.isEmpty());
            // QCOMPARE needs the same type on both sides, hence the cast.
            QCOMPARE(qint64(task->downloadedBytes), qint64(0));
            queue.resumeTask(gameId);
        }

        // The whole file comes from the new address and passes the new digest.
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        QSignalSpy failed(&queue, &DownloadQueue::taskFailed);
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 15000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(TestServer::verifyGeneratedFile(filePath, newSize));
        // The old route is still served, so a request sent there would succeed and be counted.
        QCOMPARE(server.requestCount(QStringLiteral("/cat/v1.zip")), 0);
    }

    // Cases in which a refresh must keep the data. A finished task takes the new address without
    // being reset; a paused one whose address is unchanged or absent from the catalogue keeps its
    // own.
    void catalogueRefreshWithoutReset_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("catalogueUrl");
        QTest::addColumn<bool>("takesUrl");
        QTest::newRow("completed, new address") << int(DownloadTask::Completed) << QStringLiteral("/cat/v2.zip") << true;
        QTest::newRow("paused, same address") << int(DownloadTask::Paused) << QStringLiteral("/cat/v1.zip") << false;
        QTest::newRow("paused, no address") << int(DownloadTask::Paused) << QString() << false;
    }

    void catalogueRefreshWithoutReset()
    {
        QFETCH(int, status);
        QFETCH(QString, catalogueUrl);
        QFETCH(bool, takesUrl);
        const QString dir = caseDir();
        const QString gameId = QStringLiteral("moon-game");
        const QString oldUrl = server.url(QStringLiteral("/cat/v1.zip")).toString();
        // An empty catalogue address has to stay empty. Passing it through server.url() could turn
        // it into an address of the server.
        const QString newUrl = catalogueUrl.isEmpty() ? QString() : server.url(catalogueUrl).toString();

        std::unique_ptr<DownloadTask> stored(makeTask(QStringLiteral("/cat/v1.zip"), dir, QStringLiteral("moon.zip")));
        stored->id = gameId;
        stored->status = DownloadTask::Status(status);
        stored->fileSize = 900000;
        stored->fileHash = QStringLiteral("00ff");
        QVERIFY(Database::instance()->saveDownload(stored.get()));
        QVERIFY(writeFile(stored->tempFilePath(), QByteArray(4096, 'o')));
        QVERIFY(stored->saveMeta());
        // The partial file, the meta file and the finished file all exist in each case, whatever
        // the status, so a deletion of any of them is noticed.
        QVERIFY(writeFile(stored->filePath, QByteArray("finished file")));
        const QString tempPath = stored->tempFilePath();
        const QString metaPath = stored->metaFilePath();
        const QString filePath = stored->filePath;
        stored.reset();

        GameManifest manifest;
        // Size and digest differ from the stored 900000 and "00ff". That both are still the stored
        // ones after applyManifest() shows that they were not taken over, even in the completed
        // case, where the address is.
        QVERIFY(loadCatalogue(manifest, gameId, newUrl, 123456, QStringLiteral("abcd")));

        DownloadQueue queue(*Database::instance());
        queue.setSourceLookup(GameTaskBuilder::catalogueSources(&manifest));
        queue.loadTasks();
        DownloadTask *task = queue.findTask(gameId);
        QVERIFY(task);
        queue.applyManifest();

        QCOMPARE(task->url, takesUrl ? newUrl : oldUrl);
        // The address is compared in the row as well, since a task and its stored row that
        // disagree would change the address at the next start.
        QCOMPARE(storedRow(gameId).url, takesUrl ? newUrl : oldUrl);
        QCOMPARE(task->status, status);
        QCOMPARE(task->fileSize, qint64(900000));
        QCOMPARE(task->fileHash, QStringLiteral("00ff"));
        QVERIFY(QFile::exists(tempPath));
        QVERIFY(QFile::exists(metaPath));
        QVERIFY(QFile::exists(filePath));
        QCOMPARE(queue.activeCount(), 0);
    }

    // A catalogue that arrives while a game downloads must not pull the
    // chunk list and the files out from under the running engine.
    void refreshLeavesRunningTaskAlone()
    {
        const QString dir = caseDir();
        const QString gameId = QStringLiteral("sun-game");
        TestServer::Route slow = TestServer::Route::generated(8 << 20);
        // 256 KiB per second for 8 MiB, so the download is still under way when the second
        // catalogue arrives.
        slow.bytesPerSecond = 256 << 10;
        server.setRoute(QStringLiteral("/cat/v1.zip"), slow);
        const qint64 newSize = 300000;
        server.setRoute(QStringLiteral("/cat/v2.zip"), TestServer::Route::generated(newSize));

        GameManifest manifest;
        QVERIFY(loadCatalogue(manifest, gameId, server.url(QStringLiteral("/cat/v1.zip")).toString(), 8 << 20, QString()));
        DownloadQueue queue(*Database::instance());
        queue.setSourceLookup(GameTaskBuilder::catalogueSources(&manifest));
        DownloadTask *task = makeTask(QStringLiteral("/cat/v1.zip"), dir, QStringLiteral("sun.zip"));
        task->id = gameId;
        queue.addTask(task);
        QTRY_COMPARE_WITH_TIMEOUT(task->status, int(DownloadTask::Downloading), 10000);
        // Once bytes have arrived, the engine has its chunk list and its temp file in use, which
        // is the state the refresh must not touch.
        QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 0, 10000);

        const QString newUrl = server.url(QStringLiteral("/cat/v2.zip")).toString();
        QVERIFY(loadCatalogue(manifest, gameId, newUrl, newSize, QString()));
        queue.applyManifest();
        QCOMPARE(task->status, int(DownloadTask::Downloading));
        QVERIFY(task->url != newUrl);
        QVERIFY(!task->chunks.isEmpty());
        QVERIFY(QFile::exists(task->tempFilePath()));

        // Once stopped, the next resume moves it to the new address.
        queue.pauseTask(gameId);
        // The pause takes effect within the call, so the task counts as stopped when resumeTask()
        // follows directly.
        QCOMPARE(task->status, int(DownloadTask::Paused));
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        queue.resumeTask(gameId);
        // The address changes inside resumeTask(), before any request is sent through the event
        // loop. The finished file must then have the 300000 bytes of v2.zip, not the 8 MiB of the
        // old one.
        QCOMPARE(task->url, newUrl);
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, newSize));
    }
};

// The test class is declared in this .cpp file, so the moc output for its Q_OBJECT has to be
// included here, after the class definition.
ORVANE_TEST_MAIN(DownloadQueueRestoreTest)
#include "tst_downloadqueue_restore.moc"
