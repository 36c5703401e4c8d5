// Proves that the test servers really produce the behaviour other tests rely
// on: a fault that silently did not happen would let a broken client pass.
#include "nginxserver.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Outcome of one curl run. The defaults describe a run that did not finish in time: exit code -1,
// which curl does not return itself, and no content. Status 0 also stands for a run in which no
// HTTP answer arrived, since curl then prints 000.
struct CurlResult {
    int exitCode = -1;
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// Runs curl against the server; headers and body come back separately.
CurlResult curl(const QStringList &args, int timeoutMs = 20000)
{
    // A fresh folder per call keeps the body or headers of an earlier run from being read when
    // this one writes none.
    const QString dir = TestProfile::freshDir(QStringLiteral("curl"));
    const QString bodyFile = dir + QStringLiteral("/body");
    const QString headerFile = dir + QStringLiteral("/headers");
    QProcess p;
    // The body goes to one file with -o and the headers to another with -D, which leaves stdout
    // free for the status code printed by -w. The caller's arguments come last.
    p.start(TestFiles::findProgram(QStringLiteral("curl")),
            QStringList{QStringLiteral("-s"), QStringLiteral("-o"), bodyFile, QStringLiteral("-D"), headerFile,
                        QStringLiteral("-w"), QStringLiteral("%{http_code}")} + args);
    CurlResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to go away, so that p is not destroyed while it still runs.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.readAllStandardOutput().trimmed().toInt();
    // A file that cannot be opened leaves the body empty. This is no error here, since an answer
    // without a body may leave no file.
    QFile b(bodyFile);
    if (b.open(QIODevice::ReadOnly))
        r.body = b.readAll();
    QFile h(headerFile);
    if (h.open(QIODevice::ReadOnly))
        r.headers = h.readAll();
    return r;
}

QByteArray headerValue(const QByteArray &headers, const QByteArray &name)
{
    QByteArray found;
    for (const QByteArray &line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            found = line.mid(colon + 1).trimmed(); // the last answer wins after redirects
    }
    return found;
}

// Tells whether the header was sent at all, which the empty result of headerValue cannot show.
bool hasHeader(const QByteArray &headers, const QByteArray &name)
{
    for (const QByteArray &line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return true;
    }
    return false;
}

} // namespace

// Uses curl as an independent client to check TestServer and NginxServer, so that a mistake in the
// download engine cannot hide one in the servers. Most tests follow one pattern: describe a
// behaviour in a Route, install it under a path, request it with curl() and compare exit code,
// status, headers and body with what was ordered. The remaining ones check what the servers report
// about the traffic, namely requests, connections and byte counts, because other tests draw their
// conclusions from those numbers.
class SupportSelfTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void generatedBytesDescribeTheirOffset();
    void ranges_data();
    void ranges();
    void headModes_data();
    void headModes();
    void lyingRangeHeaders_data();
    void lyingRangeHeaders();
    void bodyFaults_data();
    void bodyFaults();
    void faultHitsOnlyFirstResponses();
    void randomFaultsAreSeededAndKeepBytesInPlace();
    void redirectAndHandler();
    void neverAnswerAndHeaderDelay();
    void rateLimitPerConnection();
    void recordsRequestsAndKeepsAlive();
    void manyConcurrentConnections();

    void nginxServesRangesAndLogsBytes();
    void nginxRateLimitsAndSlowConnections();

private:
    // Serves the whole class, so a test that changes a setting of the server itself, such as
    // keep-alive, has to put it back.
    TestServer m_server;
};

void SupportSelfTest::initTestCase()
{
    if (TestFiles::findProgram(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");
    QVERIFY(m_server.start());
    QVERIFY(m_server.port() != 0);
}

void SupportSelfTest::generatedBytesDescribeTheirOffset()
{
    // Any slice must equal the same bytes cut out of a larger slice.
    const QByteArray whole = TestServer::generatedBytes(0, 4096);
    // An offset of 13 and a length of 1000 are no multiples of eight, so the slice begins and ends
    // inside a block.
    QCOMPARE(TestServer::generatedBytes(13, 1000), whole.mid(13, 1000));
    QCOMPARE(TestServer::generatedBytes(4095, 1), whole.right(1));
    // If the content began with zeros, a hole in a preallocated file could pass for downloaded
    // data.
    QVERIFY(whole.left(8) != QByteArray(8, '\0'));
    // Neighbouring blocks must differ, or data written at a shifted offset would go unnoticed.
    QVERIFY(TestServer::generatedBytes(8, 8) != TestServer::generatedBytes(16, 8));

    const QString dir = TestProfile::freshDir(QStringLiteral("generated"));
    // This is 3145733 bytes; the odd 5 at the end makes the last piece a short one.
    const qint64 size = 3 * (1 << 20) + 5;
    QVERIFY(TestFiles::writeGeneratedFile(dir + "/g", size));
    qint64 bad = -1;
    QVERIFY(TestServer::verifyGeneratedFile(dir + "/g", size, &bad));
    QVERIFY(!TestServer::verifyGeneratedFile(dir + "/g", size + 1, &bad));
    // With one byte more expected than the file has, the first wrong offset is the one just past
    // its end, which equals the size.
    QCOMPARE(bad, size);
    {
        // The inner scope closes the file, so the changed byte is on disk before the file is
        // verified again.
        QFile f(dir + "/g");
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The offset is 2097229, inside the third MiB, so the check must get past the first blocks
        // and still name the exact byte. The generated byte there has to differ from 0x01 for this
        // to work.
        f.seek(2 * (1 << 20) + 77);
        f.write("\x01", 1);
    }
    QVERIFY(!TestServer::verifyGeneratedFile(dir + "/g", size, &bad));
    QCOMPARE(bad, qint64(2 * (1 << 20) + 77));
}

void SupportSelfTest::ranges_data()
{
    QTest::addColumn<bool>("generated");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");

    const qint64 size = 100000;
    // Both kinds of route run through the same ranges, so a body held in memory and a generated
    // one must behave alike.
    for (bool gen : {false, true}) {
        const char *kind = gen ? "generated" : "bytes";
        QTest::addRow("%s whole", kind) << gen << QString() << 200 << qint64(0) << size;
        QTest::addRow("%s first byte", kind) << gen << QStringLiteral("0-0") << 206 << qint64(0) << qint64(1);
        // Both ends of a range are inclusive, so 1001-2002 is 2002 - 1001 + 1 = 1002 bytes.
        QTest::addRow("%s middle", kind) << gen << QStringLiteral("1001-2002") << 206 << qint64(1001) << qint64(1002);
        QTest::addRow("%s open end", kind) << gen << QStringLiteral("99990-") << 206 << qint64(99990) << qint64(10);
        // The end is cut back to the last byte: 99000 to 99999 are 1000 bytes.
        QTest::addRow("%s end past size", kind) << gen << QStringLiteral("99000-200000") << 206 << qint64(99000) << qint64(1000);
        // The last valid offset is 99999, so a range starting at 100000 covers nothing and must be
        // refused.
        QTest::addRow("%s start past size", kind) << gen << QStringLiteral("100000-") << 416 << qint64(0) << qint64(0);
    }
}

void SupportSelfTest::ranges()
{
    QFETCH(bool, generated);
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(qint64, start);
    QFETCH(qint64, length);

    const qint64 size = 100000;
    // The digest is 64 hex characters. 100000 / 64 + 1 gives 1563 copies, or 100032 characters,
    // which are then cut to the exact size.
    const QByteArray content = TestFiles::sha256("seed").repeated(int(size / 64 + 1)).left(int(size));
    m_server.setRoute(QStringLiteral("/r"), generated ? TestServer::Route::generated(size)
                                                      : TestServer::Route::bytes(content));
    QStringList args{m_server.url(QStringLiteral("/r")).toString()};
    if (!range.isEmpty())
        args << QStringLiteral("-r") << range;
    const CurlResult r = curl(args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, status);
    if (status == 416) {
        // A refusal names the total size with a star in place of the range, which lets a client
        // learn the real length. The checks on the body below do not apply to it.
        QCOMPARE(headerValue(r.headers, "Content-Range"), QByteArray("bytes */100000"));
        return;
    }
    const QByteArray expected = generated ? TestServer::generatedBytes(start, length)
                                          : content.mid(int(start), int(length));
    QCOMPARE(r.body.size(), int(length));
    QVERIFY(r.body == expected);
    QCOMPARE(headerValue(r.headers, "Accept-Ranges"), QByteArray("bytes"));
    if (status == 206) {
        // The header gives the last byte and not the length: start 1001 with length 1002 ends at
        // 2002.
        QCOMPARE(headerValue(r.headers, "Content-Range"),
                 QByteArray("bytes " + QByteArray::number(start) + '-' + QByteArray::number(start + length - 1)
                            + "/100000"));
    } else {
        QVERIFY(!hasHeader(r.headers, "Content-Range"));
    }
}

void SupportSelfTest::headModes_data()
{
    // Zero leaves the normal answer to HEAD in place; any other value in these rows is sent as its
    // status.
    QTest::addColumn<int>("headStatus");
    QTest::addColumn<bool>("noLength");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("length");

    QTest::newRow("normal") << 0 << false << 200 << QByteArray("5000");
    QTest::newRow("405") << 405 << false << 405 << QByteArray("0");
    QTest::newRow("404") << 404 << false << 404 << QByteArray("0");
    QTest::newRow("500") << 500 << false << 500 << QByteArray("0");
    // An empty expected length means that the header must be absent, unlike "0" in the rows with
    // an error status.
    QTest::newRow("no length") << 0 << true << 200 << QByteArray();
}

void SupportSelfTest::headModes()
{
    QFETCH(int, headStatus);
    QFETCH(bool, noLength);
    QFETCH(int, status);
    QFETCH(QByteArray, length);

    TestServer::Route route = TestServer::Route::generated(5000);
    route.headStatus = headStatus;
    route.headNoLength = noLength;
    m_server.setRoute(QStringLiteral("/h"), route);
    // curl sends a HEAD request for -I.
    const CurlResult r = curl({QStringLiteral("-I"), m_server.url(QStringLiteral("/h")).toString()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, status);
    QCOMPARE(headerValue(r.headers, "Content-Length"), length);
    // Needed beside the comparison above, which would also accept a Content-Length header with an
    // empty value.
    QCOMPARE(hasHeader(r.headers, "Content-Length"), !length.isEmpty());

    // A refused HEAD leaves GET working: that is the fallback clients take.
    const CurlResult g = curl({QStringLiteral("-r"), QStringLiteral("0-0"), m_server.url(QStringLiteral("/h")).toString()});
    QCOMPARE(g.status, 206);
    QCOMPARE(headerValue(g.headers, "Content-Range"), QByteArray("bytes 0-0/5000"));
}

void SupportSelfTest::lyingRangeHeaders_data()
{
    QTest::addColumn<bool>("ignoreRanges");
    QTest::addColumn<qint64>("shift");
    // In these rows -1 means that the header states the true total.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QByteArray>("acceptRanges");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("bodySize");

    // The server answers as if no range had been asked for: status 200, the whole 8000 bytes and
    // no Content-Range, although it still advertises ranges.
    QTest::newRow("ignored") << true << qint64(0) << qint64(-1) << QByteArray("bytes") << 200 << QByteArray() << 8000;
    // The shift moves both ends in the header, so 1000-1999 is announced as 1004-2003. The length
    // still fits, and a client can notice the lie only by comparing the start.
    QTest::newRow("wrong start") << false << qint64(4) << qint64(-1) << QByteArray("bytes") << 206
                                 << QByteArray("bytes 1004-2003/8000") << 1000;
    QTest::newRow("other total") << false << qint64(0) << qint64(9000) << QByteArray("bytes") << 206
                                 << QByteArray("bytes 1000-1999/9000") << 1000;
    // An empty value drops the Accept-Ranges header, while the range itself is still served with
    // 206.
    QTest::newRow("no accept-ranges") << false << qint64(0) << qint64(-1) << QByteArray() << 206
                                      << QByteArray("bytes 1000-1999/8000") << 1000;
    // The value must reach the client exactly as written, so that tests can see how a client
    // treats the capital letter.
    QTest::newRow("capitalised") << false << qint64(0) << qint64(-1) << QByteArray("Bytes") << 206
                                 << QByteArray("bytes 1000-1999/8000") << 1000;
}

void SupportSelfTest::lyingRangeHeaders()
{
    QFETCH(bool, ignoreRanges);
    QFETCH(qint64, shift);
    QFETCH(qint64, total);
    QFETCH(QByteArray, acceptRanges);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, bodySize);

    TestServer::Route route = TestServer::Route::generated(8000);
    route.ignoreRanges = ignoreRanges;
    route.contentRangeStartShift = shift;
    route.contentRangeTotal = total;
    route.acceptRanges = acceptRanges;
    m_server.setRoute(QStringLiteral("/l"), route);
    // The request is the same in all rows, so the differences in the answers come from the route
    // alone.
    const CurlResult r = curl({QStringLiteral("-r"), QStringLiteral("1000-1999"), m_server.url(QStringLiteral("/l")).toString()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, status);
    QCOMPARE(headerValue(r.headers, "Content-Range"), contentRange);
    QCOMPARE(r.body.size(), bodySize);
    QCOMPARE(headerValue(r.headers, "Accept-Ranges"), acceptRanges);
    QCOMPARE(hasHeader(r.headers, "Accept-Ranges"), !acceptRanges.isEmpty());
}

void SupportSelfTest::bodyFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("curlExit");
    QTest::addColumn<qint64>("received");
    // Allows exit code 0 beside the expected one; the status and the received bytes are checked
    // either way.
    QTest::addColumn<bool>("completeMayWin");

    // Must equal the size in bodyFaults(), because the row that resets after the last byte uses it
    // as its position.
    const qint64 size = 4 << 20;
    // curl: 18 = transfer closed with data outstanding, 56 = connection
    // reset, 28 = time-out.
    // A reset after the last byte races with the client finishing the
    // body it was promised, so either outcome is right there.
    QTest::newRow("cut") << "cut" << qint64(1500000) << 18 << qint64(1500000) << false;
    QTest::newRow("cut at zero") << "cut" << qint64(0) << 18 << qint64(0) << false;
    QTest::newRow("reset") << "reset" << qint64(2000001) << 56 << qint64(2000001) << false;
    QTest::newRow("reset after last byte") << "reset" << size << 56 << size << true;
    QTest::newRow("stall") << "stall" << qint64(700000) << 28 << qint64(700000) << false;
}

void SupportSelfTest::bodyFaults()
{
    QFETCH(QString, fault);
    QFETCH(qint64, at);
    QFETCH(int, curlExit);
    QFETCH(qint64, received);
    QFETCH(bool, completeMayWin);

    const qint64 size = 4 << 20;
    TestServer::Route route = TestServer::Route::generated(size);
    if (fault == QLatin1String("cut"))
        route.cutAfter = at;
    else if (fault == QLatin1String("reset"))
        route.resetAfter = at;
    else
        route.stallAfter = at;
    m_server.setRoute(QStringLiteral("/f"), route);
    QStringList args{m_server.url(QStringLiteral("/f")).toString()};
    // A stalled server neither sends nor closes. Without this limit curl would wait until the
    // helper kills it after 20 seconds, and the exit code would be -1 instead of 28.
    if (fault == QLatin1String("stall"))
        args << QStringLiteral("--max-time") << QStringLiteral("1.5");
    const CurlResult r = curl(args);
    if (!(completeMayWin && r.exitCode == 0))
        QCOMPARE(r.exitCode, curlExit);
    // The faults strike in the body, after the headers, so curl has seen a normal 200 in each
    // case.
    QCOMPARE(r.status, 200);
    // The received length must match the fault position to the byte, even where that lies at an
    // odd offset such as 2000001.
    QCOMPARE(qint64(r.body.size()), received);
    QVERIFY(r.body == TestServer::generatedBytes(0, received));
}

void SupportSelfTest::faultHitsOnlyFirstResponses()
{
    TestServer::Route route = TestServer::Route::generated(1 << 20);
    route.cutAfter = 1000;
    // Two responses are to be cut, after which the route serves normally. The order of the
    // requests below depends on this count.
    route.faultyResponses = 2;
    m_server.setRoute(QStringLiteral("/once"), route);
    const QString url = m_server.url(QStringLiteral("/once")).toString();

    // A one-byte probe is shorter than the cut point and must not use up a fault.
    QCOMPARE(curl({QStringLiteral("-r"), QStringLiteral("0-0"), url}).exitCode, 0);
    QCOMPARE(curl({url}).body.size(), 1000);
    // The cut counts bytes of the response and not offsets in the file, so a request starting at
    // 5000 also gets 1000 bytes. This uses up the second fault.
    QCOMPARE(curl({QStringLiteral("-r"), QStringLiteral("5000-"), url}).body.size(), 1000);
    // The third long response must be whole. If the probe at the start had used up a fault, the
    // request before this one would already have been.
    const CurlResult whole = curl({url});
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(whole.body.size(), 1 << 20);
}

void SupportSelfTest::randomFaultsAreSeededAndKeepBytesInPlace()
{
    const qint64 size = 1 << 20;
    // Installs the route anew with the given seed, makes twelve requests one after another and
    // returns exit code and body length of each. An empty list means that some body was not a
    // correct prefix.
    auto runSeries = [&](quint32 seed) {
        TestServer::Route route = TestServer::Route::generated(size);
        route.randomFaultProbability = 0.6;
        route.randomSeed = seed;
        // Setting the route again has to start its random sequence from the seed, or the second
        // series with seed 7 could not repeat the first.
        m_server.setRoute(QStringLiteral("/rnd"), route);
        QList<QPair<int, int>> outcome;
        for (int i = 0; i < 12; ++i) {
            const CurlResult r = curl({m_server.url(QStringLiteral("/rnd")).toString()});
            outcome.append({r.exitCode, int(r.body.size())});
            // Whatever arrived is a correct prefix.
            if (r.body != TestServer::generatedBytes(0, r.body.size()))
                return QList<QPair<int, int>>();
        }
        return outcome;
    };
    const auto first = runSeries(7);
    QVERIFY(!first.isEmpty());
    // The same seed must give the same faults at the same positions, since the body lengths are
    // compared as well. This is what makes a failure seen with a given seed repeatable.
    QCOMPARE(runSeries(7), first);
    int cuts = 0, resets = 0, whole = 0;
    for (const auto &o : first) {
        // The comparisons add 0 or 1. Exit code 18 marks a cut and 56 a reset, as in bodyFaults; a
        // whole response also has to have the full length.
        cuts += o.first == 18;
        resets += o.first == 56;
        whole += o.first == 0 && o.second == size;
    }
    QVERIFY2(cuts > 0 && resets > 0 && whole > 0, "a series of 12 at p=0.6 shows every outcome for this seed");
    QVERIFY(runSeries(8) != first);
}

void SupportSelfTest::redirectAndHandler()
{
    TestServer::Route redirect;
    redirect.redirectStatus = 302;
    redirect.redirectTo = m_server.url(QStringLiteral("/target")).toEncoded();
    m_server.setRoute(QStringLiteral("/from"), redirect);
    m_server.setRoute(QStringLiteral("/target"), TestServer::Route::respond([](const TestServer::Request &req) {
        TestServer::Response r;
        // A status other than 200 shows that the answer comes from the handler and not from a
        // default.
        r.status = 201;
        // The name is written in lower case here, while curl sends "X-Probe", so this also tests
        // that the lookup ignores case.
        r.headers = {{"Content-Type", "application/json"}, {"X-Echo", req.header("x-probe")}};
        r.body = "{\"method\":\"" + req.method + "\"}";
        return r;
    }));

    // Without -L curl stops at the first answer, which makes the redirect itself visible.
    const CurlResult plain = curl({m_server.url(QStringLiteral("/from")).toString()});
    QCOMPARE(plain.status, 302);
    QCOMPARE(headerValue(plain.headers, "Location"), redirect.redirectTo);

    // The header file now holds the headers of both answers, and headerValue returns the value
    // from the last one, which belongs to the target.
    const CurlResult followed = curl({QStringLiteral("-L"), QStringLiteral("-H"), QStringLiteral("X-Probe: 42"),
                                      m_server.url(QStringLiteral("/from")).toString()});
    QCOMPARE(followed.exitCode, 0);
    QCOMPARE(followed.status, 201);
    QCOMPARE(followed.body, QByteArray("{\"method\":\"GET\"}"));
    QCOMPARE(headerValue(followed.headers, "X-Echo"), QByteArray("42"));
    QCOMPARE(headerValue(followed.headers, "Content-Type"), QByteArray("application/json"));
}

void SupportSelfTest::neverAnswerAndHeaderDelay()
{
    TestServer::Route silent = TestServer::Route::generated(100);
    silent.neverAnswer = true;
    m_server.setRoute(QStringLiteral("/silent"), silent);
    m_server.clearRequests();
    const CurlResult r = curl({QStringLiteral("--max-time"), QStringLiteral("1"),
                               m_server.url(QStringLiteral("/silent")).toString()});
    // curl ends with 28 for a time-out, and status 0 shows that not even a status line arrived.
    QCOMPARE(r.exitCode, 28);
    QCOMPARE(r.status, 0);
    // The request is recorded although it gets no answer, so a test can tell a silent server from
    // one that was not reached.
    QCOMPARE(m_server.requestCount(QStringLiteral("/silent")), 1);

    TestServer::Route late = TestServer::Route::generated(100);
    late.headerDelayMs = 800;
    m_server.setRoute(QStringLiteral("/late"), late);
    QElapsedTimer t;
    t.start();
    // A limit of 0.3 seconds lies well below the delay of 800 ms, so no answer can arrive in time.
    const CurlResult tooEarly = curl({QStringLiteral("--max-time"), QStringLiteral("0.3"),
                                      m_server.url(QStringLiteral("/late")).toString()});
    QCOMPARE(tooEarly.exitCode, 28);
    // Without the short limit the same route must deliver normally; the delay postpones the answer
    // and does not spoil it.
    const CurlResult waited = curl({m_server.url(QStringLiteral("/late")).toString()});
    QCOMPARE(waited.exitCode, 0);
    QCOMPARE(waited.body, TestServer::generatedBytes(0, 100));
}

void SupportSelfTest::rateLimitPerConnection()
{
    // 300 KB at 200 KB/s cannot arrive in well under 1.5 s; the bound is
    // loose on purpose, it only proves the limiter is in the path.
    TestServer::Route route = TestServer::Route::generated(300000);
    route.bytesPerSecond = 200000;
    m_server.setRoute(QStringLiteral("/slow"), route);
    QElapsedTimer t;
    t.start();
    const CurlResult r = curl({m_server.url(QStringLiteral("/slow")).toString()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.body.size(), 300000);
    // Nominally 300000 bytes at 200000 per second take 1500 ms. The bound of 1200 ms leaves room
    // for a first portion sent at once.
    QVERIFY2(t.elapsed() >= 1200, qPrintable(QString::number(t.elapsed())));
}

void SupportSelfTest::recordsRequestsAndKeepsAlive()
{
    m_server.setRoute(QStringLiteral("/a"), TestServer::Route::generated(1000));
    m_server.setRoute(QStringLiteral("/b"), TestServer::Route::generated(1000));
    m_server.clearRequests();
    // Two addresses in one call let curl reuse its connection. The -o option covers just the
    // first, so the second body mixes with the status on stdout; the test therefore relies on the
    // exit code and on the server's records alone.
    const CurlResult r = curl({QStringLiteral("-A"), QStringLiteral("SelfTest/1.0"), QStringLiteral("-H"),
                               QStringLiteral("Accept-Encoding: identity"), QStringLiteral("-r"),
                               QStringLiteral("10-20"), m_server.url(QStringLiteral("/a?key=1")).toString(),
                               m_server.url(QStringLiteral("/b")).toString()});
    QCOMPARE(r.exitCode, 0);
    const QList<TestServer::Request> reqs = m_server.requests();
    QCOMPARE(reqs.size(), 2);
    QCOMPARE(reqs[0].method, QByteArray("GET"));
    QCOMPARE(reqs[0].target, QByteArray("/a?key=1"));
    // The target keeps the query as it was sent, while the path used to find the route comes
    // without it.
    QCOMPARE(reqs[0].path, QStringLiteral("/a"));
    QCOMPARE(reqs[0].header("User-Agent"), QByteArray("SelfTest/1.0"));
    QCOMPARE(reqs[0].header("accept-encoding"), QByteArray("identity"));
    QCOMPARE(reqs[0].header("range"), QByteArray("bytes=10-20"));
    QVERIFY(!reqs[0].hasHeader("x-none"));
    // curl reuses the connection for the second address.
    QCOMPARE(reqs[1].connection, reqs[0].connection);
    QCOMPARE(m_server.requests(QStringLiteral("/b")).size(), 1);

    m_server.setKeepAlive(false);
    m_server.clearRequests();
    curl({m_server.url(QStringLiteral("/a")).toString(), m_server.url(QStringLiteral("/b")).toString()});
    // Restored before the checks, because a failing QCOMPARE leaves the function and would
    // otherwise leave keep-alive off for the tests that follow.
    m_server.setKeepAlive(true);
    const QList<TestServer::Request> closed = m_server.requests();
    QCOMPARE(closed.size(), 2);
    QVERIFY(closed[1].connection != closed[0].connection);
}

void SupportSelfTest::manyConcurrentConnections()
{
    const qint64 size = 64 << 20;
    const int n = 16;
    TestServer::Route route = TestServer::Route::generated(size);
    route.bytesPerSecond = 1 << 20; // two seconds each: all sixteen overlap even on a slow machine
    m_server.setRoute(QStringLiteral("/many"), route);
    // The exact byte count and the peak at the end must come from this test alone.
    m_server.resetCounters();
    const QString dir = TestProfile::freshDir(QStringLiteral("many"));
    QList<QProcess *> procs;
    // Each process fetches 2 MiB out of its share of 4 MiB, which at 1 MiB/s takes the two seconds
    // mentioned above.
    const qint64 part = (2 << 20);
    for (int i = 0; i < n; ++i) {
        // The parent takes care of the process if a check below leaves the function before
        // qDeleteAll is reached.
        auto *p = new QProcess(this);
        // The shares are 4 MiB apart. Process 3 starts at 12582912 and asks for bytes up to
        // 14680063.
        const qint64 start = i * (size / n);
        p->start(TestFiles::findProgram(QStringLiteral("curl")),
                 {QStringLiteral("-s"), QStringLiteral("-r"),
                  QStringLiteral("%1-%2").arg(start).arg(start + part - 1), QStringLiteral("-o"),
                  dir + QStringLiteral("/p%1").arg(i), m_server.url(QStringLiteral("/many")).toString()});
        procs.append(p);
    }
    // All processes have been started by now, so waiting for them in order does not keep them from
    // running side by side.
    for (int i = 0; i < n; ++i) {
        QVERIFY(procs[i]->waitForFinished(30000));
        QCOMPARE(procs[i]->exitCode(), 0);
        QFile f(dir + QStringLiteral("/p%1").arg(i));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == TestServer::generatedBytes(i * (size / n), part));
    }
    qDeleteAll(procs);
    QVERIFY2(m_server.peakConnections() >= n, qPrintable(QString::number(m_server.peakConnections())));
    // An exact match: 16 times 2 MiB are 33554432 bytes, with neither headers nor repeated data
    // counted.
    QCOMPARE(m_server.bodyBytesSent(QStringLiteral("/many")), n * part);
}

void SupportSelfTest::nginxServesRangesAndLogsBytes()
{
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    NginxServer nginx;
    QVERIFY(TestFiles::writeRandomFile(nginx.docRoot() + "/data.bin", 3 << 20, 5));
    QVERIFY2(nginx.start(), qPrintable(nginx.lastError()));
    const QString url = nginx.url(QStringLiteral("/data.bin")).toString();

    const CurlResult part = curl({QStringLiteral("-r"), QStringLiteral("100-199"), url});
    QCOMPARE(part.status, 206);
    QFile f(nginx.docRoot() + "/data.bin");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QVERIFY(part.body == all.mid(100, 100));
    const CurlResult whole = curl({url});
    QCOMPARE(whole.status, 200);
    QCOMPARE(TestFiles::sha256(whole.body), TestFiles::sha256OfFile(nginx.docRoot() + "/data.bin"));
    QCOMPARE(curl({nginx.url(QStringLiteral("/missing")).toString()}).status, 404);

    // nginx writes a log entry when a request ends, which can be after curl has already returned,
    // so the log is read once the server is idle.
    QVERIFY(nginx.waitForIdle());
    const QList<NginxServer::AccessEntry> log = nginx.accessLog();
    // One entry for each curl call above, in the order of the calls: the range, the whole file and
    // the missing one.
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].range, QByteArray("bytes=100-199"));
    QCOMPARE(log[0].bodyBytesSent, qint64(100));
    QCOMPARE(log[1].bodyBytesSent, qint64(3 << 20));
    // bytesSent includes the response headers and must therefore be larger than the body alone.
    QVERIFY(log[1].bytesSent > log[1].bodyBytesSent);
    QCOMPARE(log[2].status, 404);
    qint64 sum = 0;
    for (const auto &e : log)
        sum += e.bytesSent;
    QCOMPARE(nginx.totalBytesSent(), sum);

    nginx.stop();
    QVERIFY(!nginx.isRunning());
    // Exit code 7 means that curl could not connect, which proves that stop() has freed the port
    // and not merely changed a flag.
    QCOMPARE(curl({url}, 5000).exitCode, 7); // connection refused
}

void SupportSelfTest::nginxRateLimitsAndSlowConnections()
{
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    NginxServer nginx;
    QVERIFY(TestFiles::writeRandomFile(nginx.docRoot() + "/a.bin", 600000, 1));
    QDir().mkpath(nginx.docRoot() + "/fast");
    QVERIFY(TestFiles::writeRandomFile(nginx.docRoot() + "/fast/b.bin", 600000, 2));
    nginx.setLimitRate(300000);
    // In nginx a rate of 0 means no limit, so this location is exempt from the limit set for the
    // server.
    nginx.addLocation(QStringLiteral("/fast/"), 0);
    QVERIFY2(nginx.start(), qPrintable(nginx.lastError()));

    QElapsedTimer t;
    t.start();
    QCOMPARE(curl({nginx.url(QStringLiteral("/fast/b.bin")).toString()}).body.size(), 600000);
    // restart() returns the time so far and begins again at zero, so the two downloads are timed
    // separately.
    const qint64 fast = t.restart();
    QCOMPARE(curl({nginx.url(QStringLiteral("/a.bin")).toString()}).body.size(), 600000);
    const qint64 slow = t.elapsed();
    // 600000 bytes at 300000 per second take about two seconds, so 1200 ms is a loose lower bound.
    // Comparing both times also shows that the exemption works, without setting a fixed limit for
    // the fast one.
    QVERIFY2(slow >= 1200 && fast < slow, qPrintable(QStringLiteral("fast %1 ms slow %2 ms").arg(fast).arg(slow)));
    nginx.stop();

    // The map on the client port must at least load; the split itself is
    // exercised by the work-stealing benchmark.
    NginxServer mapped;
    QVERIFY(TestFiles::writeRandomFile(mapped.docRoot() + "/c.bin", 1000, 3));
    mapped.setSlowConnections(4, 512 * 1024, 8 << 20);
    QVERIFY2(mapped.start(), qPrintable(mapped.lastError()));
    QCOMPARE(curl({mapped.url(QStringLiteral("/c.bin")).toString()}).body.size(), 1000);
    QVERIFY(mapped.waitForIdle());
    // The log must also work with this configuration, and the single request has to appear in it
    // once.
    QCOMPARE(mapped.accessLog().size(), 1);
}

ORVANE_TEST_MAIN(SupportSelfTest)
#include "tst_supportselftest.moc"
