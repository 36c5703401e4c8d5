// orvane-get as scripts see it: exit codes, the final path on stdout, the
// engine's message on stderr, and a pause by signal that the same command
// line resumes.
#include "download/downloadengine.h"
#include "download/downloadtask.h"
#include "orvanegetrunner.h"
#include "processcontrol.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

// Each test sets up a route on m_server, runs the real binary against it in a fresh directory, and
// then looks at three things: the process's result, the files it left, and the requests the server
// saw. The server is started once in initTestCase() and shared, so its routes, request log and
// counters outlive a test. A test that counts requests or bytes therefore clears them first.
class OrvaneGetTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void downloadsAndPrintsPath_data();
    void downloadsAndPrintsPath();
    void failures_data();
    void failures();
    void usageErrors_data();
    void usageErrors();
    void helpStaysEnglishInAChineseLocale();
    void signalPausesAndSameCommandResumes_data();
    void signalPausesAndSameCommandResumes();
    void changedFileIsFetchedAgainAndSaysSo();
    void filesOfOneRunShareTheirConnection();

private:
    TestServer m_server;
};

// Starts orvane-get with `args` and lets it run until its download of
// `target` has a meta file and `moreMs` more of data; true when it is still
// running then.
// The environment of a user whose locale is `locale`.
static QProcessEnvironment localeEnvironment(const QString &locale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    // LANGUAGE can take precedence over LC_ALL when the language of messages is chosen, so a value
    // inherited from the developer's session would defeat the locale set here.
    env.remove(QStringLiteral("LANGUAGE"));
    return env;
}

// Looks for the meta file every 20 ms, for up to 20 seconds, and then waits `moreMs` longer. False
// means that the program did not start, wrote no meta file in time, or has already ended; in each
// case a signal sent next would not interrupt a transfer.
static bool startAndLetRun(QProcess &p, const QStringList &args, const QString &target, int moreMs)
{
    p.start(OrvaneGetRunner::binary(), args);
    if (!p.waitForStarted())
        return false;
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(target + QStringLiteral(".meta")) && !deadline.hasExpired())
        QTest::qWait(20);
    // The loop also ends when the deadline expires, so the file is looked for once more.
    if (!QFileInfo::exists(target + QStringLiteral(".meta")))
        return false;
    QTest::qWait(moreMs);
    return p.state() == QProcess::Running;
}

void OrvaneGetTest::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the other tests, so none of them runs with an
    // empty program path.
    QVERIFY2(!OrvaneGetRunner::binary().isEmpty(), "orvane-get was not built next to the tests");
    QVERIFY(m_server.start());
}

void OrvaneGetTest::downloadsAndPrintsPath_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("withHash");
    QTest::addColumn<bool>("upperCaseHash");

    QTest::newRow("one connection, no hash") << qint64(300000) << 1 << false << false;
    // The 3 extra bytes make the size indivisible by four, so the connections cannot all get
    // ranges of equal length.
    QTest::newRow("four connections, hash") << qint64(9 << 20) + 3 << 4 << true << false;
    QTest::newRow("upper-case hash") << qint64(5 << 20) << 2 << true << true;
}

void OrvaneGetTest::downloadsAndPrintsPath()
{
    QFETCH(qint64, size);
    QFETCH(int, connections);
    QFETCH(bool, withHash);
    QFETCH(bool, upperCaseHash);

    const QString dir = TestProfile::freshDir(QStringLiteral("ok"));
    const QString source = dir + QStringLiteral("/source");
    // Holds the same generated content as the route serves, written to disk only to get the
    // SHA-256 that is passed to the program.
    QVERIFY(TestFiles::writeGeneratedFile(source, size));
    QByteArray hash = TestFiles::sha256OfFile(source);
    if (upperCaseHash)
        hash = hash.toUpper();
    m_server.setRoute(QStringLiteral("/files/game.bin"), TestServer::Route::generated(size));
    // The rows share one route, so requests left from the row before would be counted in this one.
    m_server.clearRequests();

    // The "out" directory does not exist yet; the program has to create it.
    QStringList args{QStringLiteral("-n"), QString::number(connections), QStringLiteral("-o"), dir + "/out"};
    if (withHash)
        args << QStringLiteral("--sha256") << QString::fromLatin1(hash);
    args << m_server.url(QStringLiteral("/files/game.bin")).toString();
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args);
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, 0);
    const QString expectedPath = dir + QStringLiteral("/out/game.bin");
    QCOMPARE(QString::fromUtf8(r.out.trimmed()), expectedPath);
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(expectedPath, size, &bad), qPrintable(QString::number(bad)));
    // After a success only the finished file remains: the partial data and the meta file, which
    // serve a resume, must be gone.
    QVERIFY(!QFileInfo::exists(expectedPath + QStringLiteral(".download")));
    QVERIFY(!QFileInfo::exists(expectedPath + QStringLiteral(".meta")));

    // What went over the wire: the engine's own headers on every request
    // and, for a ranged download, one ranged GET per connection at least.
    const QList<TestServer::Request> reqs = m_server.requests(QStringLiteral("/files/game.bin"));
    QVERIFY(!reqs.isEmpty());
    int ranged = 0;
    for (const TestServer::Request &req : reqs) {
        QCOMPARE(req.header("user-agent"), DownloadEngine::userAgent().toUtf8());
        if (req.method == "GET") {
            QCOMPARE(req.header("accept-encoding"), QByteArray("identity"));
            // The bool adds 1 for a GET with a byte range and 0 for one without.
            ranged += req.header("range").startsWith("bytes=");
        }
    }
    // With a single connection the test makes no demand on ranges.
    if (connections > 1)
        QVERIFY2(ranged >= connections, qPrintable(QString::number(ranged)));
}

void OrvaneGetTest::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("wrongHash");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("keepsTemp");
    QTest::addColumn<QString>("locale");

    // A signed address: its key is never printed, the failure still is.
    QTest::newRow("404") << "/missing.bin?sig=SECRET" << false << "missing.bin - server replied: Not Found" << false
                         << "C.UTF-8";
    QTest::newRow("hash mismatch") << "/present.bin" << true
                                   << QStringLiteral("Download failed: the checksum does not match (expected ")
                                   << false << "en_GB.UTF-8";
    // A name no file system takes fails before anything is fetched.
    const QString longPath = QLatin1Char('/') + QString(252, QLatin1Char('n')) + QStringLiteral(".bin");
    // 252 letters plus ".bin" make 256 bytes, one more than the 255 that fit.
    QTest::newRow("name too long") << longPath << false
                                   << QStringLiteral("The file name is too long: 256 bytes, at most 255 fit in a folder")
                                   << false << "C.UTF-8";
    // The messages follow the user's locale.
    QTest::newRow("hash mismatch, Chinese") << "/present.bin" << true << QStringLiteral("文件哈希校验失败: 预期 ")
                                            << false << "zh_CN.UTF-8";
    QTest::newRow("name too long, Chinese") << longPath << false << QStringLiteral("文件名过长：256 字节") << false
                                            << "zh_CN.UTF-8";
}

void OrvaneGetTest::failures()
{
    QFETCH(QString, path);
    QFETCH(bool, wrongHash);
    QFETCH(QString, message);
    QFETCH(bool, keepsTemp);
    QFETCH(QString, locale);

    const qint64 size = 3 << 20;
    m_server.setRoute(QStringLiteral("/present.bin"), TestServer::Route::generated(size));

    const QString dir = TestProfile::freshDir(QStringLiteral("fail"));
    // 64 hex digits have the form of a SHA-256, so the program accepts the argument and fails only
    // after comparing it with the content. A malformed one such as "abc" is a usage error with
    // exit code 2 instead.
    const QByteArray expected = QByteArray(64, 'a');
    QStringList args{QStringLiteral("-o"), dir, QStringLiteral("-n"), QStringLiteral("2")};
    if (wrongHash)
        args << QStringLiteral("--sha256") << QString::fromLatin1(expected);
    args << m_server.url(path).toString();
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args, 60000, localeEnvironment(locale));
    QVERIFY(r.finished);
    // 1 stands for a download that failed, as opposed to 2 for a command line that was refused.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("SECRET")), qPrintable(err));
    // Taking the path of the URL drops the query: "/missing.bin?sig=SECRET" gives "/missing.bin",
    // the name the file would have had in the folder.
    const QString target = dir + QUrl(path).path();
    QVERIFY(!QFileInfo::exists(target));
    if (wrongHash) {
        // The message names both digests by their first digits (the log line
        // before it has them whole); the wrong bytes are not kept, so a retry
        // fetches the file again.
        const QByteArray actual = TestFiles::sha256(TestServer::generatedBytes(0, size));
        const QString digests = locale.startsWith(QLatin1String("zh"))
            ? QStringLiteral("预期 %1, 实际 %2") : QStringLiteral("(expected %1, got %2)");
        // Each digest is cut to its first eight digits and followed by an ellipsis (U+2026), so
        // the English text begins "(expected aaaaaaaa…, got ".
        QVERIFY2(err.contains(digests.arg(QString::fromLatin1(expected.left(8)) + QChar(0x2026),
                                          QString::fromLatin1(actual.left(8)) + QChar(0x2026))),
                 qPrintable(err));
    }
    QCOMPARE(QFileInfo::exists(target + QStringLiteral(".download")), keepsTemp);
}

void OrvaneGetTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // A well-formed address, so in the rows that use it the other arguments are what gets refused.
    const QString url = QStringLiteral("http://127.0.0.1:9/x.bin");
    QTest::newRow("no url") << QStringList() << "URL";
    // "-O" names a single output file, which cannot serve two addresses.
    QTest::newRow("-O with two urls") << QStringList{QStringLiteral("-O"), QStringLiteral("x.bin"), url, url} << "-O";
    QTest::newRow("not http") << QStringList{QStringLiteral("ftp://127.0.0.1/x.bin")} << "http";
    QTest::newRow("zero connections") << QStringList{QStringLiteral("-n"), QStringLiteral("0"), url} << "-n";
    QTest::newRow("bad hash") << QStringList{QStringLiteral("--sha256"), QStringLiteral("abc"), url} << "sha256";
    QTest::newRow("bad timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("x"), url} << "timeout";
}

void OrvaneGetTest::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args, 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    // Only a fragment that points to the offending argument is looked for, so the wording around
    // it may change.
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
}

void OrvaneGetTest::helpStaysEnglishInAChineseLocale()
{
    const OrvaneGetRunner::Result help = OrvaneGetRunner::run({QStringLiteral("--help")}, 20000,
                                                              localeEnvironment(QStringLiteral("zh_CN.UTF-8")));
    QVERIFY(help.finished);
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    QVERIFY2(text.startsWith(QLatin1String("Usage: orvane-get")), qPrintable(text));
    // The first range covers CJK punctuation, kana and the common ideographs, the second the
    // full-width forms. A single translated string in the help text is enough to match.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    QVERIFY2(!text.contains(cjk), qPrintable(text));

    // A usage error is a message, and follows the locale.
    const OrvaneGetRunner::Result usage = OrvaneGetRunner::run({}, 20000,
                                                               localeEnvironment(QStringLiteral("zh_CN.UTF-8")));
    QCOMPARE(usage.exitCode, 2);
    QVERIFY2(QString::fromUtf8(usage.err).contains(QStringLiteral("至少需要一个网址")), usage.err.constData());
}

void OrvaneGetTest::signalPausesAndSameCommandResumes_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<int>("exitCode");
    // By shell convention a program stopped by a signal reports 128 plus its number: 128 + 2 for
    // SIGINT and 128 + 15 for SIGTERM.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void OrvaneGetTest::signalPausesAndSameCommandResumes()
{
    QFETCH(int, sig);
    QFETCH(int, exitCode);

    // 32 MiB over 4 connections at 2 MiB/s each: four seconds of transfer,
    // long enough to stop it after the first checkpoint (two seconds in).
    const qint64 size = 32 << 20;
    TestServer::Route route = TestServer::Route::generated(size);
    route.bytesPerSecond = 2 << 20;
    m_server.setRoute(QStringLiteral("/slow.bin"), route);
    // Both rows use this route, so the count of bytes sent has to start from zero again for
    // sentBefore to mean this run alone.
    m_server.resetCounters();
    const QString dir = TestProfile::freshDir(QStringLiteral("signal"));
    const QString target = dir + QStringLiteral("/slow.bin");
    const QStringList args{QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-o"), dir,
                           m_server.url(QStringLiteral("/slow.bin")).toString()};

    QProcess p;
    QVERIFY(startAndLetRun(p, args, target, 300));
    if (!ProcessControl::sendSignal(p, sig))
        QSKIP("Windows cannot send a signal to another process");
    QVERIFY(p.waitForFinished(10000));
    // A normal exit shows that the program handled the signal and ended by itself; a process
    // killed by it would be reported as crashed.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(p.readAllStandardError().contains("paused"), "no pause notice");
    // Scripts read the final path from stdout, so a paused run must leave it empty.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".download")));
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".meta")));
    QVERIFY(!QFileInfo::exists(target));
    const qint64 sentBefore = m_server.bodyBytesSent(QStringLiteral("/slow.bin"));
    // Something was sent, but less than the whole file, so the pause really fell in the middle of
    // the transfer.
    QVERIFY(sentBefore > 0 && sentBefore < size);

    // Every byte the paused run counted is on disk: the meta file it left
    // claims only bytes that match the content at their offsets.
    QFile metaFile(target + QStringLiteral(".meta"));
    QVERIFY(metaFile.open(QIODevice::ReadOnly));
    const QJsonArray chunks = QJsonDocument::fromJson(metaFile.readAll()).object().value(QStringLiteral("chunks")).toArray();
    QVERIFY(!chunks.isEmpty());
    QFile temp(target + QStringLiteral(".download"));
    QVERIFY(temp.open(QIODevice::ReadOnly));
    qint64 claimed = 0;
    // Reads as many bytes as each range claims, from its own start in the partial file, and
    // compares them with what the server generates for that offset. A range that claims nothing
    // proves nothing here, which is why the sum is checked after the loop.
    for (const QJsonValue &v : chunks) {
        const QJsonObject c = v.toObject();
        const qint64 start = c.value(QStringLiteral("startByte")).toInteger();
        const qint64 got = c.value(QStringLiteral("downloadedBytes")).toInteger();
        claimed += got;
        QVERIFY(temp.seek(start));
        QVERIFY2(temp.read(got) == TestServer::generatedBytes(start, got),
                 qPrintable(QStringLiteral("range at %1 claims %2 bytes not on disk").arg(start).arg(got)));
    }
    QVERIFY(claimed > 0);
    temp.close();

    // Only the log is cleared, so that the probe checks below see the second run alone. The byte
    // count runs on, and sentBefore is subtracted from it later.
    m_server.clearRequests();
    const OrvaneGetRunner::Result again = OrvaneGetRunner::run(args);
    QVERIFY(again.finished);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(QString::fromUtf8(again.out.trimmed()), target);
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(target, size, &bad), qPrintable(QString::number(bad)));
    // A resume asks for no size and fetches what was missing plus at most
    // the roll-back margin of each range.
    const QList<TestServer::Request> reqs = m_server.requests(QStringLiteral("/slow.bin"));
    for (const TestServer::Request &req : reqs) {
        QVERIFY2(req.method != "HEAD", "the resumed run probed again");
        // A range of "bytes=0-0" asks for a single byte, which is a probe made with GET instead of
        // HEAD.
        QVERIFY2(req.header("range") != "bytes=0-0", "the resumed run probed again");
    }
    const qint64 sentAfter = m_server.bodyBytesSent(QStringLiteral("/slow.bin")) - sentBefore;
    // Each range may step back by at most ResumeRollback. If four ranges had saved 20 of the 32
    // MiB, the resume could fetch the missing 12 MiB plus four such margins.
    const qint64 margin = chunks.size() * DownloadTask::ResumeRollback;
    QVERIFY2(sentAfter <= size - claimed + margin,
             qPrintable(QStringLiteral("resume fetched %1 bytes, %2 were missing").arg(sentAfter).arg(size - claimed)));
}

// The user resumes a download whose file the server has replaced since:
// the rerun says so, starts over and ends with the new file, never a mix.
void OrvaneGetTest::changedFileIsFetchedAgainAndSaysSo()
{
    const qint64 size = 16 << 20;
    TestServer::Route first = TestServer::Route::generated(size);
    // 16 MiB over 4 connections at 1 MiB/s each take about four seconds, so the signal arrives
    // while data is still missing.
    first.bytesPerSecond = 1 << 20;
    first.etag = "\"v1\"";
    m_server.setRoute(QStringLiteral("/changing.bin"), first);
    const QString dir = TestProfile::freshDir(QStringLiteral("changed"));
    const QString target = dir + QStringLiteral("/changing.bin");
    const QStringList args{QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-o"), dir,
                           m_server.url(QStringLiteral("/changing.bin")).toString()};

    QProcess p;
    QVERIFY(startAndLetRun(p, args, target, 500));
    if (!ProcessControl::sendSignal(p, SIGINT))
        QSKIP("Windows cannot send a signal to another process");
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 130);

    // The size stays the same while the ETag and the content change, so the length alone cannot
    // tell the program that the file was replaced.
    TestServer::Route replaced = TestServer::Route::generated(size);
    replaced.etag = "\"v2\"";
    replaced.contentSalt = 7;
    m_server.setRoute(QStringLiteral("/changing.bin"), replaced);
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("The file on the server changed; downloading it again"), r.err.constData());
    qint64 bad = -1;
    // The salt of 7 selects the new content. Bytes kept from the first version would not match it,
    // so a file mixed from both fails here.
    QVERIFY2(TestServer::verifyGeneratedFile(target, size, &bad, 7), qPrintable(QString::number(bad)));
}

// The files of one run go over the connection the first one opened: the
// probes and the ranges of every file, one after another.
void OrvaneGetTest::filesOfOneRunShareTheirConnection()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("shared"));
    // One connection per download, so a second connection could only come from failing to reuse
    // the first between files or between a probe and its range.
    QStringList args{QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-o"), dir};
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("/many/f%1.bin").arg(i);
        // Each file is one byte longer than the one before, so a file saved under another's name
        // would not pass the check of its size.
        m_server.setRoute(path, TestServer::Route::generated(100000 + i));
        args << m_server.url(path).toString();
    }
    // Connections and requests from earlier tests must not count towards the totals below.
    m_server.resetCounters();
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args);
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, 0);
    for (int i = 0; i < 6; ++i)
        QVERIFY(TestServer::verifyGeneratedFile(dir + QStringLiteral("/f%1.bin").arg(i), 100000 + i));
    // Six files with at least a probe and a range request each make 12. This shows that the single
    // connection below did carry all the work.
    QVERIFY(m_server.requestCount() >= 12);
    QCOMPARE(m_server.totalConnections(), 1);
}

ORVANE_TEST_MAIN(OrvaneGetTest)
#include "tst_orvaneget.moc"
