#include "translationscope.h"

#include "base/languages.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include "base/fileutils.h"
#include "base/textutils.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace EngineTest;

// Whole downloads against the loopback server: the probe, many connections,
// and the faults real servers produce.
class DownloadEngineTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

    TestServer server;

    // The hash is set between prepare() and go(), because the task has to carry it before the
    // engine starts. The returned Run owns what the caller inspects afterwards, so keep it in a
    // local for as long as its task or outcome is used.
    Run download(const QString &path, int connections, int retries = 5, int timeout = 5,
                 const QString &hash = QString())
    {
        Run run;
        prepare(run, server.url(path), TestProfile::freshDir("dl"), connections, retries, timeout);
        run.task->fileHash = hash;
        go(run);
        return run;
    }

    // Drops the HEAD requests and keeps the order of arrival, so first() on the result is the
    // earliest GET.
    static QList<TestServer::Request> gets(const QList<TestServer::Request> &all)
    {
        QList<TestServer::Request> out;
        for (const auto &r : all)
            if (r.method == "GET")
                out.append(r);
        return out;
    }

private slots:
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    // QtTest calls this before each test function and again before each data row. Request counts
    // and first() therefore refer to the current row only, and a route left by one row cannot
    // answer the next.
    void init()
    {
        server.clearRoutes();
        server.clearRequests();
    }

    // The transfer does not run on the caller's thread: a window's thread
    // that is busy for a while (here: not serving its event loop at all)
    // neither stalls the download nor is needed for it to reach its final
    // file. Only the reports wait for the caller's loop.
    void transferGoesOnWhileTheCallersThreadIsBusy()
    {
        const qint64 size = 6 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        // Throttled so that the first progress shows up well before the end; the check below that
        // the final file does not exist yet depends on it.
        slow.bytesPerSecond = 4 * 1048576;
        server.setRoute("/busy", slow);
        Run run;
        prepare(run, server.url("/busy"), TestProfile::freshDir("busy"), 2, 3, 10);
        run.engine->startDownload(run.task.get());
        // This wait does run the event loop, so it is the last point where reports get through
        // until the QTRY_COMPARE further down.
        QTRY_VERIFY_WITH_TIMEOUT(run.task->downloadedBytes > 0, 10000);
        QVERIFY(!QFile::exists(run.task->filePath));

        QElapsedTimer busy;
        busy.start();
        // msleep blocks without handling events. QTest::qWait here would run the caller's loop,
        // deliver the reports and defeat the test. The limit of 8 seconds keeps a stalled download
        // from hanging the run.
        while (!QFile::exists(run.task->filePath) && busy.elapsed() < 8000)
            QThread::msleep(20);
        QVERIFY2(QFile::exists(run.task->filePath), "the download stood still while the caller's thread was busy");
        // Nothing was reported in the meantime; the task changes only once
        // the caller's loop runs again.
        QVERIFY(run.outcome->completed.isEmpty());
        QVERIFY(run.task->status != DownloadTask::Completed);
        QTRY_COMPARE_WITH_TIMEOUT(run.outcome->completed.size(), 1, 5000);
        QCOMPARE(run.task->status, int(DownloadTask::Completed));
        QCOMPARE(run.task->downloadedBytes, size);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    void manyConnectionsByteExact()
    {
        // Not a multiple of 8, so an even split leaves a remainder: 8400953 / 8 is 1050119 with 1
        // byte left over. A split that loses that byte fails the verification.
        const qint64 size = 8 * 1048576 + 12345;
        server.setRoute("/f", TestServer::Route::generated(size));
        Run run = download("/f", 8);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(run.outcome->completed.size(), 1);
        QCOMPARE(run.task->status, int(DownloadTask::Completed));
        QCOMPARE(run.task->chunks.size() >= 8, true);
        qint64 bad = -1;
        QVERIFY2(TestServer::verifyGeneratedFile(run.task->filePath, size, &bad), qPrintable(QString::number(bad)));
        // After success only the final file may remain; the partial file and its saved state are
        // gone.
        QVERIFY(!QFile::exists(run.task->tempFilePath()));
        QVERIFY(!QFile::exists(run.task->metaFilePath()));

        const auto all = server.requests("/f");
        QCOMPARE(all.first().method, QByteArray("HEAD"));
        QCOMPARE(all.first().header("accept"), QByteArray("*/*"));
        QSet<QByteArray> ranges;
        for (const auto &r : all) {
            // A compressed body would have other lengths and offsets than the file, and the ranges
            // and byte counts would no longer fit it.
            QCOMPARE(r.header("accept-encoding"), QByteArray("identity"));
            QVERIFY(r.header("user-agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
        }
        for (const auto &r : gets(all)) {
            QVERIFY(r.header("range").startsWith("bytes="));
            ranges.insert(r.header("range"));
        }
        // The first chunk covers size / 8 bytes and the end of a range is inclusive, hence the
        // minus one: bytes=0-1050118.
        QVERIFY(ranges.contains("bytes=0-" + QByteArray::number(size / 8 - 1)));
        // A loose bound, because how many of the eight connections overlap depends on timing.
        QVERIFY(server.peakConnections() > 2);
    }

    // A headStatus of 0 leaves HEAD working; another value is the status HEAD is refused with.
    // With no Accept-Ranges header the size decides: 2000000 bytes count as rangeable, exactly
    // 1048576 do not. The "Bytes" row is small, so the size cannot grant ranges and the spelling
    // of the header value alone decides. The 700000 row gets ranges despite its size, because the
    // server announces them.
    void probe_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("expectRanges");
        QTest::newRow("2000000 without Accept-Ranges") << qint64(2000000) << QByteArray() << 0 << true;
        QTest::newRow("1048576 without Accept-Ranges") << qint64(1048576) << QByteArray() << 0 << false;
        QTest::newRow("Bytes with capital B") << qint64(5000) << QByteArray("Bytes") << 0 << false;
        QTest::newRow("HEAD 405, GET probe") << qint64(3000000) << QByteArray("bytes") << 405 << true;
        QTest::newRow("HEAD 500, GET probe") << qint64(700000) << QByteArray("bytes") << 500 << true;
    }
    void probe()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, acceptRanges);
        QFETCH(int, headStatus);
        QFETCH(bool, expectRanges);
        TestServer::Route route = TestServer::Route::generated(size);
        route.acceptRanges = acceptRanges;
        route.headStatus = headStatus;
        server.setRoute("/p", route);
        Run run = download("/p", 4);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(run.task->fileSize, size);
        QCOMPARE(run.task->supportsRange, expectRanges);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        const auto g = gets(server.requests("/p"));
        // A refused HEAD is followed by a GET for a single byte, which has to come before any
        // request for data.
        if (headStatus)
            QCOMPARE(g.first().header("range"), QByteArray("bytes=0-0"));
        // The rows that expect no ranges have a working HEAD, so there is no one-byte probe among
        // their GETs and not one of them may carry a Range header.
        if (!expectRanges) {
            for (const auto &r : g)
                QVERIFY(!r.hasHeader("range"));
        }
    }

    void getProbeSizeRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("expectedSize");
        QTest::addColumn<bool>("expectedRanges");
        QTest::newRow("206 with total") << 206 << QByteArray("bytes 0-0/123456789") << qint64(123456789) << true;
        QTest::newRow("200 with length 500") << 200 << QByteArray() << qint64(500) << false;
        // The one byte sent is not the file's length: the size is unknown,
        // and the file is asked for as one stream.
        QTest::newRow("unknown total") << 206 << QByteArray("bytes 0-0/*") << qint64(0) << false;
    }
    // Only the probe is looked at: the answer decides size and ranges (an
    // unknown size: one stream without a range), then the download itself is
    // cancelled.
    void getProbeSizeRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, expectedSize);
        QFETCH(bool, expectedRanges);
        server.setRoute("/g", TestServer::Route::respond([=](const TestServer::Request &req) {
            TestServer::Response r;
            if (req.method == "HEAD") {
                r.status = 405;
                return r;
            }
            if (req.header("range") == "bytes=0-0") {
                r.status = status;
                if (!contentRange.isEmpty())
                    r.headers.append(qMakePair(QByteArray("Content-Range"), contentRange));
                r.body = QByteArray(status == 200 ? 500 : 1, 'x');
                return r;
            }
            r.status = 503;
            return r;
        }));
        const QString dir = TestProfile::freshDir("gp");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/g"), dir, 4));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        const auto streamAsked = [&]() {
            for (const auto &r : server.requests("/g")) {
                if (r.method == "GET" && !r.hasHeader("range"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(task->fileSize != 0 || !outcome.failed.isEmpty() || streamAsked(), 10000);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.error()));
        QCOMPARE(task->fileSize, expectedSize);
        if (expectedSize == 0)
            QVERIFY(streamAsked());
        QCOMPARE(task->supportsRange, expectedRanges);
        engine.cancelDownload(task.get());
    }

    void probeFailures_data()
    {
        QTest::addColumn<bool>("headNoLength");
        QTest::addColumn<QString>("message");
        // A HEAD without a size is followed by the GET probe, whose bytes=0-0
        // is answered with a Content-Range nothing can read.
        QTest::newRow("no length on the HEAD, unreadable range on the GET") << true << QStringLiteral("无法获取文件大小");
        QTest::newRow("HEAD and GET refused") << false << QString();
    }
    void probeFailures()
    {
        QFETCH(bool, headNoLength);
        QFETCH(QString, message);
        if (headNoLength) {
            TestServer::Route r = TestServer::Route::generated(5000);
            r.headNoLength = true;
            r.contentRangeStartShift = -7;
            server.setRoute("/x", r);
        }
        Run run = download("/x", 4);
        QVERIFY(!run.ok);
        QCOMPARE(run.task->status, int(DownloadTask::Failed));
        QVERIFY(!run.engine->isRunning());
        if (!message.isEmpty()) {
            QCOMPARE(run.outcome->error(), message);
            // A HEAD without a size is followed by the GET probe.
            QCOMPARE(gets(server.requests("/x")).first().header("range"), QByteArray("bytes=0-0"));
        } else {
            QVERIFY(!run.outcome->error().isEmpty());
            QCOMPARE(gets(server.requests("/x")).first().header("range"), QByteArray("bytes=0-0"));
        }
    }

    // HEAD refused and the one-byte GET answered with the whole file, which
    // then stalls: the probe has its answer from the headers and does not
    // wait for (or hold) the body.
    void probeDoesNotAwaitWholeFile()
    {
        const qint64 size = 500000;
        TestServer::Route r = TestServer::Route::generated(size);
        r.headStatus = 405;
        r.ignoreRanges = true;
        r.stallAfter = 100000;
        // Only one response is faulty, and the probe's GET uses it up. The second GET then
        // delivers all 500000 bytes, which matters because the download runs with no retries:
        // waiting on the stalled body would end in failure.
        r.faultyResponses = 1;
        server.setRoute("/pw", r);
        Run run = download("/pw", 4, 0);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(run.task->fileSize, size);
        QVERIFY(!run.task->supportsRange);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        const auto g = gets(server.requests("/pw"));
        // One GET for the probe and one for the whole file; a third would mean that something was
        // fetched again.
        QCOMPARE(g.size(), 2);
        QCOMPARE(g.first().header("range"), QByteArray("bytes=0-0"));
    }

    // A server that answers ranged requests with the whole file: the
    // download carries on as one stream and is still byte-exact.
    void rangesIgnoredBecomesSingleStream()
    {
        const qint64 size = 6 * 1048576 + 3;
        TestServer::Route r = TestServer::Route::generated(size);
        r.ignoreRanges = true;
        server.setRoute("/ir", r);
        Run run = download("/ir", 8, 1);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        // The switch has to show in the task as well: ranges off and a single chunk left of a
        // download asked to use eight connections. Chunks still laid out for ranges would not
        // match a body that starts at byte 0.
        QVERIFY(!run.task->supportsRange);
        QCOMPARE(run.task->chunks.size(), 1);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    void wrongContentRangeRetried()
    {
        const qint64 size = 4 * 1048576;
        server.setRoute("/wr", lyingRangeRoute(size, 2));
        Run run = download("/wr", 4, 5);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        // Four chunks need four GETs, and each of the two wrong answers costs one more. It is a
        // lower bound, so further requests do not fail the test.
        QVERIFY(gets(server.requests("/wr")).size() >= 4 + 2);
    }

    void wrongContentRangeGivesUp()
    {
        // A slow body, so the answer's head is judged before its end arrives.
        TestServer::Route route = lyingRangeRoute(4 * 1048576, 1000);
        route.bytesPerSecond = 1048576;
        server.setRoute("/wr2", route);
        Run run = download("/wr2", 4, 0);
        QVERIFY(!run.ok);
        // Chunk 0 is left out of the pattern because a range starting at byte 0 cannot be answered
        // a byte early. Which of the other three fails first depends on timing. With 4 MiB over
        // four connections, chunk 1 asks for 1048576 and is told 1048575, which is why the two
        // captured numbers differ by exactly one.
        const QRegularExpression re("^Chunk [1-3] 响应校验失败\\(Content-Range 起始 (\\d+) != 请求 (\\d+)\\)，重试 0 次后放弃$");
        const auto m = re.match(run.outcome->error());
        QVERIFY2(m.hasMatch(), qPrintable(run.outcome->error()));
        QCOMPARE(m.captured(1).toLongLong() + 1, m.captured(2).toLongLong());
    }

    // A value of -1 turns a fault off, and each row uses one kind. The two rows without
    // Accept-Ranges stay below 1048576 bytes, because a larger file may be treated as rangeable
    // even without the header; see probe_data().
    void bodyFaults_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<qint64>("resetAfter");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::newRow("cut short") << qint64(3 * 1048576) << qint64(200000) << qint64(-1) << 3 << QByteArray("bytes");
        QTest::newRow("reset midway") << qint64(3 * 1048576) << qint64(-1) << qint64(300000) << 3 << QByteArray("bytes");
        QTest::newRow("one ranged chunk cut") << qint64(400000) << qint64(150000) << qint64(-1) << 1 << QByteArray("bytes");
        // Without ranges a retry gets the file from byte 0 again, so the
        // stream starts over instead of appending at the old count.
        QTest::newRow("no ranges, cut") << qint64(400000) << qint64(150000) << qint64(-1) << 1 << QByteArray();
        QTest::newRow("no ranges, reset") << qint64(900000) << qint64(-1) << qint64(300000) << 4 << QByteArray();
    }
    void bodyFaults()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, cutAfter);
        QFETCH(qint64, resetAfter);
        QFETCH(int, connections);
        QFETCH(QByteArray, acceptRanges);
        TestServer::Route r = TestServer::Route::generated(size);
        r.acceptRanges = acceptRanges;
        r.cutAfter = cutAfter;
        r.resetAfter = resetAfter;
        // Two faults against four retries, so the download survives even if both hit the same
        // chunk.
        r.faultyResponses = 2;
        server.setRoute("/bf", r);
        Run run = download("/bf", connections, 4);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        // Catches bytes counted twice when a stream starts over. In the "no ranges, cut" row, two
        // cuts at 150000 followed by a full pass would add up to 700000 instead of 400000 if the
        // count were not reset.
        QCOMPARE(run.task->downloadedBytes, size);
        QCOMPARE(run.task->supportsRange, !acceptRanges.isEmpty());
    }

    void bodyFaultMessages_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("short body") << false << QStringLiteral("^Chunk 0 数据不完整: 已下载 100000 字节, 预期 400000 字节$");
        // A reset usually surfaces as a network error; when the socket had
        // already been read to its end it looks like a short body.
        QTest::newRow("reset") << true
                               << QStringLiteral("^Chunk 0 (重试 0 次后失败：.+|数据不完整: 已下载 100000 字节, 预期 400000 字节)$");
    }
    void bodyFaultMessages()
    {
        QFETCH(bool, reset);
        QFETCH(QString, pattern);
        TestServer::Route r = TestServer::Route::generated(400000);
        if (reset) {
            r.resetAfter = 100000;
        } else {
            // Without a length the early close looks like a normal end; only
            // the byte count shows the body is short.
            r.cutAfter = 100000;
            r.getNoLength = true;
        }
        server.setRoute("/bm", r);
        Run run = download("/bm", 1, 0);
        QVERIFY(!run.ok);
        QVERIFY2(QRegularExpression(pattern).match(run.outcome->error()).hasMatch(), qPrintable(run.outcome->error()));
        // The partial file stays for a later retry.
        QVERIFY(QFile::exists(run.task->tempFilePath()));
    }

    // The connection breaks only after all 300000 bytes have been sent. What was received decides,
    // not how the connection ended: with no retries allowed, treating the reset as an error would
    // fail the download, and a second GET would show a needless repeat.
    void resetAfterLastByteIsComplete()
    {
        const qint64 size = 300000;
        TestServer::Route r = TestServer::Route::generated(size);
        r.resetAfter = size;
        server.setRoute("/rl", r);
        Run run = download("/rl", 1, 0);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(gets(server.requests("/rl")).size(), 1);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    // Bytes that encode their own offsets through a server that cuts and
    // resets connections at random points: every byte must end up in place.
    void randomFaultsByteExact()
    {
        const qint64 size = 24 * 1048576 + 777;
        TestServer::Route r = TestServer::Route::generated(size);
        r.randomFaultProbability = 0.4;
        // A fixed seed, so the random source starts from the same state in each run. The 30
        // retries below are generous because a chunk can be hit several times in a row at this
        // fault rate.
        r.randomSeed = 20261220;
        server.setRoute("/rnd", r);
        Run run = download("/rnd", 8, 30);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        qint64 bad = -1;
        QVERIFY2(TestServer::verifyGeneratedFile(run.task->filePath, size, &bad), qPrintable(QString::number(bad)));
        // An undisturbed split over eight connections needs only eight GETs. A higher count shows
        // that faults did occur and ranges were asked for again; without it the test could pass on
        // a fault-free run.
        QVERIFY(gets(server.requests("/rnd")).size() > 8);
    }

    void hashChecked_data()
    {
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("wrong");
        QTest::newRow("upper-case digest") << true << false;
        QTest::newRow("mismatch") << false << true;
    }
    void hashChecked()
    {
        QFETCH(bool, upper);
        QFETCH(bool, wrong);
        const qint64 size = 2 * 1048576 + 1;
        server.setRoute("/h", TestServer::Route::generated(size));
        QString hash = QString::fromLatin1(
            QCryptographicHash::hash(TestServer::generatedBytes(0, size), QCryptographicHash::Sha256).toHex());
        const QString actual = hash;
        if (upper)
            hash = hash.toUpper();
        if (wrong)
            hash = QString(64, QLatin1Char('f'));
        QList<int> statuses;
        Run run;
        const QString dir = TestProfile::freshDir("hash");
        run.task.reset(makeTask(server.url("/h"), dir, 4));
        run.task->fileHash = hash;
        run.engine = std::make_unique<DownloadEngine>();
        connect(run.engine.get(), &DownloadEngine::statusChanged, this,
                [&](const DownloadTask &t) { statuses.append(t.status); });
        run.outcome = std::make_unique<Outcome>(run.engine.get());
        run.engine->startDownload(run.task.get());
        run.ok = run.outcome->wait();
        QVERIFY(statuses.contains(DownloadTask::Merging));
        if (wrong) {
            QVERIFY(!run.ok);
            // Both digests by their first digits, and what to do about it.
            QCOMPARE(run.outcome->error(), QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2").arg(shortDigest(hash), shortDigest(actual))
                                               + QStringLiteral(" 已丢弃损坏的数据；再次尝试时将重新下载该文件。"));
            QVERIFY(!QFile::exists(run.task->tempFilePath()));
            QVERIFY(!QFile::exists(run.task->metaFilePath()));
            QVERIFY(!QFile::exists(run.task->filePath));
            // The failed row shows what came down before the check refused it.
            QCOMPARE(run.task->downloadedBytes, size);
            // Retry downloads the whole file again and, with the right
            // digest, succeeds.
            server.clearRequests();
            run.task->fileHash = actual;
            run.outcome = std::make_unique<Outcome>(run.engine.get());
            run.engine->startDownload(run.task.get());
            QVERIFY2(run.outcome->wait(), qPrintable(run.outcome->error()));
            qint64 fetched = 0;
            for (const auto &r : gets(server.requests("/h"))) {
                const QList<QByteArray> span = r.header("range").mid(6).split('-');
                fetched += span.value(1).toLongLong() - span.value(0).toLongLong() + 1;
            }
            QCOMPARE(fetched, size);
            QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        } else {
            QVERIFY2(run.ok, qPrintable(run.outcome->error()));
            QVERIFY(QFile::exists(run.task->filePath));
        }
    }

    // The digest taken while downloading follows the file the bytes end up
    // from: a file that changes on the server part way through is hashed
    // again from its first byte, and the new file's digest is what passes.
    void digestOfAFileThatChangedMidway()
    {
        const qint64 size = 6 * 1048576 + 11;
        TestServer::Route first = TestServer::Route::generated(size);
        first.etag = "\"v1\"";
        first.bytesPerSecond = 1048576;
        server.setRoute("/changing", first);
        TestServer::Route second = TestServer::Route::generated(size);
        second.etag = "\"v2\"";
        second.contentSalt = 7;
        const QString newDigest = QString::fromLatin1(
            QCryptographicHash::hash(TestServer::generatedBytes(0, size, 7), QCryptographicHash::Sha256).toHex());

        Run run;
        prepare(run, server.url("/changing"), TestProfile::freshDir("changing"), 3, 3, 10);
        run.task->fileHash = newDigest;
        QSignalSpy notices(run.engine.get(), &DownloadEngine::notice);
        run.engine->startDownload(run.task.get());
        // Long enough for the first range's bytes to be hashed.
        QTRY_VERIFY_WITH_TIMEOUT(run.task->downloadedBytes > 1048576, 10000);
        QTest::qWait(300);
        server.setRoute("/changing", second);
        server.dropConnections();
        QVERIFY2(run.outcome->wait(30000), qPrintable(run.outcome->error()));
        QVERIFY(!notices.isEmpty());
        qint64 bad = -1;
        QVERIFY2(TestServer::verifyGeneratedFile(run.task->filePath, size, &bad, 7),
                 qPrintable(QStringLiteral("first wrong byte at %1").arg(bad)));
    }

    // A volume smaller than the file: the message names both sizes and no
    // temporary file is created. Needs a small tmpfs, so it runs only where
    // the test may mount one (root on CI).
    void notEnoughDiskSpace()
    {
        const QString dir = TestProfile::freshDir("smallvolume");
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", dir});
        if (!mount.waitForFinished(5000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const qint64 size = 8 * 1048576;
        server.setRoute("/big", TestServer::Route::generated(size));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/big"), dir, 4));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        const bool ok = outcome.wait(10000);
        // The free space and the temporary file have to be looked up while the tmpfs is still
        // mounted, since afterwards the path leads to the volume underneath. The unmount comes
        // before the first check because a failing QVERIFY returns at once and would leave the
        // mount behind.
        const QString free = formatSize(availableDiskSpace(dir));
        const bool tempCreated = QFile::exists(task->tempFilePath());
        QProcess::execute("umount", {dir});
        QVERIFY(!ok);
        QCOMPARE(outcome.error(), QStringLiteral("磁盘空间不足：需要 %1，可用 %2").arg(formatSize(size), free));
        QVERIFY(!tempCreated);
        // The size is known from HEAD, so the refusal has to come before any data is requested.
        QCOMPARE(gets(server.requests("/big")).size(), 0);
    }

    // The save folder would lie beneath a plain file, where no folder can be created. Unlike
    // missing write permission, this also stops root.
    void saveFolderCannotBeCreated()
    {
        const QString dir = TestProfile::freshDir("nofolder");
        QFile blocker(dir + "/plain-file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        server.setRoute("/nf", TestServer::Route::generated(1000));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/nf"), dir + "/plain-file/sub", 2));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY(!outcome.wait(10000));
        QCOMPARE(outcome.error(), QStringLiteral("无法创建保存目录"));
    }

    // The transfer itself succeeds and only the last step fails. The error must name the rename,
    // and the complete 3000 bytes must still be there under the temporary name.
    void finalNameTaken()
    {
        const QString dir = TestProfile::freshDir("renamefail");
        server.setRoute("/rn", TestServer::Route::generated(3000));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/rn"), dir, 2));
        // A non-empty folder where the file should go cannot be replaced.
        QVERIFY(QDir().mkpath(task->filePath + "/inside"));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY(!outcome.wait(10000));
        QCOMPARE(outcome.error(), QStringLiteral("无法重命名临时文件"));
        QVERIFY(TestServer::verifyGeneratedFile(task->tempFilePath(), 3000));
    }

    // One resumed range whose answer starts a byte early: refused before a
    // byte of it is written, so the file keeps what it held.
    void wrongOffsetOnOneRange()
    {
        const qint64 size = 6 * 1048576;
        server.setRoute("/wo", lyingRangeRoute(size, 1000));
        const QString dir = TestProfile::freshDir("wrongoffset");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/wo"), dir, 1));
        task->fileSize = size;
        task->supportsRange = true;
        ChunkInfo c;
        c.endByte = size - 1;
        c.downloadedBytes = 5 * 1048576;
        task->chunks = {c};
        QVERIFY(task->saveMeta());
        QFile tmp(task->tempFilePath());
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.write(TestServer::generatedBytes(0, 1048576));
        // Growing the file fills the part after the first mebibyte with zeros, so a later write
        // there can be told from untouched space.
        tmp.resize(size);
        tmp.close();
        DownloadEngine engine;
        engine.setMaxRetries(0);
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY(!outcome.wait(10000));
        QCOMPARE(outcome.error(),
                 QStringLiteral("Chunk 0 响应校验失败(Content-Range 起始 1048575 != 请求 1048576)，重试 0 次后放弃"));
        QVERIFY(tmp.open(QIODevice::ReadOnly));
        QCOMPARE(tmp.read(1048576), TestServer::generatedBytes(0, 1048576));
        // Continues where the previous read stopped. This block must still hold the zeros from
        // resize(); generated data here would mean that the body of the refused answer had been
        // written.
        QCOMPARE(tmp.read(1048576), QByteArray(1048576, '\0'));
    }

    // The target is given as a path without a host, so it has to be resolved against the URL that
    // was first asked for.
    void redirectFollowed()
    {
        const qint64 size = 1500000;
        server.setRoute("/real", TestServer::Route::generated(size));
        TestServer::Route r;
        r.redirectStatus = 302;
        r.redirectTo = "/real";
        server.setRoute("/moved", r);
        Run run = download("/moved", 2);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    // Requests go to the pre-resolved address with a Host header. A redirect
    // within the same server keeps it; one to another server must not take
    // it along, or that server is asked for the wrong site.
    void redirectKeepsHostHeaderRight_data()
    {
        QTest::addColumn<bool>("anotherServer");
        QTest::newRow("relative, same server") << false;
        QTest::newRow("another server") << true;
    }
    void redirectKeepsHostHeaderRight()
    {
        QFETCH(bool, anotherServer);
        TestServer other;
        QVERIFY(other.start());
        // The route and the final checks use whichever server the redirect leads to, while the
        // download always starts at the shared one.
        TestServer &target = anotherServer ? other : server;
        const qint64 size = 1500000;
        target.setRoute("/elsewhere", TestServer::Route::generated(size));
        TestServer::Route r;
        r.redirectStatus = 302;
        r.redirectTo = anotherServer ? other.url("/elsewhere").toString().toLatin1() : QByteArray("/elsewhere");
        server.setRoute("/away", r);
        QUrl url = server.url("/away");
        // A name in place of the address from url(), so that the Host header differs from the
        // address the connection goes to and a lost or wrong header becomes visible.
        url.setHost("localhost");
        std::unique_ptr<DownloadTask> task(makeTask(url, TestProfile::freshDir("away"), 2));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        // authority() includes the port, as the Host header does for a port that is not the
        // default. The same server must still be addressed as localhost, the other one by its own
        // address.
        QUrl expected = target.url("/");
        if (!anotherServer)
            expected.setHost("localhost");
        const auto arrived = gets(target.requests("/elsewhere"));
        // Without this the loop below would pass on an empty list.
        QVERIFY(!arrived.isEmpty());
        for (const auto &req : arrived)
            QCOMPARE(req.header("host"), expected.authority().toLatin1());
    }

    void logsCarryNoQueryOrLogin()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture anything and
        // the list has to be static. It outlives the call and is therefore cleared first.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &msg) { lines.append(msg); });
        server.setRoute("/secret.bin", TestServer::Route::generated(1200000));
        QUrl url = server.url("/secret.bin?authkey=TOPSECRET");
        url.setUserName("someone");
        url.setPassword("hunter2");
        std::unique_ptr<DownloadTask> task(makeTask(url, TestProfile::freshDir("log"), 2));
        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        const bool ok = outcome.wait();
        // Restored before the first check. The handler applies to the whole process, and a failing
        // QVERIFY returns at once, which would leave later messages going into the list instead of
        // the output.
        qInstallMessageHandler(previous);
        QVERIFY2(ok, qPrintable(outcome.error()));
        // Makes sure something was logged at all; the loop below would otherwise prove nothing.
        QVERIFY(!lines.isEmpty());
        for (const QString &l : qAsConst(lines)) {
            QVERIFY2(!l.contains("TOPSECRET") && !l.contains("hunter2") && !l.contains("someone"), qPrintable(l));
        }
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output is included at the end, where the
// class is already defined.
ORVANE_TEST_MAIN(DownloadEngineTest)
#include "tst_downloadengine.moc"
