// The queue's scheduling and per-task operations, with real engines against
// the loopback server.

#include "translationscope.h"

#include "base/languages.h"
#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "queuetesthelpers.h"
#include "testprofile.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using QueueTest::caseDir;
using QueueTest::isActive;

// Big enough and slow enough to stay running for the whole test.
TestServer::Route slowRoute()
{
    // 8 MiB at 131072 bytes a second would take 64 s over one connection. Several connections
    // shorten that, as the rate applies to a single response.
    TestServer::Route r = TestServer::Route::generated(8 << 20);
    r.bytesPerSecond = 128 << 10;
    return r;
}

TestServer::Route notFoundRoute()
{
    // The method isn't looked at, so the probe gets the 404 as well and the task fails before a
    // transfer begins.
    return TestServer::Route::respond([](const TestServer::Request &) {
        TestServer::Response response;
        response.status = 404;
        response.body = "not here";
        return response;
    });
}

// Reads the rows themselves and not a queue's list, so it shows what would survive a restart. The
// loaded tasks belong to the caller and are deleted once their ids are copied.
QStringList storedIds()
{
    QStringList ids;
    const QList<DownloadTask *> stored = Database::instance()->loadDownloads();
    for (DownloadTask *task : stored)
        ids << task->id;
    qDeleteAll(stored);
    return ids;
}

int storedStatus(const QString &id)
{
    // Stays -1 when no row has the id, so a missing row fails a comparison with a real status and
    // isn't mistaken for one.
    int status = -1;
    const QList<DownloadTask *> stored = Database::instance()->loadDownloads();
    for (DownloadTask *task : stored) {
        if (task->id == id)
            status = task->status;
    }
    qDeleteAll(stored);
    return status;
}

bool hasGameRow(const QString &id)
{
    // The loop runs to the end instead of returning at the first match, so the loaded objects are
    // freed on one path.
    bool found = false;
    const QList<GameInfo *> games = Database::instance()->loadGames();
    for (GameInfo *game : games)
        found = found || game->id == id;
    qDeleteAll(games);
    return found;
}

} // namespace

// Each test builds its own DownloadQueue on the shared Database and drives it through the public
// calls. Checks placed directly after a call test what the queue decides at once, before the event
// loop runs; the QTRY checks wait for what the engines do on their own threads. The Config limit
// and the database rows outlive a test, so init() puts both back.
class DownloadQueueTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

private:
    DownloadTask *makeTask(const QString &path, const QString &dir)
    {
        return QueueTest::makeTask(server, path, dir);
    }

    TestServer server;

private slots:
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant. Registering the pointer type lets the
        // tests read them back with value<DownloadTask *>().
        qRegisterMetaType<DownloadTask *>();
        QVERIFY(server.start());
        QVERIFY(Database::instance()->open());
    }

    void init()
    {
        server.clearRoutes();
        server.clearRequests();
        // Rows left by an earlier test would be picked up by loadTasks(). The ids are a finished
        // copy, so removing rows doesn't disturb the loop.
        for (const QString &id : storedIds())
            Database::instance()->removeDownload(id);
        // Tests that set no limit of their own count on 3; completionStartsNextQueuedTask expects
        // exactly that many active tasks.
        Config::instance()->setMaxConcurrent(3);
    }

    void concurrencyLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("taskCount");
        QTest::addColumn<int>("expectedActive");
        QTest::newRow("three of five") << 3 << 5 << 3;
        QTest::newRow("one of three") << 1 << 3 << 1;
        // A key deleted from the settings store reads as 0.
        QTest::newRow("limit zero") << 0 << 2 << 0;
    }

    void concurrencyLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, taskCount);
        QFETCH(int, expectedActive);
        Config::instance()->setMaxConcurrent(limit);
        const QString dir = caseDir();

        DownloadQueue queue(*Database::instance());
        // Created before the first addTask so that no signal is missed.
        QSignalSpy added(&queue, &DownloadQueue::taskAdded);
        QList<DownloadTask *> tasks;
        for (int i = 0; i < taskCount; ++i) {
            const QString path = QStringLiteral("/limit/file%1.bin").arg(i);
            server.setRoute(path, slowRoute());
            tasks << makeTask(path, dir);
            queue.addTask(tasks.last());
        }
        QCOMPARE(added.count(), taskCount);
        QCOMPARE(queue.tasks(), tasks);
        // Checked without running the event loop: the limit is applied inside addTask, and there
        // is no moment at which too many tasks are active.
        QCOMPARE(queue.activeCount(), expectedActive);

        // List order is the priority: the first ones run, the rest wait.
        for (int i = 0; i < taskCount; ++i) {
            if (i < expectedActive)
                QVERIFY2(isActive(tasks[i]), qPrintable(QString::number(i)));
            else
                QCOMPARE(tasks[i]->status, int(DownloadTask::Queued));
        }
        // A started task counts as active at once, but reaches Downloading only after its engine
        // has answered, hence the wait.
        for (int i = 0; i < expectedActive; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(tasks[i]->status, int(DownloadTask::Downloading), 10000);
        for (int i = expectedActive; i < taskCount; ++i) {
            // Looked at after the running tasks have reached Downloading, so a waiting task had
            // time to send something if it had been started by mistake.
            QCOMPARE(server.requestCount(QStringLiteral("/limit/file%1.bin").arg(i)), 0);
            QCOMPARE(tasks[i]->status, int(DownloadTask::Queued));
        }
        QCOMPARE(queue.activeCount(), expectedActive);
    }

    void completionStartsNextQueuedTask()
    {
        const QString dir = caseDir();
        const qint64 smallSize = 256 << 10;
        DownloadQueue queue(*Database::instance());
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);

        QList<DownloadTask *> tasks;
        for (int i = 0; i < 5; ++i) {
            const QString path = QStringLiteral("/next/file%1.bin").arg(i);
            // The short one is the second of the three running tasks. When it ends, index 2 is
            // already running, so the next in list order is index 3, while index 4 goes on
            // waiting.
            if (i == 1) {
                TestServer::Route quick = TestServer::Route::generated(smallSize);
                // 256 KiB at 512 KiB a second last about half a second, so the task is still
                // running when the active count is checked.
                quick.bytesPerSecond = smallSize * 2;
                server.setRoute(path, quick);
            } else {
                server.setRoute(path, slowRoute());
            }
            tasks << makeTask(path, dir);
            queue.addTask(tasks.last());
        }
        QCOMPARE(queue.activeCount(), 3);
        QCOMPARE(tasks[3]->status, int(DownloadTask::Queued));

        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
        // The signal carries the task that ended, and it has to be the short one.
        QCOMPARE(completed.first().first().value<DownloadTask *>(), tasks[1]);
        QCOMPARE(tasks[1]->status, int(DownloadTask::Completed));
        QCOMPARE(tasks[1]->speed, qint64(0));
        QVERIFY(TestServer::verifyGeneratedFile(tasks[1]->filePath, smallSize));

        // The freed slot went to the next task in list order, at once.
        QVERIFY(isActive(tasks[3]));
        QCOMPARE(tasks[4]->status, int(DownloadTask::Queued));
        QCOMPARE(queue.activeCount(), 3);

        // A completion is written straight away; its games row, if it is a
        // game, is the library's to write.
        QCOMPARE(storedStatus(tasks[1]->id), int(DownloadTask::Completed));
        QVERIFY(!hasGameRow(tasks[1]->id));
    }

    void pausedQueuedTaskIsSkipped()
    {
        Config::instance()->setMaxConcurrent(1);
        const QString dir = caseDir();
        server.setRoute(QStringLiteral("/skip/a.bin"), slowRoute());
        server.setRoute(QStringLiteral("/skip/b.bin"), slowRoute());
        DownloadQueue queue(*Database::instance());
        DownloadTask *a = makeTask(QStringLiteral("/skip/a.bin"), dir);
        DownloadTask *b = makeTask(QStringLiteral("/skip/b.bin"), dir);
        queue.addTask(a);
        queue.addTask(b);
        // Waits for a real transfer, so that the pause further down has a temp file and a
        // checkpoint to leave behind.
        QTRY_COMPARE_WITH_TIMEOUT(a->status, int(DownloadTask::Downloading), 10000);

        QSignalSpy updated(&queue, &DownloadQueue::taskUpdated);
        // This task was still waiting and never started, so the pause only changes its status. An
        // update must be sent for it all the same.
        queue.pauseTask(b->id);
        QCOMPARE(b->status, int(DownloadTask::Paused));
        QVERIFY(!updated.isEmpty());
        // The event loop doesn't run between the pause and this check, so progress of the other
        // task can't slip in as the last update.
        QCOMPARE(updated.last().first().value<DownloadTask *>(), b);

        // The running task's pause frees the only slot; the paused one is skipped.
        queue.pauseTask(a->id);
        QCOMPARE(a->status, int(DownloadTask::Paused));
        QCOMPARE(b->status, int(DownloadTask::Paused));
        QCOMPARE(queue.activeCount(), 0);
        // The pause's checkpoint is saved on the transfer thread after the
        // caller has seen the pause.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(a->metaFilePath()), 10000);
        QVERIFY(QFile::exists(a->tempFilePath()));
        QCOMPARE(server.requestCount(QStringLiteral("/skip/b.bin")), 0);

        // The slot is free, so the resumed task starts within the call. The other one stays
        // paused, as a free slot wakes only queued tasks.
        queue.resumeTask(b->id);
        QVERIFY(isActive(b));
        QCOMPARE(a->status, int(DownloadTask::Paused));

        // Resume applies to paused and failed tasks only.
        const int before = b->status;
        // The task is already active here; a second resume must neither queue it again nor change
        // its status.
        queue.resumeTask(b->id);
        QCOMPARE(b->status, before);
        QTRY_COMPARE_WITH_TIMEOUT(b->status, int(DownloadTask::Downloading), 10000);
    }

    void cancelLeavesNextTaskWaiting()
    {
        Config::instance()->setMaxConcurrent(1);
        const QString dir = caseDir();
        // The third file is needed later: adding it is what makes the queue look for free slots
        // again.
        for (const char *name : {"a.bin", "b.bin", "c.bin"})
            server.setRoute(QStringLiteral("/cancel/") + QLatin1String(name), slowRoute());
        DownloadQueue queue(*Database::instance());
        DownloadTask *a = makeTask(QStringLiteral("/cancel/a.bin"), dir);
        DownloadTask *b = makeTask(QStringLiteral("/cancel/b.bin"), dir);
        queue.addTask(a);
        queue.addTask(b);
        QTRY_COMPARE_WITH_TIMEOUT(a->status, int(DownloadTask::Downloading), 10000);
        QVERIFY(QFile::exists(a->tempFilePath()));
        // Let a meta checkpoint land so the cancel has one to delete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(a->metaFilePath()), 5000);

        // Both spies are made after the tasks were added, so the signals of addTask aren't in the
        // counts and a zero refers to the cancel alone.
        QSignalSpy changed(&queue, &DownloadQueue::queueChanged);
        QSignalSpy failed(&queue, &DownloadQueue::taskFailed);
        queue.cancelTask(a->id);
        // A cancel is stored as Failed with a text of its own, and the check further down makes
        // sure that taskFailed isn't sent for it. Whoever reads the status can tell the two cases
        // apart by the message.
        QCOMPARE(a->status, int(DownloadTask::Failed));
        QCOMPARE(a->errorMessage, QStringLiteral("已取消"));
        // The engine removes them on its own thread, a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(a->tempFilePath()) && !QFile::exists(a->metaFilePath()), 2000);

        // A free slot alone does not start the waiting task.
        QTest::qWait(300);
        QCOMPARE(b->status, int(DownloadTask::Queued));
        QCOMPARE(server.requestCount(QStringLiteral("/cancel/b.bin")), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(a->errorMessage, QStringLiteral("已取消"));

        DownloadTask *c = makeTask(QStringLiteral("/cancel/c.bin"), dir);
        // Adding a task makes the queue fill its slots in list order, so the one that waited
        // longer gets the slot and the new one has to queue.
        queue.addTask(c);
        QVERIFY(isActive(b));
        QCOMPARE(c->status, int(DownloadTask::Queued));
    }

    void retryWithEngineStartsAtOnce()
    {
        Config::instance()->setMaxConcurrent(1);
        const QString dir = caseDir();
        server.setRoute(QStringLiteral("/retry/broken.bin"), notFoundRoute());
        server.setRoute(QStringLiteral("/retry/slow.bin"), slowRoute());
        DownloadQueue queue(*Database::instance());
        QSignalSpy failed(&queue, &DownloadQueue::taskFailed);
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);

        DownloadTask *broken = makeTask(QStringLiteral("/retry/broken.bin"), dir);
        queue.addTask(broken);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QCOMPARE(broken->status, int(DownloadTask::Failed));
        QVERIFY(!broken->errorMessage.isEmpty());
        // The second argument of the signal is the error text, the same one the task keeps.
        QCOMPARE(failed.first().at(1).toString(), broken->errorMessage);

        // Takes the only slot, so the retry below finds the limit already reached.
        DownloadTask *slow = makeTask(QStringLiteral("/retry/slow.bin"), dir);
        queue.addTask(slow);
        QVERIFY(isActive(slow));

        const qint64 size = 512 << 10;
        // The same address now serves a proper file. The log is emptied next, so the first request
        // seen below belongs to the retry.
        server.setRoute(QStringLiteral("/retry/broken.bin"), TestServer::Route::generated(size));
        server.clearRequests();
        queue.retryTask(broken->id);
        // Above the limit: the user asked for this one.
        QVERIFY(isActive(broken));
        QVERIFY(broken->errorMessage.isEmpty());
        // Two active tasks with a limit of 1: the retried one is started in addition, and the
        // running one isn't stopped for it.
        QCOMPARE(queue.activeCount(), 2);

        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
        QCOMPARE(broken->status, int(DownloadTask::Completed));
        QVERIFY(TestServer::verifyGeneratedFile(broken->filePath, size));
        // From byte 0, with a fresh probe.
        const QList<TestServer::Request> seen = server.requests(QStringLiteral("/retry/broken.bin"));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().method, QByteArray("HEAD"));
        QVERIFY(isActive(slow));
    }

    void retryWithoutEngineWaitsForSlot()
    {
        Config::instance()->setMaxConcurrent(1);
        const QString dir = caseDir();
        const qint64 size = 512 << 10;
        server.setRoute(QStringLiteral("/requeue/stored.bin"), TestServer::Route::generated(size));
        server.setRoute(QStringLiteral("/requeue/slow.bin"), slowRoute());

        // A task failed in an earlier run: it has no engine in this one.
        {
            // Lives only long enough to write the row. The queue below builds its own task from
            // the database, as it would after a restart.
            std::unique_ptr<DownloadTask> stored(makeTask(QStringLiteral("/requeue/stored.bin"), dir));
            stored->status = DownloadTask::Failed;
            stored->errorMessage = QStringLiteral("连接超时");
            QVERIFY(Database::instance()->saveDownload(stored.get()));
        }
        DownloadQueue queue(*Database::instance());
        // Loading alone starts nothing that failed before; the task is in the list but waits for a
        // retry.
        queue.loadTasks();
        QCOMPARE(queue.tasks().size(), 1);
        DownloadTask *stored = queue.tasks().first();
        DownloadTask *slow = makeTask(QStringLiteral("/requeue/slow.bin"), dir);
        queue.addTask(slow);
        QVERIFY(isActive(slow));

        QSignalSpy updated(&queue, &DownloadQueue::taskUpdated);
        // Unlike in retryWithEngineStartsAtOnce, the task goes back to Queued and keeps to the
        // limit: the active count stays 1 and no request is sent.
        queue.retryTask(stored->id);
        QCOMPARE(stored->status, int(DownloadTask::Queued));
        QVERIFY(stored->errorMessage.isEmpty());
        QVERIFY(!updated.isEmpty());
        QCOMPARE(queue.activeCount(), 1);
        QCOMPARE(server.requestCount(QStringLiteral("/requeue/stored.bin")), 0);

        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        // The pause frees the slot, and the queue hands it to the waiting task within the same
        // call.
        queue.pauseTask(slow->id);
        QVERIFY(isActive(stored));
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
        QVERIFY(TestServer::verifyGeneratedFile(stored->filePath, size));
    }

    // A task that is finished, failed or paused holds no thread: once the
    // queue has let their engines go, no transfer thread is left, however
    // many tasks stay in the list.
    void idleTasksHoldNoThreads()
    {
#ifdef Q_OS_WIN
        QSKIP("counts the process's threads by name through /proc, which Windows has not");
#endif
        const QString dir = caseDir();
        server.setRoute(QStringLiteral("/idle/done.bin"), TestServer::Route::generated(300000));
        server.setRoute(QStringLiteral("/idle/gone.bin"), notFoundRoute());
        server.setRoute(QStringLiteral("/idle/slow.bin"), slowRoute());
        // Every engine runs its transfer on a thread of that name, and its
        // writer thread, started from there, carries the name too.
        const auto transferThreads = [] {
            int n = 0;
            const QDir tasks(QStringLiteral("/proc/self/task"));
            // Linux lists the threads of a process as directories named by thread id, and comm
            // holds the name followed by a newline, hence the trimming. A thread that ends between
            // the listing and the open just isn't counted.
            for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "transfer")
                    ++n;
            }
            return n;
        };
        DownloadQueue queue(*Database::instance());
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        QSignalSpy failed(&queue, &DownloadQueue::taskFailed);
        // The six tasks share one address but get different file names, so their temp and meta
        // files don't collide in the common directory.
        for (int i = 0; i < 6; ++i)
            queue.addTask(QueueTest::makeTask(server, QStringLiteral("/idle/done.bin"), dir, QStringLiteral("done%1.bin").arg(i)));
        queue.addTask(makeTask(QStringLiteral("/idle/gone.bin"), dir));
        DownloadTask *slow = makeTask(QStringLiteral("/idle/slow.bin"), dir);
        queue.addTask(slow);
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 6, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
        // A first byte shows that the engine of this task has its transfer thread running.
        QTRY_VERIFY_WITH_TIMEOUT(slow->downloadedBytes > 0, 15000);
        // Proves that the count finds such threads at all. If the name were wrong, the wait for 0
        // below would pass without testing anything.
        QVERIFY(transferThreads() > 0);
        queue.pauseTask(slow->id);
        // Six finished, one failed and one paused: the list still holds all eight, so the threads
        // must go without the tasks being removed.
        QCOMPARE(queue.tasks().size(), 8);
        // The engines are let go after the pause has returned, so the count needs time to fall.
        QTRY_COMPARE_WITH_TIMEOUT(transferThreads(), 0, 10000);
        // And a resume gets an engine again.
        queue.resumeTask(slow->id);
        QTRY_VERIFY_WITH_TIMEOUT(transferThreads() > 0 && isActive(slow), 10000);
    }

    void removeKeepsFinishedFile()
    {
        const QString dir = caseDir();
        const qint64 size = 300000;
        server.setRoute(QStringLiteral("/remove/done.bin"), TestServer::Route::generated(size));

        // A paused task of an earlier run, with its partial files on disk.
        QString restoredId;
        QString restoredTemp;
        QString restoredMeta;
        {
            std::unique_ptr<DownloadTask> restored(makeTask(QStringLiteral("/remove/old.bin"), dir));
            restored->status = DownloadTask::Paused;
            restoredId = restored->id;
            restoredTemp = restored->tempFilePath();
            restoredMeta = restored->metaFilePath();
            QVERIFY(Database::instance()->saveDownload(restored.get()));
            QFile temp(restoredTemp);
            QVERIFY(temp.open(QIODevice::WriteOnly));
            // Any content will do: the file is never resumed, it only has to be there after the
            // removal.
            temp.write(QByteArray(1000, 'x'));
            QVERIFY(restored->saveMeta());
        }

        DownloadQueue queue(*Database::instance());
        queue.loadTasks();
        DownloadTask *done = makeTask(QStringLiteral("/remove/done.bin"), dir);
        const QString doneId = done->id;
        const QString donePath = done->filePath;
        queue.addTask(done);
        QSignalSpy completed(&queue, &DownloadQueue::taskCompleted);
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
        QVERIFY(storedIds().contains(doneId));

        QSignalSpy removed(&queue, &DownloadQueue::taskRemoved);
        QSignalSpy changed(&queue, &DownloadQueue::queueChanged);
        // Removing takes the task out of the list and the database but touches no files: the
        // finished download stays, and so do the partial files of the paused one. cancelTask is
        // the call that deletes partial files.
        queue.removeTask(doneId);
        queue.removeTask(restoredId);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(0).first().toString(), doneId);
        QCOMPARE(removed.at(1).first().toString(), restoredId);
        // One queueChanged for each removal, where cancelTask sends none because its task stays in
        // the list.
        QCOMPARE(changed.count(), 2);
        QVERIFY(queue.tasks().isEmpty());
        QVERIFY(!queue.findTask(doneId));

        QVERIFY(TestServer::verifyGeneratedFile(donePath, size));
        QVERIFY(QFile::exists(restoredTemp));
        QVERIFY(QFile::exists(restoredMeta));
        QVERIFY(!storedIds().contains(doneId));
        QVERIFY(!storedIds().contains(restoredId));

        // The cancelled engine still points at the removed task while it is
        // destroyed; both deletions are deferred, the engine's first.
        // (A sanitizer build reports it if the order is ever broken.)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An id that is gone is ignored.
        queue.removeTask(doneId);
        // The count is unchanged, so the repeated removal sent no signal.
        QCOMPARE(removed.count(), 2);
    }
};

ORVANE_TEST_MAIN(DownloadQueueTest)
#include "tst_downloadqueue.moc"
