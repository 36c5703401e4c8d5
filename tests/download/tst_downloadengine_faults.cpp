#include "translationscope.h"

#include "base/languages.h"
#include "enginetesthelpers.h"
#include "localport.h"
#include "testprofile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <mutex>

using namespace EngineTest;

// QTest::addColumn and QFETCH carry a Route inside a QVariant, which needs this declaration at
// global scope and ahead of its first use.
Q_DECLARE_METATYPE(TestServer::Route)

namespace {

// 3145851 bytes. Cut in three it gives equal ranges of 1048617 bytes, while cut in four it leaves
// 3 bytes over, so equal ranges cannot cover it.
constexpr qint64 Size = 3 * 1048576 + 123;

// The salt selects the generated bytes: two routes of the same size but different salts hold
// different content, which is how a row stands for a changed file. An empty etag or date stands
// for a file without that validator.
TestServer::Route file(qint64 size, quint64 salt = 0, const QByteArray &etag = {}, const QByteArray &modified = {})
{
    TestServer::Route r = TestServer::Route::generated(size);
    r.contentSalt = salt;
    r.etag = etag;
    r.lastModified = modified;
    return r;
}

// Used for first runs, which must still be going when the test pauses them: serverFaults waits for
// 300000 bytes and another 300 ms, then requires that nothing has completed.
TestServer::Route slow(TestServer::Route r)
{
    r.bytesPerSecond = 1048576;
    return r;
}

// The bytes a request asks for: the whole file without a Range header, the
// last byte capped at the file's end.
struct AskedSpan
{
    bool ranged = false;
    qint64 start = 0;
    qint64 end = 0;
};

AskedSpan askedSpan(const TestServer::Request &req, qint64 size)
{
    const QRegularExpression re("bytes=(\\d+)-(\\d*)");
    const auto m = re.match(QString::fromLatin1(req.header("range")));
    AskedSpan span;
    span.ranged = m.hasMatch();
    span.start = span.ranged ? m.captured(1).toLongLong() : 0;
    span.end = span.ranged && !m.captured(2).isEmpty() ? qMin(size - 1, m.captured(2).toLongLong()) : size - 1;
    return span;
}

// Every answer offers ranges; a HEAD is answered here with the file's
// length, and true says the answer is complete.
bool answeredHead(const TestServer::Request &req, qint64 size, TestServer::Response &r)
{
    r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    if (req.method != "HEAD")
        return false;
    r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
    return true;
}

QByteArray contentRange(qint64 start, qint64 end, qint64 size)
{
    return "bytes " + QByteArray::number(start) + "-" + QByteArray::number(end) + "/" + QByteArray::number(size);
}

// A server whose first HEAD still describes the old file (a cache in front
// that lags behind) while every GET already serves the new one, with If-Range
// honoured against the new validator.
TestServer::Route laggingProbe(qint64 oldSize, const QByteArray &oldEtag, qint64 newSize, quint64 newSalt,
                               const QByteArray &newEtag)
{
    auto heads = std::make_shared<std::atomic<int>>(0);
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response r;
        r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        if (req.method == "HEAD") {
            const bool old = heads->fetch_add(1) == 0;
            r.headers.append(qMakePair(QByteArray("ETag"), old ? oldEtag : newEtag));
            r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(old ? oldSize : newSize)));
            return r;
        }
        r.headers.append(qMakePair(QByteArray("ETag"), newEtag));
        const AskedSpan asked = askedSpan(req, newSize);
        const bool ifRangeHolds = !req.hasHeader("if-range") || req.header("if-range") == newEtag;
        if (!asked.ranged || !ifRangeHolds) {
            r.body = TestServer::generatedBytes(0, newSize, newSalt);
            return r;
        }
        const qint64 start = asked.start;
        const qint64 end = asked.end;
        if (start >= newSize) {
            r.status = 416;
            r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(newSize)));
            return r;
        }
        r.status = 206;
        r.headers.append(qMakePair(QByteArray("Content-Range"), contentRange(start, end, newSize)));
        r.body = TestServer::generatedBytes(start, end - start + 1, newSalt);
        return r;
    });
}

// A server whose file changes with every answer (a new ETag each time).
TestServer::Route everChanging(qint64 size)
{
    // Shared by the copies of the route for the same reason as in laggingProbe, but this one
    // counts every request, HEAD included: a HEAD answered as v0 is followed by a GET answered as
    // v1.
    auto version = std::make_shared<std::atomic<int>>(0);
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response out;
        const int v = version->fetch_add(1);
        out.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        out.headers.append(qMakePair(QByteArray("ETag"), "\"v" + QByteArray::number(v) + "\""));
        if (req.method == "HEAD") {
            out.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
            return out;
        }
        // Never the version asked for in If-Range: the whole file again.
        out.body = TestServer::generatedBytes(0, size, quint64(v));
        return out;
    });
}

// An address whose ranges past byte 0 are redirected to `elsewhere`, while
// the probe and the first range get the file itself.
TestServer::Route redirectsRangesPastZero(qint64 size, const QByteArray &elsewhere)
{
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response r;
        r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        const AskedSpan asked = askedSpan(req, size);
        if (asked.start > 0) {
            r.status = 302;
            r.headers.append(qMakePair(QByteArray("Location"), elsewhere));
            return r;
        }
        if (req.method == "HEAD") {
            r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
            return r;
        }
        r.status = asked.ranged ? 206 : 200;
        if (asked.ranged)
            r.headers.append(qMakePair(QByteArray("Content-Range"), contentRange(0, asked.end, size)));
        r.body = TestServer::generatedBytes(0, asked.end + 1);
        return r;
    });
}

// A server that wraps the answer to any single range in multipart/byteranges
// and serves the whole file to a plain GET.
TestServer::Route multipartRanges(qint64 size)
{
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response r;
        if (answeredHead(req, size, r))
            return r;
        const AskedSpan asked = askedSpan(req, size);
        if (!asked.ranged) {
            r.body = TestServer::generatedBytes(0, size);
            return r;
        }
        r.status = 206;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/byteranges; boundary=XYZ")));
        r.body = "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Range: "
            + contentRange(asked.start, asked.end, size) + "\r\n\r\n"
            + TestServer::generatedBytes(asked.start, asked.end - asked.start + 1) + "\r\n--XYZ--\r\n";
        return r;
    });
}

// The HEAD answer carries two lengths in one header, as when the headers of a
// redirect were merged into the final answer's; every GET is right.
TestServer::Route mergedHeadLength(qint64 size)
{
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response r;
        r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        if (req.method == "HEAD") {
            r.headers.append(qMakePair(QByteArray("Content-Length"), "0, " + QByteArray::number(size)));
            return r;
        }
        const AskedSpan asked = askedSpan(req, size);
        if (asked.ranged) {
            r.status = 206;
            r.headers.append(qMakePair(QByteArray("Content-Range"), contentRange(asked.start, asked.end, size)));
        }
        r.body = TestServer::generatedBytes(asked.start, asked.end - asked.start + 1);
        return r;
    });
}

// A server that answers each range past byte 0 first with its first half
// only, then, asked for the rest, with 404 once (it lost the file for a
// moment), then correctly.
TestServer::Route rangeLostForAMoment(qint64 size)
{
    struct Seen
    {
        std::mutex mutex;
        QHash<qint64, int> answers; // by the range's last byte
    };
    auto seen = std::make_shared<Seen>();
    return TestServer::Route::respond([=](const TestServer::Request &req) {
        TestServer::Response r;
        if (answeredHead(req, size, r))
            return r;
        const AskedSpan asked = askedSpan(req, size);
        const qint64 start = asked.start;
        qint64 end = asked.end;
        int answer = 0;
        if (start > 0) {
            std::lock_guard<std::mutex> lock(seen->mutex);
            answer = seen->answers[end]++;
        }
        if (answer == 0 && start > 0)
            end = start + (end - start) / 2;
        if (answer == 1) {
            r.status = 404;
            return r;
        }
        r.status = asked.ranged ? 206 : 200;
        if (asked.ranged)
            r.headers.append(qMakePair(QByteArray("Content-Range"), contentRange(start, end, size)));
        r.body = TestServer::generatedBytes(start, end - start + 1);
        return r;
    });
}

// Tells a usable route from the default-constructed one the data rows pass as none. A generated
// size of 0 still counts as set, since an empty file is a valid route.
bool isSet(const TestServer::Route &r)
{
    return r.generatedSize >= 0 || bool(r.handler);
}

} // namespace

// Servers that misbehave the way real ones do, and files that change on the
// server between two runs. Every case ends with a file byte-exact with what
// the server holds now, or with the failure message and no final file.
class DownloadEngineFaultTest : public QObject
{
    Q_OBJECT

    TestServer server;
    // Counted up before use, so the first row downloads from /f1, the second from /f2, and no two
    // rows share a path.
    int caseNumber = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    // QTest calls this before every data row as well as before every plain test function, so no
    // row inherits a route or a request log.
    void init()
    {
        server.clearRoutes();
        server.clearRequests();
    }

    void serverFaults_data()
    {
        QTest::addColumn<TestServer::Route>("firstRun");  // unset: a single run on secondRun
        QTest::addColumn<TestServer::Route>("secondRun");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("retries");
        QTest::addColumn<qint64>("expectSize");           // -1: the download fails
        QTest::addColumn<quint64>("expectSalt");
        QTest::addColumn<QString>("failure");             // pattern of the failure message
        QTest::addColumn<bool>("announcesChange");
        // The bytes a closed connection delivered are kept: a range is never
        // asked again from below the point its first answer reached.
        QTest::addColumn<bool>("keepsHalf");

        const TestServer::Route none;
        const QByteArray date1 = "Tue, 01 Dec 2026 10:00:00 GMT";
        const QByteArray date2 = "Sat, 19 Dec 2026 08:30:00 GMT";

        QTest::newRow("same size, new content, new ETag")
            << slow(file(Size, 0, "\"v1\"")) << file(Size, 7, "\"v2\"") << 3 << 3 << Size << quint64(7) << QString()
            << true << false;
        QTest::newRow("same size, new content, new Last-Modified")
            << slow(file(Size, 0, {}, date1)) << file(Size, 9, {}, date2) << 3 << 3 << Size << quint64(9) << QString()
            << true << false;
        QTest::newRow("smaller file, no validators")
            << slow(file(Size)) << file(Size / 3, 5) << 3 << 3 << Size / 3 << quint64(5) << QString() << true << false;
        QTest::newRow("larger file, no validators")
            << slow(file(Size)) << file(2 * Size, 5) << 3 << 3 << 2 * Size << quint64(5) << QString() << true << false;
        QTest::newRow("unchanged file resumes")
            << slow(file(Size, 3, "\"v1\"", date1)) << file(Size, 3, "\"v1\"", date1) << 3 << 3 << Size << quint64(3)
            << QString() << false << false;
        // The probe still shows the old file; the ranged answers reveal the
        // new one (200 to If-Range, or 416 beyond the new end).
        QTest::newRow("changed behind the probe, If-Range answered 200")
            << slow(file(Size, 0, "\"v1\"")) << laggingProbe(Size, "\"v1\"", Size, 11, "\"v2\"") << 3 << 3 << Size
            << quint64(11) << QString() << true << false;
        QTest::newRow("shrunk behind the probe, ranges answered 416")
            << slow(file(Size)) << laggingProbe(Size, {}, Size / 2, 12, "\"v2\"") << 3 << 3 << Size / 2 << quint64(12)
            << QString() << true << false;

        QTest::newRow("file changes with every answer")
            << none << everChanging(Size) << 3 << 3 << qint64(-1) << quint64(0)
            << QStringLiteral("^The file on the server keeps changing; the download stopped$") << true << false;

        TestServer::Route ignoring = file(Size, 0, "\"v1\"");
        ignoring.ignoreRanges = true;
        QTest::newRow("resumed on a server that now ignores ranges")
            << slow(file(Size, 0, "\"v1\"")) << ignoring << 3 << 3 << Size << quint64(0) << QString() << false << false;

        TestServer::Route lateOnce = file(900000);
        lateOnce.contentRangeStartShift = 1000;
        lateOnce.contentRangeShiftResponses = 1;
        QTest::newRow("one chunk, first Content-Range 1000 late")
            << none << lateOnce << 1 << 2 << qint64(900000) << quint64(0) << QString() << false << false;
        TestServer::Route lateAlways = lateOnce;
        lateAlways.contentRangeShiftResponses = -1;
        QTest::newRow("one chunk, Content-Range always 1000 late")
            << none << lateAlways << 1 << 1 << qint64(-1) << quint64(0)
            << QStringLiteral("^Chunk 0: the server's answer was refused \\(Content-Range starts at 1000, not at the requested 0\\); gave up after 1 retries$") << false << false;
        TestServer::Route lateSlow = slow(lateAlways);
        QTest::newRow("late Content-Range, paused, correct server")
            << lateSlow << file(900000) << 1 << 30 << qint64(900000) << quint64(0) << QString() << false << false;

        TestServer::Route half = file(Size);
        half.halfThenCloseFirst = true;
        QTest::newRow("half a range then close, each range")
            << none << half << 4 << 2 << Size << quint64(0) << QString() << false << true;
        TestServer::Route halfOne = file(800000);
        halfOne.halfThenCloseFirst = true;
        QTest::newRow("half a range then close, one chunk")
            << none << halfOne << 1 << 1 << qint64(800000) << quint64(0) << QString() << false << true;
        TestServer::Route longer = file(Size);
        longer.contentLengthSurplus = 100;
        QTest::newRow("Content-Length 100 longer than the range, then close")
            << none << longer << 3 << 0 << Size << quint64(0) << QString() << false << false;

        // Every range answered compressed although identity was asked for:
        // refused before a byte is written.
        TestServer::Route coded = file(Size);
        coded.contentCoding = "deflate";
        QTest::newRow("every range answered deflate-coded")
            << none << coded << 4 << 3 << qint64(-1) << quint64(0)
            << QStringLiteral("^The server sent the file compressed \\(deflate\\) although it was asked not to; "
                              "nothing of it was saved$")
            << false << false;
        TestServer::Route noHeadLength = file(Size);
        noHeadLength.headNoLength = true;
        QTest::newRow("HEAD 200 without Content-Length, ranges fine")
            << none << noHeadLength << 4 << 3 << Size << quint64(0) << QString() << false << false;
        // No usable length anywhere but in the body's own end: the GET probe
        // asks, and a file of unknown size comes as one stream to its end.
        TestServer::Route allChunked = file(Size);
        allChunked.headNoLength = true;
        allChunked.chunked = true;
        QTest::newRow("HEAD without Content-Length, every answer chunked")
            << none << allChunked << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route noLengthHeadOrGet = file(Size);
        noLengthHeadOrGet.headNoLength = true;
        noLengthHeadOrGet.getNoLength = true;
        noLengthHeadOrGet.ignoreRanges = true;
        QTest::newRow("HEAD and GET without a length, ranges ignored")
            << none << noLengthHeadOrGet << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route noLengthAtAll = file(Size);
        noLengthAtAll.headStatus = 405;
        noLengthAtAll.ignoreRanges = true;
        noLengthAtAll.getNoLength = true;
        QTest::newRow("HEAD 405, GET without a length, ended by close")
            << none << noLengthAtAll << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route chunkedAtAll = noLengthAtAll;
        chunkedAtAll.getNoLength = false;
        chunkedAtAll.chunked = true;
        QTest::newRow("HEAD 405, GET chunked without a length")
            << none << chunkedAtAll << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route totalUnknown = file(Size);
        totalUnknown.headStatus = 405;
        totalUnknown.contentRangeTotalUnknown = true;
        QTest::newRow("HEAD 405, Content-Range bytes 0-0/*")
            << none << totalUnknown << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route emptyUnknown = TestServer::Route::bytes(QByteArray());
        emptyUnknown.headStatus = 405;
        emptyUnknown.ignoreRanges = true;
        emptyUnknown.chunked = true;
        QTest::newRow("HEAD 405, empty chunked answer")
            << none << emptyUnknown << 4 << 3 << qint64(0) << quint64(0) << QString() << false << false;
        // With the default 30 retries: a client error on a range ends the
        // download at once (the wait of the case is far below 30 retries).
        TestServer::Route gone = file(Size);
        gone.rangeErrorStatus = 404;
        QTest::newRow("404 on every range past byte 0")
            << none << gone << 4 << 30 << qint64(-1) << quint64(0)
            << QStringLiteral("^The server answered HTTP 404 for bytes \\d+-\\d+; the download stopped$") << false
            << false;
        // The same 404 after the range was answered well is a server that
        // lost the file for a moment: asked again, not the end.
        QTest::newRow("404 on a range that worked before, then fine")
            << none << rangeLostForAMoment(Size) << 4 << 30 << Size << quint64(0) << QString() << false << false;
        // The first request of one range past byte 0 trickles at 1 byte a
        // second, everything else is fast: that range moves to a free
        // connection and the download ends with the fast ones.
        TestServer::Route oneSlow = file(8 * 1048576);
        oneSlow.slowFirstRangeRate = 1;
        QTest::newRow("first request of one range at 1 byte a second, 16 connections")
            << none << oneSlow << 16 << 3 << qint64(8 * 1048576) << quint64(0) << QString() << false << false;
        QTest::newRow("ranges past byte 0 redirected to a file of another size")
            << none << redirectsRangesPastZero(Size, "/elsewhere.bin") << 4 << 3 << qint64(-1) << quint64(0)
            << QStringLiteral("^The address now gives a different file$") << false << false;
        QTest::newRow("multipart/byteranges to every single range")
            << none << multipartRanges(Size) << 4 << 3 << Size << quint64(0) << QString() << false << false;
        QTest::newRow("HEAD with two lengths merged in one header")
            << none << mergedHeadLength(Size) << 4 << 3 << Size << quint64(0) << QString() << false << false;
        TestServer::Route busy = file(Size);
        busy.unavailableFirst = 2;
        busy.retryAfter = "1";
        QTest::newRow("503 with Retry-After twice, then fine")
            << none << busy << 4 << 3 << Size << quint64(0) << QString() << false << false;
    }

    void serverFaults()
    {
        QFETCH(TestServer::Route, firstRun);
        QFETCH(TestServer::Route, secondRun);
        QFETCH(int, connections);
        QFETCH(int, retries);
        QFETCH(qint64, expectSize);
        QFETCH(quint64, expectSalt);
        QFETCH(QString, failure);
        QFETCH(bool, announcesChange);
        QFETCH(bool, keepsHalf);

        // A path of its own, so late bytes of an earlier case's connections
        // are never counted here.
        const QString path = QStringLiteral("/f%1").arg(++caseNumber);
        const QString dir = TestProfile::freshDir("faults");
        std::unique_ptr<DownloadTask> task(makeTask(server.url(path), dir, connections));

        if (isSet(firstRun)) {
            server.setRoute(path, firstRun);
            DownloadEngine engine;
            engine.setMaxRetries(retries);
            Outcome outcome(&engine);
            engine.startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 300000 || !outcome.failed.isEmpty()
                                         || server.requestCount(path) > 3,
                                     15000);
            QTest::qWait(300);
            QVERIFY2(outcome.failed.isEmpty() && outcome.completed.isEmpty(), qPrintable(outcome.error()));
            engine.pauseDownload(task.get());
            DownloadEngine::waitForCleanCheckpoints();
            QVERIFY(QFile::exists(task->metaFilePath()));
        }

        server.setRoute(path, secondRun);
        server.setRoute("/elsewhere.bin", file(2 * Size, 21));
        server.clearRequests();
        DownloadEngine engine;
        engine.setMaxRetries(retries);
        engine.setTimeoutSeconds(5);
        Outcome outcome(&engine);
        QSignalSpy notices(&engine, &DownloadEngine::notice);
        engine.startDownload(task.get());
        const bool ok = outcome.wait(30000);
        QVERIFY2(!outcome.completed.isEmpty() || !outcome.failed.isEmpty(), "neither completed nor failed");

        if (expectSize >= 0) {
            QVERIFY2(ok, qPrintable(outcome.error()));
            qint64 bad = -1;
            QVERIFY2(TestServer::verifyGeneratedFile(task->filePath, expectSize, &bad, expectSalt),
                     qPrintable(QStringLiteral("first wrong byte at %1").arg(bad)));
            QVERIFY(!QFile::exists(task->tempFilePath()));
            QVERIFY(!QFile::exists(task->metaFilePath()));
        } else {
            QVERIFY(!ok);
            QVERIFY2(QRegularExpression(failure).match(outcome.error()).hasMatch(), qPrintable(outcome.error()));
            QVERIFY(!QFile::exists(task->filePath));
        }
        if (announcesChange) {
            QVERIFY(!notices.isEmpty());
            QCOMPARE(notices.first().at(1).toString(), QStringLiteral("The file on the server changed; downloading it again"));
        } else {
            QVERIFY(notices.isEmpty());
        }
        if (keepsHalf) {
            // The first answer of each range stops at its half; a request of
            // the engine's own starts at the range's start or at that half
            // (the network layer may also repeat a request on its own).
            for (const auto &r : server.requests(path)) {
                if (r.method != "GET")
                    continue;
                const QList<QByteArray> span = r.header("range").mid(6).split('-');
                const qint64 start = span.value(0).toLongLong();
                const qint64 end = span.value(1).toLongLong();
                bool known = false;
                for (const ChunkInfo &c : qAsConst(task->chunks)) {
                    if (c.endByte != end)
                        continue;
                    known = true;
                    const qint64 half = c.startByte + c.length() / 2;
                    QVERIFY2(start == c.startByte || start >= half,
                             qPrintable(QStringLiteral("range %1-%2 asked again from %3").arg(c.startByte).arg(end).arg(start)));
                }
                QVERIFY(known);
            }
        }
    }

    // A file of unknown size is one stream to its end: held to its digest
    // when one is given, and fetched again from byte 0 after a pause, since
    // no checkpoint promised a resume.
    void unknownSize_data()
    {
        QTest::addColumn<QString>("digest"); // "right", "wrong" or none
        QTest::addColumn<bool>("pauseFirst");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no digest") << QString() << false << QString();
        QTest::newRow("right digest") << QStringLiteral("right") << false << QString();
        QTest::newRow("wrong digest") << QStringLiteral("wrong") << false
                                      << QStringLiteral("^Download failed: the checksum does not match");
        QTest::newRow("paused, then started again") << QString() << true << QString();
    }
    void unknownSize()
    {
        QFETCH(QString, digest);
        QFETCH(bool, pauseFirst);
        QFETCH(QString, failure);
        TestServer::Route route = file(Size);
        route.headStatus = 405;
        route.ignoreRanges = true;
        route.chunked = true;
        const QString path = QStringLiteral("/unknown%1").arg(++caseNumber);
        std::unique_ptr<DownloadTask> task(makeTask(server.url(path), TestProfile::freshDir("unknownSize"), 4));
        const QByteArray right =
            QCryptographicHash::hash(TestServer::generatedBytes(0, Size), QCryptographicHash::Sha256).toHex();
        if (digest == QLatin1String("right"))
            task->fileHash = QString::fromLatin1(right);
        else if (digest == QLatin1String("wrong"))
            task->fileHash = QString(64, QLatin1Char('0'));

        if (pauseFirst) {
            server.setRoute(path, slow(route));
            DownloadEngine engine;
            Outcome outcome(&engine);
            engine.startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 300000 || !outcome.failed.isEmpty(), 15000);
            QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.error()));
            engine.pauseDownload(task.get());
            DownloadEngine::waitForCleanCheckpoints();
            QCOMPARE(task->fileSize, qint64(0));
            QVERIFY(!QFile::exists(task->metaFilePath()));
        }
        server.setRoute(path, route);
        server.clearRequests();
        const QString error = runToEnd(task.get(), 30000);
        if (failure.isEmpty()) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            qint64 bad = -1;
            QVERIFY2(TestServer::verifyGeneratedFile(task->filePath, Size, &bad),
                     qPrintable(QStringLiteral("first wrong byte at %1").arg(bad)));
            QCOMPARE(task->fileSize, Size);
        } else {
            QVERIFY2(QRegularExpression(failure).match(error).hasMatch(), qPrintable(error));
            QVERIFY(!QFile::exists(task->filePath));
        }
        QVERIFY(!QFile::exists(task->tempFilePath()));
        QVERIFY(!QFile::exists(task->metaFilePath()));
        for (const auto &r : server.requests(path)) {
            // The stream always starts at byte 0: only the probe asks for a range.
            if (r.method == "GET" && r.hasHeader("range"))
                QCOMPARE(r.header("range"), QByteArray("bytes=0-0"));
        }
    }

    // Failures that asking again cannot mend end the download soon, with the
    // default 30 retries, saying what happened, how often it was tried and
    // how long it took in all.
    void errorsThatNeedNotWait_data()
    {
        QTest::addColumn<bool>("refusedPort");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("connection refused") << true << 120
                                            << QStringLiteral("^Connection refused \\(4 attempt\\(s\\), \\d+ s in all\\)$")
                                            << 20000;
        QTest::newRow("server never answers")
            << false << 2 << QStringLiteral("^The server did not answer within 2 s \\(1 attempt\\(s\\), 2 s in all\\)$")
            << 20000;
    }
    void errorsThatNeedNotWait()
    {
        QFETCH(bool, refusedPort);
        QFETCH(int, timeoutSeconds);
        QFETCH(QString, failure);
        QFETCH(int, withinMs);
        QUrl url;
        if (refusedPort) {
            const quint16 port = LocalPort::pickFree();
            QVERIFY(port != 0);
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/nothing.bin").arg(port));
        } else {
            TestServer::Route silent = file(Size);
            silent.neverAnswer = true;
            server.setRoute("/silent", silent);
            url = server.url("/silent");
        }
        Run run;
        prepare(run, url, TestProfile::freshDir("needNotWait"), 4, 30, timeoutSeconds);
        go(run, withinMs);
        QVERIFY(!run.ok);
        qInfo().noquote() << QTest::currentDataTag() << "failed after" << run.elapsedMs << "ms:" << run.outcome->error();
        QVERIFY2(QRegularExpression(failure).match(run.outcome->error()).hasMatch(), qPrintable(run.outcome->error()));
        QVERIFY(!QFile::exists(run.task->filePath));
    }

    // Every ranged request of a resumed download names the version of the
    // file its bytes belong to.
    void resumedRequestsCarryIfRange_data()
    {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("modified");
        QTest::addColumn<QByteArray>("ifRange");
        const QByteArray date = "Tue, 01 Dec 2026 10:00:00 GMT";
        QTest::newRow("strong ETag") << QByteArray("\"abc\"") << date << QByteArray("\"abc\"");
        // If-Range needs a strong validator under the HTTP rules, so a weak ETag must give way to
        // the Last-Modified date even though the server sent both.
        QTest::newRow("weak ETag: the date") << QByteArray("W/\"abc\"") << date << date;
        QTest::newRow("only a date") << QByteArray() << date << date;
        QTest::newRow("no validators") << QByteArray() << QByteArray() << QByteArray();
    }
    void resumedRequestsCarryIfRange()
    {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, modified);
        QFETCH(QByteArray, ifRange);
        const QString dir = TestProfile::freshDir("ifrange");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/i"), dir, 2));
        server.setRoute("/i", slow(file(Size, 0, etag, modified)));
        {
            DownloadEngine engine;
            engine.startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > 300000, 15000);
            engine.pauseDownload(task.get());
        }
        // The paused engine holds the target until its checkpoint is on disk.
        DownloadEngine::waitForCleanCheckpoints();
        server.setRoute("/i", file(Size, 0, etag, modified));
        server.clearRequests();
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        int ranged = 0;
        for (const auto &r : server.requests("/i")) {
            if (r.method != "GET")
                continue;
            ++ranged;
            // Two checks, because a header sent with an empty value would pass the first one:
            // without validators the header must be absent altogether.
            QCOMPARE(r.header("if-range"), ifRange);
            QCOMPARE(r.hasHeader("if-range"), !ifRange.isEmpty());
        }
        // Guards against a loop that compared nothing. Two connections were paused partway, so at
        // least two GET requests are due.
        QVERIFY(ranged >= 2);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, Size));
    }

    // Meta files mutated at random from one seed: loadMeta either refuses
    // one or gives ranges the engine can rely on, and the resume built on it
    // ends byte-exact or fails cleanly, never hangs. The digest is set, so a
    // lie no check can see (bytes claimed that the file does not hold) ends
    // in the digest failure, after which a retry downloads everything again.
    void mutatedMetaFiles()
    {
        const TranslationScope chinese(Languages::SimplifiedChinese);
        QVERIFY(chinese.loaded());
        const qint64 size = 2 * 1048576 + 77;
        server.setRoute("/z", file(size, 0, "\"z1\""));
        const QByteArray content = TestServer::generatedBytes(0, size);
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

        // The true state of a paused download: four ranges, partly fetched.
        const qint64 per = size / 4;
        const qint64 done[4] = {per, 300000, 0, 5 * per / 6};
        QJsonArray chunks;
        QByteArray temp(int(size), '\0');
        for (int i = 0; i < 4; ++i) {
            const qint64 start = i * per;
            const qint64 end = i == 3 ? size - 1 : start + per - 1;
            const qint64 count = qMin(done[i], end - start + 1);
            std::copy(content.constBegin() + start, content.constBegin() + start + count, temp.begin() + start);
            chunks.append(QJsonObject{{"index", i}, {"startByte", start}, {"endByte", end},
                                      {"downloadedBytes", count}, {"completed", count == end - start + 1}});
        }
        const QJsonObject base{{"url", server.url("/z").toString()}, {"fileSize", size}, {"supportsRange", true},
                               {"connectionCount", 4}, {"etag", "\"z1\""}, {"clean", true}, {"chunks", chunks}};

        QRandomGenerator rng(20261220);
        const int cases = 300;
        int refused = 0;
        // Case 0 is a lie that passes every check: a range claims 1000 bytes
        // the temporary file does not hold.
        QJsonObject lie = base;
        QJsonArray lieChunks = lie.value("chunks").toArray();
        QJsonObject third = lieChunks.at(2).toObject();
        third.insert("downloadedBytes", 1000);
        lieChunks.replace(2, third);
        lie.insert("chunks", lieChunks);
        int digestFailures = 0;
        for (int n = 0; n < cases; ++n) {
            const QByteArray meta = n == 0 ? QJsonDocument(lie).toJson(QJsonDocument::Compact) : mutate(base, rng);
            const QString dir = TestProfile::freshDir(QStringLiteral("fuzz%1").arg(n));
            std::unique_ptr<DownloadTask> task(makeTask(server.url("/z"), dir, 4));
            task->fileHash = digest;
            writeBytes(task->metaFilePath(), meta);
            writeBytes(task->tempFilePath(), temp);

            DownloadTask loaded;
            if (loaded.loadMeta(task->metaFilePath()))
                checkLoaded(loaded, QString::fromUtf8(meta));
            else
                ++refused;

            DownloadEngine engine;
            engine.setMaxRetries(1);
            engine.setTimeoutSeconds(3);
            Outcome outcome(&engine);
            engine.startDownload(task.get());
            const bool ok = outcome.wait(20000);
            const QString context = QStringLiteral("case %1: %2").arg(n).arg(QString::fromUtf8(meta.left(400)));
            QVERIFY2(!outcome.completed.isEmpty() || !outcome.failed.isEmpty(), qPrintable("hung, " + context));
            if (ok) {
                QVERIFY2(TestServer::verifyGeneratedFile(task->filePath, size), qPrintable(context));
                continue;
            }
            QVERIFY2(!QFile::exists(task->filePath), qPrintable(context));
            QVERIFY2(outcome.error().startsWith(QStringLiteral("文件哈希校验失败")),
                     qPrintable(outcome.error() + ", " + context));
            ++digestFailures;
            // Retry: nothing wrong is kept to resume from.
            Outcome again(&engine);
            engine.startDownload(task.get());
            QVERIFY2(again.wait(20000), qPrintable(again.error() + ", retry of " + context));
            QVERIFY2(TestServer::verifyGeneratedFile(task->filePath, size), qPrintable("retry of " + context));
        }
        // The mutations are meant to break the file most of the time, and the
        // planted lie must have been caught by the digest.
        QVERIFY2(refused > cases / 3, qPrintable(QString::number(refused)));
        QVERIFY(digestFailures >= 1);
    }

private:
    // The QVERIFY macros return without a value, so the helper must be void. A failed check is
    // recorded and leaves this helper, not the test function that called it.
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

    // What the engine relies on after a successful load.
    static void checkLoaded(const DownloadTask &t, const QString &meta)
    {
        const QByteArray context = meta.left(400).toUtf8();
        QVERIFY2(t.chunks.size() <= 256, context.constData());
        QVERIFY2(t.connectionCount >= 0 && t.connectionCount <= 128, context.constData());
        // A load may succeed without giving any ranges. The rules below apply only when there are
        // some.
        if (t.chunks.isEmpty())
            return;
        // Several ranges can be fetched only from a server that supports them; a single chunk
        // covering the file needs no such support.
        QVERIFY2(t.chunks.size() == 1 || t.supportsRange, context.constData());
        QList<QPair<qint64, qint64>> ranges;
        qint64 total = 0;
        for (int i = 0; i < t.chunks.size(); ++i) {
            const ChunkInfo &c = t.chunks.at(i);
            QVERIFY2(c.index == i, context.constData());
            QVERIFY2(c.downloadedBytes >= 0 && c.downloadedBytes <= c.length(), context.constData());
            QVERIFY2(!c.completed || c.downloadedBytes == c.length(), context.constData());
            ranges.append({c.startByte, c.endByte});
            total += c.downloadedBytes;
        }
        QCOMPARE(t.downloadedBytes, total);
        // The list may hold the ranges in any order, so they are sorted by start before the walk.
        // Each must begin where the previous one ended: 0-99 and 100-249 move next from 0 to 100
        // to 250, which must equal fileSize. A gap, an overlap or a duplicate breaks the chain.
        std::sort(ranges.begin(), ranges.end());
        qint64 next = 0;
        for (const auto &r : ranges) {
            QVERIFY2(r.first == next && r.second >= r.first, context.constData());
            next = r.second + 1;
        }
        QVERIFY2(next == t.fileSize, context.constData());
    }

    // One to three random changes: a value replaced by another type or a
    // nearby, far or hostile number, keys dropped, chunks duplicated,
    // swapped, dropped or multiplied, or the text itself cut or flipped.
    static QByteArray mutate(QJsonObject meta, QRandomGenerator &rng)
    {
        const QJsonValue odd[] = {QJsonValue(1), QJsonValue("true"), QJsonValue(QJsonValue::Null), QJsonValue(-1),
                                  QJsonValue(1e300), QJsonValue(0.5), QJsonValue(QJsonArray{}), QJsonValue(false)};
        // For v = 100 the outcomes are 101, 99, 200, -100, 0, a random number below 5000000, or an
        // entry of odd, which may not be a number at all.
        auto number = [&](qint64 v) -> QJsonValue {
            switch (rng.bounded(7)) {
            case 0: return double(v + 1);
            case 1: return double(v - 1);
            case 2: return double(v * 2);
            case 3: return double(-v);
            case 4: return 0;
            case 5: return double(rng.bounded(5000000));
            default: return odd[rng.bounded(8)];
            }
        };
        const int changes = 1 + int(rng.bounded(3));
        for (int k = 0; k < changes; ++k) {
            // Read again in each round, since an earlier change may have altered the chunks. If
            // the key is gone or no longer an array, this is empty and the chunk branches are
            // passed over.
            QJsonArray chunks = meta.value("chunks").toArray();
            // Four of the ten values, 2 to 5, alter one field of a chunk. Value 9 ends in the text
            // branch, and so do 2 to 7 when there are too few chunks for them.
            const int what = int(rng.bounded(10));
            if (what == 0) {
                const char *keys[] = {"fileSize", "supportsRange", "connectionCount", "etag", "clean", "chunks"};
                const char *key = keys[rng.bounded(6)];
                if (rng.bounded(2))
                    meta.remove(key);
                else
                    meta.insert(key, odd[rng.bounded(8)]);
            } else if (what == 1) {
                meta.insert("fileSize", number(meta.value("fileSize").toVariant().toLongLong()));
            } else if (what <= 5 && !chunks.isEmpty()) {
                const int i = int(rng.bounded(chunks.size()));
                QJsonObject c = chunks.at(i).toObject();
                const char *keys[] = {"index", "startByte", "endByte", "downloadedBytes", "completed"};
                const char *key = keys[rng.bounded(5)];
                // The flag is inverted in two draws out of three, which makes it contradict
                // downloadedBytes, and otherwise replaced by an entry of odd.
                if (QLatin1String(key) == QLatin1String("completed"))
                    c.insert(key, rng.bounded(3) ? QJsonValue(!c.value(key).toBool()) : odd[rng.bounded(8)]);
                else
                    c.insert(key, number(c.value(key).toVariant().toLongLong()));
                chunks.replace(i, c);
                meta.insert("chunks", chunks);
            } else if (what == 6 && !chunks.isEmpty()) {
                const int i = int(rng.bounded(chunks.size()));
                if (rng.bounded(2))
                    chunks.append(chunks.at(i));
                else
                    chunks.removeAt(i);
                meta.insert("chunks", chunks);
            } else if (what == 7 && chunks.size() >= 2) {
                // The bound is one less than the size so that i + 1 is still a valid index; the
                // branch therefore needs at least two chunks.
                const int i = int(rng.bounded(chunks.size() - 1));
                const QJsonValue a = chunks.at(i);
                chunks.replace(i, chunks.at(i + 1));
                chunks.replace(i + 1, a);
                meta.insert("chunks", chunks);
            } else if (what == 8) {
                // Thousands of tiny ranges, every one consistent.
                const qint64 size = meta.value("fileSize").toVariant().toLongLong();
                const int n = 5000;
                // With at least one byte per range no range comes out empty. A smaller fileSize
                // leaves the meta data unchanged in this round.
                if (size >= n) {
                    QJsonArray many;
                    for (int i = 0; i < n; ++i) {
                        // Multiplying before dividing makes neighbours meet exactly: for 2097229
                        // bytes the first range is 0 to 418, the second starts at 419, and the
                        // last ends at size - 1. What is wrong is the count, 5000 against the 256
                        // that checkLoaded accepts.
                        const qint64 s = size * i / n;
                        const qint64 e = size * (i + 1) / n - 1;
                        many.append(QJsonObject{{"index", i}, {"startByte", s}, {"endByte", e},
                                                {"downloadedBytes", 0}, {"completed", false}});
                    }
                    meta.insert("chunks", many);
                }
            } else {
                QByteArray text = QJsonDocument(meta).toJson(QJsonDocument::Compact);
                if (rng.bounded(2)) {
                    // The new length is below the old one, so at least one byte goes, and the
                    // result may be empty.
                    text.truncate(int(rng.bounded(text.size())));
                } else {
                    const int at = int(rng.bounded(text.size()));
                    // The shift stays within bits 0 to 6, so an ASCII character turns into another
                    // ASCII character, possibly a control character.
                    text[at] = char(text.at(at) ^ (1 << rng.bounded(7)));
                }
                // Leaves at once and skips the remaining rounds, because the text may no longer
                // parse into an object that could be changed further.
                return text;
            }
        }
        return QJsonDocument(meta).toJson(QJsonDocument::Compact);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below, after
// the class definition.
ORVANE_TEST_MAIN(DownloadEngineFaultTest)
#include "tst_downloadengine_faults.moc"
