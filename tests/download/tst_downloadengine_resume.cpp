/*
 * Drives a real DownloadEngine against a TestServer and checks three things afterwards: what the
 * engine reported, which requests the server logged, and what is left on disk. The usual path is a
 * route, a task in a fresh directory, a start, an interruption, then a second start that has to
 * end in a byte-exact file. HEAD requests stand for probes, so a count of zero means the saved
 * state was accepted without asking. The server and the BandwidthLimiter singleton are shared
 * between tests, which is why init() resets both. Several tests throttle the route first and
 * replace it with an unthrottled one before resuming.
 */
#include "translationscope.h"

#include "base/languages.h"
#include "download/bandwidthlimiter.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using namespace EngineTest;

// Pause and resume, checkpoints, stalled connections, the speed budget and
// multi-part downloads.
class DownloadEngineResumeTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

    // Started once in initTestCase and kept for the whole run. Its request log is emptied before
    // each test, but not between the phases of one, so a test that counts only the requests of a
    // resume has to call clearRequests() itself.
    TestServer server;

    // Spins the event loop until `happened` holds or the wall clock passes
    // dueMs (with a margin for a request sent then to arrive); true when it
    // held. For a check that something did not follow an event whose time
    // is known.
    static bool happensBy(qint64 dueMs, const std::function<bool()> &happened)
    {
        // The wait shrinks by the time already gone since the event. A moment due in 600 ms gives
        // 900 ms of waiting; one that was due 500 ms ago gives -200, which is clamped to 0, and
        // the condition is then still evaluated.
        const qint64 left = dueMs + 300 - QDateTime::currentMSecsSinceEpoch();
        return QTest::qWaitFor(happened, int(qMax<qint64>(0, left))) || happened();
    }

    // The name is compared exactly, and a match adds 1 through the bool. Callers use it to tell
    // HEAD probes from GET transfers, which requestCount() adds together.
    static int count(const QList<TestServer::Request> &all, const QByteArray &method)
    {
        int n = 0;
        for (const auto &r : all)
            n += r.method == method;
        return n;
    }

    // A file that can't be opened and one that isn't a JSON object both give an empty object. A
    // caller must therefore check that a key is there before it trusts the values, or a missing
    // file would pass as one that claims nothing.
    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private slots:
    // Error texts are compared with Chinese literals further down. If the translation is missing,
    // this test names the cause instead of leaving several puzzling text mismatches.
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    void init()
    {
        // Qt Test calls this before each test function and each data row. The rate override sits
        // in a singleton, so a limit left behind by one test would slow the transfers of the next.
        server.clearRoutes();
        server.clearRequests();
        BandwidthLimiter::instance()->setRateOverride(0);
    }

    void pauseThenResumeWithoutProbe()
    {
        // Three connections get 6 MiB each, and the rate applies to a single response, so the
        // whole takes about 3 s. The pause at 14 MiB comes after roughly 2.3 s, with data still
        // missing.
        const qint64 size = 18 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 2 * 1048576; // the pause must come well before the end, on a loaded machine too
        server.setRoute("/r", slow);
        const QString dir = TestProfile::freshDir("resume");
        // Declared outside the block because the task has to outlive the first engine: the same
        // object is handed to a second engine by runToEnd, with its paused state intact.
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/r"), dir, 3));
        {
            DownloadEngine engine;
            Outcome outcome(&engine);
            engine.startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 14 * 1048576, 20000);
            engine.pauseDownload(task.get());
            // Reported at once; the engine finishes the stop on its own thread.
            QCOMPARE(outcome.paused.size(), 1);
            QCOMPARE(task->status, int(DownloadTask::Paused));
            QCOMPARE(task->speed, 0);
            QVERIFY(!engine.isRunning());
            QVERIFY(QFile::exists(task->metaFilePath()));
            // The temp file already has its final length although part of the data is missing. Its
            // size therefore says nothing about progress; that knowledge is in the meta file.
            QCOMPARE(QFileInfo(task->tempFilePath()).size(), size);
            // Connections cut by the pause could still report an error a moment later. The wait
            // gives such a report time to arrive, since a pause must not turn into a failure.
            QTest::qWait(300);
            QCOMPARE(outcome.failed.size(), 0);
        }

        // The first run's probe and its GETs are in the log and would spoil the counts below,
        // which are about the resume alone.
        server.clearRequests();
        server.setRoute("/r", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        const auto all = server.requests("/r");
        QCOMPARE(count(all, "HEAD"), 0);
        bool resumedMidRange = false;
        for (const auto &r : all) {
            // For "bytes=6291456-12582911", mid(6) drops "bytes=" and the start is 6291456,
            // exactly size / 3. Such a start is the beginning of an original range; a start that
            // isn't a multiple shows that a range was continued from inside. A request without the
            // header reads as 0 and so proves nothing.
            const qint64 start = r.header("range").mid(6).split('-').first().toLongLong();
            if (start % (size / 3) != 0)
                resumedMidRange = true;
        }
        QVERIFY(resumedMidRange);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // Application exit with a download running: the files stay with an
    // up-to-date checkpoint, nothing is reported, and the next run resumes.
    void destroyedWhileRunning()
    {
        // Two connections at 4 MiB a second need about 2.25 s for 18 MiB. The engine is deleted
        // after 10 MiB, about a second before the end, so it is destroyed in the middle of a
        // transfer.
        const qint64 size = 18 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 4 * 1048576;
        server.setRoute("/d", slow);
        const QString dir = TestProfile::freshDir("destroy");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/d"), dir, 2));
        int reports = 0;
        {
            // Held by a raw pointer so that the deletion happens at a chosen point, after the four
            // signals have been connected.
            auto *engine = new DownloadEngine;
            engine->startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 10 * 1048576, 20000);
            // Connected only now, with the transfer under way, so that the status changes of the
            // start aren't counted. What remains to be counted is what the destructor causes.
            connect(engine, &DownloadEngine::downloadPaused, this, [&] { ++reports; });
            connect(engine, &DownloadEngine::downloadFailed, this, [&] { ++reports; });
            connect(engine, &DownloadEngine::downloadCompleted, this, [&] { ++reports; });
            connect(engine, &DownloadEngine::statusChanged, this, [&] { ++reports; });
            delete engine;
        }
        QCOMPARE(reports, 0);
        // The status is left as it was, since nothing was reported. The runToEnd below therefore
        // starts a task that still says Downloading, and the engine has to accept that.
        QCOMPARE(task->status, int(DownloadTask::Downloading));
        QVERIFY(QFile::exists(task->tempFilePath()));
        // The exit checkpoint is synced and written off the caller's thread.
        DownloadEngine::waitForCleanCheckpoints();
        // Loaded into a separate object on purpose: the counters in task are still in memory and
        // would hide an empty or missing checkpoint.
        DownloadTask probe;
        QVERIFY(probe.loadMeta(task->metaFilePath()));
        QVERIFY(probe.downloadedBytes > 0);

        server.clearRequests();
        server.setRoute("/d", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QCOMPARE(count(server.requests("/d"), "HEAD"), 0);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // The meta file claims all but the last 100 bytes, yet no temp file holds them. Trusting it
    // would fetch 100 bytes and leave the rest of the file blank, so the engine has to drop the
    // claim, probe once and fetch the whole file.
    void metaWithoutTempFileProbesAgain()
    {
        const qint64 size = 2 * 1048576;
        server.setRoute("/m", TestServer::Route::generated(size));
        const QString dir = TestProfile::freshDir("metaonly");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/m"), dir, 2));
        task->fileSize = size;
        task->supportsRange = true;
        ChunkInfo c;
        c.endByte = size - 1;
        c.downloadedBytes = size - 100;
        task->chunks = {c};
        QVERIFY(task->saveMeta());
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QCOMPARE(count(server.requests("/m"), "HEAD"), 1);
        QCOMPARE(task->downloadedBytes, size);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // A meta file that claims every range: with a digest the digest checks
    // the claim; without one the probe must vouch for the same file, or the
    // claim is dropped. Either way the end is the server's file.
    void resumeWithEverythingDone_data()
    {
        // heads is the exact number of HEAD requests over the whole row, including the retry in
        // the last one; fetches says whether a GET is expected at all. A row with rightBytes false
        // has zeros in the temp file, so it can end well only if the file is fetched again.
        QTest::addColumn<QByteArray>("serverEtag");
        QTest::addColumn<QString>("metaEtag");
        QTest::addColumn<bool>("rightBytes");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<int>("heads");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("no validators anywhere") << QByteArray() << QString() << true << false << 1 << false;
        QTest::newRow("same ETag") << QByteArray("\"e1\"") << QStringLiteral("\"e1\"") << true << false << 1 << false;
        QTest::newRow("zeros, meta names no version") << QByteArray("\"e1\"") << QString() << false << false << 1 << true;
        QTest::newRow("zeros, other ETag") << QByteArray("\"e2\"") << QStringLiteral("\"e1\"") << false << false << 1
                                           << true;
        // The digest alone settles this row, so the server isn't asked at all.
        QTest::newRow("right bytes, digest") << QByteArray("\"e1\"") << QString() << true << true << 0 << false;
        // The digest fails, nothing is kept, and the retry fetches the file.
        QTest::newRow("zeros, digest") << QByteArray("\"e1\"") << QStringLiteral("\"e1\"") << false << true << 1
                                       << true;
    }
    void resumeWithEverythingDone()
    {
        QFETCH(QByteArray, serverEtag);
        QFETCH(QString, metaEtag);
        QFETCH(bool, rightBytes);
        QFETCH(bool, digest);
        QFETCH(int, heads);
        QFETCH(bool, fetches);
        const qint64 size = 1000;
        const QString dir = TestProfile::freshDir("alldone");
        TestServer::Route route = TestServer::Route::generated(size);
        route.etag = serverEtag;
        server.setRoute("/done", route);
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/done"), dir, 2));
        task->fileSize = size;
        task->supportsRange = true;
        task->etag = metaEtag;
        // Taken from the bytes the server would send, whatever is in the temp file. It therefore
        // matches the rows with the right bytes and fails on the zeros.
        if (digest)
            task->fileHash = QString::fromLatin1(
                QCryptographicHash::hash(TestServer::generatedBytes(0, size), QCryptographicHash::Sha256).toHex());
        // One range that covers the file, from the default start to byte 999, and is marked
        // completed as well as fully counted.
        ChunkInfo c;
        c.endByte = size - 1;
        c.downloadedBytes = size;
        c.completed = true;
        task->chunks = {c};
        QVERIFY(task->saveMeta());
        // Right or wrong, the content has the full 1000 bytes, so the file's size can't give the
        // wrong rows away.
        QFile tmp(task->tempFilePath());
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.write(rightBytes ? TestServer::generatedBytes(0, size) : QByteArray(int(size), '\0'));
        tmp.close();
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        bool ok = outcome.wait();
        // With a digest the claim is judged on disk before the network is used, hence no request
        // at this point. The failure removes the temp and meta files; if they stayed, the next
        // start would meet the same false claim and fail again.
        if (digest && !rightBytes) {
            QVERIFY(!ok);
            QVERIFY2(outcome.error().startsWith(QStringLiteral("文件哈希校验失败")), qPrintable(outcome.error()));
            QCOMPARE(server.requestCount("/done"), 0);
            QVERIFY(!QFile::exists(task->tempFilePath()));
            QVERIFY(!QFile::exists(task->metaFilePath()));
            // A second recorder on the same engine, because outcome already holds the failure of
            // the first run. Requests aren't cleared in between, so the counts below cover both
            // runs.
            Outcome retry(&engine);
            engine.startDownload(task.get());
            ok = retry.wait();
            QVERIFY2(ok, qPrintable(retry.error()));
        }
        QVERIFY2(ok, qPrintable(outcome.error()));
        QCOMPARE(count(server.requests("/done"), "HEAD"), heads);
        QCOMPARE(count(server.requests("/done"), "GET") > 0, fetches);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // Splitting leaves more ranges than connections; a resume takes them a
    // few at a time, never one connection per range.
    void resumeKeepsToTheConnectionCount()
    {
        // Eight ranges of 600000 bytes for a task with two connections. At 4194304 bytes a second
        // a range lasts about 143 ms, long enough to see in the arrival times whether a third
        // connection was opened too early.
        const qint64 size = 8 * 600000;
        TestServer::Route route = TestServer::Route::generated(size);
        route.bytesPerSecond = 4 * 1048576;
        server.setRoute("/many", route);
        const QString dir = TestProfile::freshDir("manyranges");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/many"), dir, 2));
        task->fileSize = size;
        task->supportsRange = true;
        for (int i = 0; i < 8; ++i) {
            ChunkInfo c;
            c.index = i;
            // Both ends are inclusive and the ranges touch without a gap: i = 1 covers 600000 to
            // 1199999, and i = 7 ends at 4799999, the last byte of the file.
            c.startByte = i * 600000;
            c.endByte = c.startByte + 599999;
            task->chunks.append(c);
        }
        QVERIFY(task->saveMeta());
        // Without a temp file the engine would set the saved ranges aside and probe, as
        // metaWithoutTempFileProbesAgain shows. It only needs to have the full length here, since
        // no range claims a downloaded byte.
        QFile tmp(task->tempFilePath());
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        QVERIFY(tmp.resize(size));
        tmp.close();
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        QList<qint64> arrivals;
        for (const auto &r : server.requests("/many")) {
            if (r.method == "GET")
                arrivals.append(r.receivedMs);
        }
        // One GET for each saved range, so the resume took the ranges as they were and asked for
        // none twice.
        QCOMPARE(arrivals.size(), 8);
        // A range takes about 140 ms at this rate: the third request waits
        // for one of the first two to end.
        std::sort(arrivals.begin(), arrivals.end());
        // The bound is lower than the 143 ms of a range because the first two requests don't
        // arrive at quite the same moment. Three connections opened together would arrive only a
        // few milliseconds apart.
        QVERIFY2(arrivals.at(2) - arrivals.at(0) >= 100,
                 qPrintable(QStringLiteral("third request %1 ms after the first").arg(arrivals.at(2) - arrivals.at(0))));
    }

    void pauseDuringProbe()
    {
        // The delayed header keeps the probe unanswered for 600 ms, which leaves room to pause
        // while the engine knows neither the size nor whether ranges are supported.
        TestServer::Route r = TestServer::Route::generated(1500000);
        r.headerDelayMs = 600;
        server.setRoute("/pp", r);
        const QString dir = TestProfile::freshDir("probepause");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/pp"), dir, 2));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        // The pause has to fall between the probe's request and its answer. Waiting until the
        // server has logged the request makes sure the probe is really on its way.
        QVERIFY(server.waitForRequests(1, 5000, "/pp"));
        engine.pauseDownload(task.get());
        QCOMPARE(outcome.paused.size(), 1);
        // The probe's answer comes 600 ms after its request: past that, it
        // has started nothing.
        const qint64 answered = server.requests("/pp").first().receivedMs + 600;
        // Either event would mean that the late answer was acted on after the pause: a GET if it
        // was taken as good, a failure if it was taken as an error.
        QVERIFY(!happensBy(answered, [&] { return count(server.requests("/pp"), "GET") > 0 || !outcome.failed.isEmpty(); }));
        QCOMPARE(task->status, int(DownloadTask::Paused));
        QCOMPARE(outcome.failed.size(), 0);
        QCOMPARE(count(server.requests("/pp"), "GET"), 0);
        QVERIFY(!QFile::exists(task->tempFilePath()));

        // The same engine and the same recorder go on from here, so this also shows that an
        // abandoned probe doesn't block a later start.
        server.setRoute("/pp", TestServer::Route::generated(1500000));
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, 1500000));
    }

    void cancelInFlight()
    {
        // Four ranges of 1 MiB at 200000 bytes a second take over 5 s each, so transfers are still
        // open when the cancel comes.
        TestServer::Route r = TestServer::Route::generated(4 * 1048576);
        r.bytesPerSecond = 200000;
        server.setRoute("/c", r);
        const QString dir = TestProfile::freshDir("cancel");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/c"), dir, 4));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 0, 10000);
        engine.pauseDownload(task.get());
        QTRY_VERIFY_WITH_TIMEOUT(task->status == DownloadTask::Paused, 10000);
        // Remembered before the second start, so that the wait below ends on a GET of the resumed
        // run. The cancel then meets live connections and not an engine that is still idle.
        const int before = count(server.requests("/c"), "GET");
        engine.startDownload(task.get());
        QTRY_VERIFY_WITH_TIMEOUT(count(server.requests("/c"), "GET") > before, 10000);
        QElapsedTimer t;
        // Measures the call alone: cancelDownload must return without waiting for the slow
        // responses to finish.
        t.start();
        engine.cancelDownload(task.get());
        QVERIFY(t.elapsed() < 2000);
        // The files go away off the caller's thread, so looking for them right after the cancel
        // would be a race.
        DownloadEngine::waitForCleanCheckpoints();
        QVERIFY(!QFile::exists(task->tempFilePath()));
        QVERIFY(!QFile::exists(task->metaFilePath()));
        // Aborted connections may report late. The user asked for the cancel, so it must not show
        // up as a failed download.
        QTest::qWait(200);
        QCOMPARE(outcome.failed.size(), 0);
        QVERIFY(!engine.isRunning());
    }

    void staleConnections_data()
    {
        QTest::addColumn<qint64>("stallAfter");
        QTest::newRow("silent after data") << qint64(100000);
        QTest::newRow("never sends a byte") << qint64(0);
    }
    void staleConnections()
    {
        QFETCH(qint64, stallAfter);
        const qint64 size = 2 * 1048576;
        TestServer::Route r = TestServer::Route::generated(size);
        r.stallAfter = stallAfter;
        // Limits the fault to one response, so a replacement request can get through.
        // staleRetriesExhausted sets no such limit.
        r.faultyResponses = 1;
        server.setRoute("/s", r);
        const QString dir = TestProfile::freshDir("stale");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/s"), dir, 2));
        DownloadEngine engine;
        // One second without data counts as a stall here, which keeps the test short; the retries
        // leave room to replace the silent connection.
        engine.setTimeoutSeconds(1);
        engine.setMaxRetries(3);
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(20000), qPrintable(outcome.error()));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        // Two connections account for two GETs, so a third can only be a repeated request.
        QVERIFY(count(server.requests("/s"), "GET") >= 3); // the stalled answer was replaced
    }

    void staleRetriesExhausted()
    {
        TestServer::Route r = TestServer::Route::generated(1000000);
        r.stallAfter = 1000;
        server.setRoute("/se", r);
        const QString dir = TestProfile::freshDir("staleout");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/se"), dir, 1));
        DownloadEngine engine;
        engine.setTimeoutSeconds(1);
        // With no retries allowed, the first timeout ends the download.
        engine.setMaxRetries(0);
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY(!outcome.wait(20000));
        // A single connection means a single range, so the chunk number in the text is certain to
        // be 0. The 1 is the timeout set above.
        QCOMPARE(outcome.error(), QStringLiteral("Chunk 0 超时无数据: 1 秒"));
        // A timeout casts no doubt on the bytes already received, so the temp file stays, unlike
        // after a failed digest.
        QVERIFY(QFile::exists(task->tempFilePath()));
    }

    // In every attempt one range is refused (503) and waits a second for its
    // retry, while the other's answer names another total size: the file
    // changed, and the fourth change ends the download. The retry that was
    // still waiting then belongs to a failed run and must not ask again.
    void retryWaitingWhenTheRunFailsAsksNothing()
    {
        const qint64 size = 2 * 1048576;
        // The handler keeps its own reference, so the counter lives as long as the route, which is
        // still registered when this function has returned. It is atomic because two requests may
        // be handled at the same time.
        auto gets = std::make_shared<std::atomic<int>>(0);
        server.setRoute("/late", TestServer::Route::respond([size, gets](const TestServer::Request &req) {
            TestServer::Response r;
            r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            const QList<QByteArray> span = req.header("range").mid(6).split('-');
            // The probe, or a GET without a usable range, gets the original size and the promise
            // of range support. That makes the engine split the file in two and fixes the total
            // that later answers contradict.
            if (req.method != "GET" || span.size() != 2) {
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
                return r;
            }
            const qint64 start = span.value(0).toLongLong();
            const qint64 end = span.value(1).toLongLong();
            // The counter pairs up the two GETs of an attempt: numbers 0, 2, 4 and 6 are refused,
            // while 1, 3, 5 and 7 carry the changed total.
            if (gets->fetch_add(1) % 2 == 0) {
                r.status = 503;
                return r;
            }
            // Judged after the refusal, so the retry is already waiting.
            QThread::msleep(150);
            // The probe named 2097152 bytes, while the answer reads for example "bytes
            // 0-1048575/2097153". The range and the body match the request, so the total is the
            // one thing that tells the engine the file has changed.
            const qint64 changedTotal = size + 1;
            r.status = 206;
            r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + "-"
                                                                         + QByteArray::number(end) + "/"
                                                                         + QByteArray::number(changedTotal)));
            r.body = TestServer::generatedBytes(start, end - start + 1);
            return r;
        }));
        const QString dir = TestProfile::freshDir("lateretry");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/late"), dir, 2));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY(!outcome.wait(20000));
        QCOMPARE(outcome.error(), QStringLiteral("服务器上的文件不断变化，下载已停止"));
        // Four attempts with two ranges each give 8 GETs. The number is kept so that a late ninth
        // one can be noticed.
        const int asked = count(server.requests("/late"), "GET");
        QCOMPARE(asked, 8);
        // The last refusal's retry falls due a second after it: past that,
        // no GET may have followed.
        qint64 lastRefusal = 0;
        int seen = 0;
        for (const auto &req : server.requests("/late")) {
            // The method is tested first, so seen advances on GETs alone and follows the handler's
            // counter. The last even number is 6, the refusal of the fourth attempt.
            if (req.method == "GET" && seen++ % 2 == 0)
                lastRefusal = req.receivedMs;
        }
        QVERIFY(lastRefusal > 0);
        QVERIFY(!happensBy(lastRefusal + 1000, [&] { return count(server.requests("/late"), "GET") != asked; }));
        QCOMPARE(count(server.requests("/late"), "GET"), asked);
    }

    // The meta file may be written while writes are still queued. With a
    // writer far slower than the network, a crash must still find every
    // byte the checkpoint claims on disk.
    void checkpointNeverClaimsUnwrittenBytes()
    {
        // Two connections at 4 MiB a second need at least 8 s for 64 MiB, so the download is still
        // running after the wait below.
        const qint64 size = 64 * 1048576;
        TestServer::Route r = TestServer::Route::generated(size);
        r.bytesPerSecond = 4 * 1048576;
        server.setRoute("/cp", r);
        const QString dir = TestProfile::freshDir("checkpoint");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/cp"), dir, 2));
        DownloadEngine engine;
        engine.setWriteDelayForTesting(40);
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(task->metaFilePath()), 10000);
        // Let the queue grow well past the roll-back margin, then crash.
        // The writer manages a few hundred KiB a second, the server sends 8 MiB.
        QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 3 * DownloadTask::ResumeRollback, 10000);
        QTest::qWait(2100);
        QVERIFY(engine.isRunning());
        // Read right before the crash. It counts bytes received, including those still queued for
        // the writer, and is compared with the claims in the meta file further down.
        const qint64 counted = task->downloadedBytes;
        engine.abandonForTesting();

        const QJsonObject meta = readJson(task->metaFilePath());
        QVERIFY2(meta.contains("chunks"), qPrintable(task->metaFilePath()));
        const QJsonArray chunks = meta.value("chunks").toArray();
        QCOMPARE(chunks.size(), 2);
        QFile file(task->tempFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        qint64 claimed = 0;
        for (const QJsonValue &v : chunks) {
            const QJsonObject c = v.toObject();
            // Going through QVariant reads the 64-bit value whether the JSON holds it as a number
            // or as a string.
            const qint64 start = c.value("startByte").toVariant().toLongLong();
            const qint64 done = c.value("downloadedBytes").toVariant().toLongLong();
            claimed += done;
            QVERIFY(file.seek(start));
            // The bytes are compared and not just counted, because a stretch not yet written may
            // still be readable as blank space. A short read fails too, since the lengths then
            // differ.
            const QByteArray onDisk = file.read(done);
            QVERIFY2(onDisk == TestServer::generatedBytes(start, done),
                     qPrintable(QString("chunk at %1 claims %2 bytes not on disk").arg(start).arg(done)));
        }
        // The situation the check is about: far more counted than written
        // (the writer's queue holds at most a few MiB before the transfers
        // are held, so the gap is that queue and the checkpoint's age).
        QVERIFY2(counted - claimed > 1048576,
                 qPrintable(QString("counted %1 claimed %2").arg(counted).arg(claimed)));

        // And the crashed download resumes to a byte-exact file.
        DownloadEngine again;
        Outcome outcome2(&again);
        // The task object still counts more than the meta file claims. A resume that went by that
        // count would skip bytes that were never written, and the final comparison would find the
        // hole.
        server.setRoute("/cp", TestServer::Route::generated(size));
        again.startDownload(task.get());
        QVERIFY2(outcome2.wait(), qPrintable(outcome2.error()));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    void speedLimitHolds()
    {
        const qint64 rate = 1048576;
        BandwidthLimiter::instance()->setRateOverride(rate);
        const qint64 size = 3 * 1048576;
        server.setRoute("/sl", TestServer::Route::generated(size));
        const QString dir = TestProfile::freshDir("limit");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/sl"), dir, 4));
        DownloadEngine engine;
        QElapsedTimer clock;
        // Starts at the lowest value so that the first sample replaces it, even when the download
        // is behind the budget and the excess is negative.
        qint64 worstExcess = LLONG_MIN;
        // Sampled far more often than the progress tick: the ends of ranges
        // that finish together come within a few milliseconds of each other.
        QTimer sampler;
        sampler.setInterval(2);
        connect(&sampler, &QTimer::timeout, this, [&]() {
            // The budget grows with the clock: after 500 ms it is 524288 bytes, so 600000 counted
            // bytes are an excess of 75712, within the 131072 allowed at the end.
            worstExcess = qMax(worstExcess, task->downloadedBytes - rate * clock.elapsed() / 1000);
        });
        sampler.start();
        Outcome outcome(&engine);
        // Started before the engine, so no byte can arrive on a budget that isn't running yet. The
        // sampler is already active, but its timeouts need the event loop, which runs in wait(),
        // after the clock has started.
        clock.start();
        engine.startDownload(task.get());
        const bool ok = outcome.wait(30000);
        // Lifted before the checks, because a failing QVERIFY2 leaves the function at once and
        // would skip it.
        BandwidthLimiter::instance()->setRateOverride(0);
        QVERIFY2(ok, qPrintable(outcome.error()));
        // Never ahead of the budget by more than one burst of the bucket.
        QVERIFY2(worstExcess <= 128 * 1024, qPrintable(QString::number(worstExcess)));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    void multiPart()
    {
        // Three different sizes, so a part saved under another part's name fails the check.
        const QList<qint64> sizes{1200000, 700000, 2100000};
        QStringList urls, hashes;
        for (int i = 0; i < 3; ++i) {
            const QString path = QString("/mp/game.part%1.zip").arg(i + 1);
            server.setRoute(path, TestServer::Route::generated(sizes[i]));
            urls << server.url(path).toString();
            hashes << QString::fromLatin1(
                QCryptographicHash::hash(TestServer::generatedBytes(0, sizes[i]), QCryptographicHash::Sha256).toHex());
        }
        const QString dir = TestProfile::freshDir("multipart");
        // The task's own URL has no route. The part URLs have to take its place, and the last
        // check confirms that it was never requested.
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/unused"), dir, 2));
        task->partUrls = urls;
        task->partHashes = hashes;
        task->fileHash = QString(64, QLatin1Char('0')); // describes the whole, never a part
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        // Leaves time for a surplus signal: the download must be reported once for the whole and
        // not once for each part.
        QTest::qWait(100);
        QCOMPARE(outcome.completed.size(), 1);
        QCOMPARE(task->completedPartFiles.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The file names come from the last segment of the part URLs, in the task's directory.
            const QString expected = QDir(dir).filePath(QString("game.part%1.zip").arg(i + 1));
            QCOMPARE(task->completedPartFiles[i], expected);
            QVERIFY(TestServer::verifyGeneratedFile(expected, sizes[i]));
            QVERIFY(!QFile::exists(expected + ".download"));
            QVERIFY(!QFile::exists(expected + ".meta"));
        }
        QCOMPARE(server.requestCount("/unused"), 0);
    }

    void pausedSecondPartResumesThere()
    {
        const QString dir = TestProfile::freshDir("mppause");
        server.setRoute("/q/a.part1.zip", TestServer::Route::generated(800000));
        TestServer::Route slow = TestServer::Route::generated(3 * 1048576);
        // The first part passes at full speed, while the second takes about 1.5 s over two
        // connections, which leaves time to pause inside it.
        slow.bytesPerSecond = 1048576;
        server.setRoute("/q/a.part2.zip", slow);
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/unused"), dir, 2));
        task->partUrls = QStringList{server.url("/q/a.part1.zip").toString(), server.url("/q/a.part2.zip").toString()};
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        // currentPart counts from 0, so 1 is the second part.
        QTRY_VERIFY_WITH_TIMEOUT(task->currentPart == 1 && task->downloadedBytes > 300000, 20000);
        engine.pauseDownload(task.get());
        QVERIFY(QFile::exists(task->partMetaFilePath(1)));
        QVERIFY(QFile::exists(task->partTempFilePath(1)));
        // The first part is finished by now, but that alone must not be reported as a completed
        // download.
        QCOMPARE(outcome.completed.size(), 0);

        server.clearRequests();
        server.setRoute("/q/a.part2.zip", TestServer::Route::generated(3 * 1048576));
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        // No request for the finished part and no HEAD for the second: the resume goes straight to
        // the interrupted part and relies on its checkpoint.
        QCOMPARE(server.requestCount("/q/a.part1.zip"), 0);
        QCOMPARE(count(server.requests("/q/a.part2.zip"), "HEAD"), 0);
        QCOMPARE(outcome.completed.size(), 1);
        QVERIFY(TestServer::verifyGeneratedFile(task->partFilePath(1), 3 * 1048576));
        // The first part was finished before the pause and has to be in the list still, although
        // this run didn't fetch it.
        QCOMPARE(task->completedPartFiles.size(), 2);
    }

    void restartDiscardsProgress()
    {
        const qint64 size = 2 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 1048576;
        server.setRoute("/rs", slow);
        const QString dir = TestProfile::freshDir("restart");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/rs"), dir, 2));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 100000, 10000);
        engine.pauseDownload(task.get());
        server.clearRequests();
        server.setRoute("/rs", TestServer::Route::generated(size));
        // The task is paused with a usable checkpoint, which startDownload would resume without a
        // HEAD. The single HEAD below shows that a restart ignores it and begins with a probe.
        engine.restartDownload(task.get());
        QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        QCOMPARE(count(server.requests("/rs"), "HEAD"), 1);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }
};

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included after it; without
// that the test slots have no meta-object and the program doesn't link.
ORVANE_TEST_MAIN(DownloadEngineResumeTest)
#include "tst_downloadengine_resume.moc"
