#include "download/bandwidthlimiter.h"
#include "download/speedmeter.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace EngineTest;

// The rules that keep a download fast without changing its results: a range
// stuck on a slow connection moves to a fresh one, a free connection takes
// half of the largest rest, and a clean pause resumes every range exactly
// where it stopped.
class DownloadEnginePerfTest : public QObject
{
    Q_OBJECT

    TestServer server;

    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    static qint64 claimedIn(const QString &metaPath)
    {
        qint64 sum = 0;
        for (const QJsonValue &v : readJson(metaPath).value("chunks").toArray())
            sum += v.toObject().value("downloadedBytes").toVariant().toLongLong();
        return sum;
    }

    static qint64 rangeStart(const TestServer::Request &r)
    {
        return r.header("range").mid(6).split('-').first().toLongLong();
    }
    static qint64 rangeEnd(const TestServer::Request &r)
    {
        return r.header("range").split('-').value(1).toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    void init()
    {
        server.clearRoutes();
        server.clearRequests();
        BandwidthLimiter::instance()->setRateOverride(0);
    }

    // Four 512 KiB ranges. The first three answers are reset before their
    // first byte, so their retries go out a second later, at the second rate;
    // the fourth range keeps the first rate on its original connection.
    void slowConnectionHandover_data()
    {
        QTest::addColumn<qint64>("firstRate");
        QTest::addColumn<qint64>("laterRate");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("one connection 16 times slower") << qint64(16384) << qint64(262144) << true;
        // Within a factor of two of each other: nothing to gain by moving.
        QTest::newRow("connections alike") << qint64(262144) << qint64(131072) << false;
    }

    void slowConnectionHandover()
    {
        QFETCH(qint64, firstRate);
        QFETCH(qint64, laterRate);
        QFETCH(bool, handedOver);

        const qint64 chunk = 524288;
        const qint64 size = 4 * chunk;
        TestServer::Route first = TestServer::Route::generated(size);
        first.bytesPerSecond = firstRate;
        first.resetAfter = 0;
        first.faultyResponses = 3;
        server.setRoute("/h", first);
        const QString dir = TestProfile::freshDir("handover");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/h"), dir, 4));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        // HEAD and the four first GETs.
        QVERIFY(server.waitForRequests(5, 10000, "/h"));
        TestServer::Route later = TestServer::Route::generated(size);
        later.bytesPerSecond = laterRate;
        server.setRoute("/h", later);
        QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));

        // Resets come before any byte and no remainder is large enough to
        // split, so a request that starts inside a range can only be a
        // handover of that range's remainder.
        QList<TestServer::Request> midRange;
        QSet<int> firstConnections;
        for (const auto &r : server.requests("/h")) {
            if (r.method != "GET")
                continue;
            const qint64 start = rangeStart(r);
            if (start % chunk != 0) {
                midRange.append(r);
                QCOMPARE(rangeEnd(r), (start / chunk + 1) * chunk - 1);
            } else {
                firstConnections.insert(r.connection);
            }
        }
        if (handedOver) {
            QVERIFY(!midRange.isEmpty());
            for (const auto &r : midRange)
                QVERIFY2(!firstConnections.contains(r.connection), "a handover reuses the slow connection");
        } else {
            QVERIFY2(midRange.isEmpty(), qPrintable(QString("%1 handovers").arg(midRange.size())));
        }
        QCOMPARE(task->chunks.size(), 4);
    }

    // The first range finishes while the second has all of its 12 MiB to
    // go: the free connection takes the far half of what is left. A second
    // range with a request running is asked again up to the cut from where
    // it stands; one waiting for its retry (its first answer was a 503) is
    // only shortened, and its own retry, a second after the refusal, asks
    // for the near half.
    void freeConnectionSplitsTheLargestRest_data()
    {
        QTest::addColumn<bool>("waitingForRetry");
        QTest::newRow("running") << false;
        QTest::newRow("waiting for its retry") << true;
    }
    void freeConnectionSplitsTheLargestRest()
    {
        QFETCH(bool, waitingForRetry);
        const qint64 MiB = 1048576;
        const qint64 second = MiB;
        const qint64 size = second + 12 * MiB;
        auto refusals = std::make_shared<std::atomic<int>>(waitingForRetry ? 1 : 0);
        TestServer::Route route = TestServer::Route::respond([size, second, refusals](const TestServer::Request &req) {
            TestServer::Response r;
            r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            const QList<QByteArray> span = req.header("range").mid(6).split('-');
            const qint64 start = span.value(0).toLongLong();
            const qint64 end = qMin(size - 1, span.value(1).toLongLong());
            if (req.method != "GET" || span.size() != 2) {
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
                return r;
            }
            if (start == second && refusals->fetch_sub(1) > 0) {
                r.status = 503;
                return r;
            }
            r.status = 206;
            r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + "-"
                                                                         + QByteArray::number(end) + "/"
                                                                         + QByteArray::number(size)));
            r.body = TestServer::generatedBytes(start, end - start + 1);
            return r;
        });
        // Slow enough that the far half is not done before the retry.
        route.bytesPerSecond = 4 * MiB;
        server.setRoute("/split", route);

        std::unique_ptr<DownloadTask> task =
            resumedTask(server.url("/split"), TestProfile::freshDir("split"), size,
                        {chunk(0, 0, second - 1, second - 256 * 1024), chunk(1, second, size - 1)});
        QVERIFY(task);

        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(30000), qPrintable(outcome.error()));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));

        QList<TestServer::Request> gets;
        for (const auto &r : server.requests("/split")) {
            if (r.method == "GET")
                gets.append(r);
        }
        // The new range: the first request for the file's end that starts
        // past the second range's start.
        const auto fresh = std::find_if(gets.cbegin(), gets.cend(), [&](const TestServer::Request &r) {
            return rangeEnd(r) == size - 1 && rangeStart(r) > second;
        });
        QVERIFY(fresh != gets.cend());
        const qint64 cut = rangeStart(*fresh);
        const auto near = std::find_if(gets.cbegin(), gets.cend(),
                                       [&](const TestServer::Request &r) { return rangeEnd(r) == cut - 1; });
        QVERIFY2(near != gets.cend(), "the second range is never asked for up to the cut");
        const qint64 from = rangeStart(*near);
        QVERIFY(from >= second);
        QCOMPARE(cut, from + (size - from) / 2);
        if (waitingForRetry) {
            QCOMPARE(from, second);
            QCOMPARE(cut, second + 6 * MiB);
            // The refused request is the range's first.
            const auto refused = std::find_if(gets.cbegin(), gets.cend(),
                                              [&](const TestServer::Request &r) { return rangeStart(r) == second; });
            QCOMPARE(rangeEnd(*refused), size - 1);
            const qint64 waited = near->receivedMs - refused->receivedMs;
            QVERIFY2(waited >= 900, qPrintable(QString("asked again %1 ms after the refusal").arg(waited)));
            QVERIFY(fresh->receivedMs < near->receivedMs);
        }
    }

    // A pause (or the engine's end) drains, flushes the file to disk and
    // marks the checkpoint clean; the resume then asks every range from
    // exactly where it stopped.
    void cleanPauseResumesExactly_data()
    {
        QTest::addColumn<bool>("destroyEngine");
        QTest::newRow("pause") << false;
        QTest::newRow("engine destroyed") << true;
    }

    void cleanPauseResumesExactly()
    {
        QFETCH(bool, destroyEngine);
        const qint64 size = 24 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 4 * 1048576;
        server.setRoute("/p", slow);
        const QString dir = TestProfile::freshDir("cleanpause");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/p"), dir, 3));
        {
            auto *engine = new DownloadEngine;
            engine->startDownload(task.get());
            // Every range well past the 4 MiB a roll-back would take away.
            QTRY_VERIFY_WITH_TIMEOUT(task->chunks.size() == 3 && task->chunks.at(0).downloadedBytes > 5 * 1048576
                                         && task->chunks.at(1).downloadedBytes > 5 * 1048576
                                         && task->chunks.at(2).downloadedBytes > 5 * 1048576,
                                     20000);
            if (destroyEngine)
                delete engine;
            else
                engine->pauseDownload(task.get());
            if (!destroyEngine)
                delete engine;
        }

        DownloadEngine::waitForCleanCheckpoints();
        const QJsonObject meta = readJson(task->metaFilePath());
        QVERIFY(meta.value("clean").toBool(false));
        struct Saved
        {
            qint64 start, end, resume;
        };
        QList<Saved> saved;
        for (const QJsonValue &v : meta.value("chunks").toArray()) {
            const QJsonObject c = v.toObject();
            QVERIFY(!c.value("completed").toBool());
            const qint64 start = c.value("startByte").toVariant().toLongLong();
            saved.append({start, c.value("endByte").toVariant().toLongLong(),
                          start + c.value("downloadedBytes").toVariant().toLongLong()});
        }
        QCOMPARE(saved.size(), 3);

        server.clearRequests();
        server.setRoute("/p", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QSet<qint64> asked;
        for (const auto &r : server.requests("/p")) {
            QCOMPARE(r.method, QByteArray("GET"));
            const qint64 start = rangeStart(r);
            asked.insert(start);
            // Splits may add requests further on; none goes back below where
            // its range had stopped.
            for (const Saved &c : qAsConst(saved)) {
                if (start >= c.start && start <= c.end)
                    QVERIFY2(start >= c.resume, qPrintable(QString("re-fetch from %1, saved %2").arg(start).arg(c.resume)));
            }
        }
        for (const Saved &c : qAsConst(saved))
            QVERIFY2(asked.contains(c.resume), qPrintable(QString("no request from %1").arg(c.resume)));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // A checkpoint written while the download runs is taken by the writer
    // after a sync, so it claims only bytes that are really in the file: a
    // slow disk keeps the counted bytes well ahead of it, the crash that
    // follows loses nothing the checkpoint claimed, and the resume asks for
    // no claimed byte again.
    void runningCheckpointClaimsOnlyWrittenBytes()
    {
        const qint64 size = 32 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 2 * 1048576;
        server.setRoute("/c", slow);
        const QString dir = TestProfile::freshDir("runningcheckpoint");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/c"), dir, 2));
        {
            DownloadEngine engine;
            engine.setWriteDelayForTesting(3);
            engine.startDownload(task.get());
            // A timer checkpoint past what a roll-back would take away, then
            // a crash while writes are still queued.
            QTRY_VERIFY_WITH_TIMEOUT(claimedIn(task->metaFilePath()) > DownloadTask::ResumeRollback, 20000);
            QVERIFY(engine.isRunning());
            engine.abandonForTesting();
        }
        const QJsonObject meta = readJson(task->metaFilePath());
        QVERIFY(meta.value("clean").toBool(false));
        QList<QPair<qint64, qint64>> claimed; // start, resume position
        qint64 recorded = 0;
        for (const QJsonValue &v : meta.value("chunks").toArray()) {
            const QJsonObject c = v.toObject();
            const qint64 start = c.value("startByte").toVariant().toLongLong();
            const qint64 done = c.value("downloadedBytes").toVariant().toLongLong();
            claimed.append({start, start + done});
            recorded += done;
        }
        QVERIFY2(recorded > DownloadTask::ResumeRollback, qPrintable(QString::number(recorded)));
        // Every claimed byte is the server's byte at that offset.
        QFile temp(task->tempFilePath());
        QVERIFY(temp.open(QIODevice::ReadOnly));
        for (const auto &c : qAsConst(claimed)) {
            QVERIFY(temp.seek(c.first));
            QCOMPARE(temp.read(c.second - c.first), TestServer::generatedBytes(c.first, c.second - c.first));
        }
        temp.close();
        DownloadTask loaded;
        QVERIFY(loaded.loadMeta(task->metaFilePath()));
        QCOMPARE(loaded.downloadedBytes, recorded);

        server.clearRequests();
        server.setRoute("/c", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        for (const auto &r : server.requests("/c")) {
            QCOMPARE(r.method, QByteArray("GET"));
            for (const auto &c : qAsConst(claimed))
                QVERIFY2(rangeStart(r) < c.first || rangeStart(r) >= c.second,
                         qPrintable(QString("asked again from %1, claimed up to %2").arg(rangeStart(r)).arg(c.second)));
        }
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // The speed a handover judges a connection by: bytes over the window's
    // own span, the oldest samples dropping out, a new request starting over.
    void rateWindow_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QList<qint64>>("requests");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("rate");
        QTest::newRow("one sample") << QList<qint64>{1000} << QList<qint64>{500} << QList<qint64>{0} << qint64(0)
                                    << qint64(0);
        QTest::newRow("steady") << QList<qint64>{0, 300, 600} << QList<qint64>{0, 300000, 600000}
                                << QList<qint64>{0, 0, 0} << qint64(600) << qint64(1000000);
        QTest::newRow("stalled") << QList<qint64>{0, 300, 600, 900} << QList<qint64>{7000, 7000, 7000, 7000}
                                 << QList<qint64>{0, 0, 0, 0} << qint64(900) << qint64(0);
        // Ten samples: the first two fall out, the burst at the start with them.
        QTest::newRow("old samples drop out")
            << QList<qint64>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}
            << QList<qint64>{0, 900000, 901000, 902000, 903000, 904000, 905000, 906000, 907000, 908000}
            << QList<qint64>(10, 0) << qint64(700) << qint64(10000);
        QTest::newRow("new request starts over") << QList<qint64>{0, 300, 600, 900} << QList<qint64>{0, 3000, 3000, 4000}
                                                 << QList<qint64>{0, 0, 3000, 3000} << qint64(300) << qint64(3333);
        QTest::newRow("count going back starts over")
            << QList<qint64>{0, 300, 600, 900} << QList<qint64>{0, 3000, 1000, 2000} << QList<qint64>{5, 5, 5, 5}
            << qint64(300) << qint64(3333);
    }

    void rateWindow()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<qint64>, counts);
        QFETCH(QList<qint64>, requests);
        QFETCH(qint64, span);
        QFETCH(qint64, rate);
        RateWindow w;
        for (int i = 0; i < times.size(); ++i)
            w.sample(times.at(i), requests.at(i), counts.at(i));
        QCOMPARE(w.spanMs(), span);
        QCOMPARE(w.rate(), rate);
        QCOMPARE(w.lastSampleMs(), times.last());
    }

    // The key alone decides: present and true skips the roll-back; false,
    // absent (every older meta file) or not a boolean keeps it.
    void cleanKeyOnLoad_data()
    {
        QTest::addColumn<QJsonValue>("clean");
        QTest::addColumn<bool>("rolledBack");
        QTest::newRow("true") << QJsonValue(true) << false;
        QTest::newRow("false") << QJsonValue(false) << true;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("text") << QJsonValue(QStringLiteral("true")) << true;
    }

    void cleanKeyOnLoad()
    {
        QFETCH(QJsonValue, clean);
        QFETCH(bool, rolledBack);
        DownloadTask source;
        source.fileSize = 32 * 1048576;
        source.supportsRange = true;
        ChunkInfo a;
        a.index = 0;
        a.startByte = 0;
        a.endByte = 16 * 1048576 - 1;
        a.downloadedBytes = 9 * 1048576;
        ChunkInfo b = a;
        b.index = 1;
        b.startByte = 16 * 1048576;
        b.endByte = 32 * 1048576 - 1;
        b.downloadedBytes = 1048576;
        source.chunks = {a, b};
        QJsonObject o = source.metaJson(source.chunks);
        QVERIFY(!o.contains("clean"));
        if (!clean.isUndefined())
            o.insert("clean", clean);
        const QString path = TestProfile::freshDir("cleankey") + "/file.bin.meta";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.close();

        DownloadTask loaded;
        QVERIFY(loaded.loadMeta(path));
        QCOMPARE(loaded.chunks.size(), 2);
        const qint64 first = rolledBack ? 9 * 1048576 - DownloadTask::ResumeRollback : 9 * 1048576;
        const qint64 second = rolledBack ? 0 : 1048576;
        QCOMPARE(loaded.chunks.at(0).downloadedBytes, first);
        QCOMPARE(loaded.chunks.at(1).downloadedBytes, second);
        QCOMPARE(loaded.downloadedBytes, first + second);
        QCOMPARE(source.metaJson(source.chunks, true).value("clean").toBool(false), true);
    }
};

ORVANE_TEST_MAIN(DownloadEnginePerfTest)
#include "tst_downloadengine_perf.moc"
