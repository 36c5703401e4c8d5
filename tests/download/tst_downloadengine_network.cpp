#include "translationscope.h"

#include "base/languages.h"
#include "enginetesthelpers.h"
#include "nginxserver.h"
#include "proxyserver.h"
#include "testcertificates.h"
#include "testfiles.h"
#include "testprofile.h"

#include "base/config.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace EngineTest;

// The network around a download: a probe that meets a busy or absent
// server, an empty file, host look-ups that hang or hand out a dead address
// first, and real HTTP and SOCKS5 proxies in between.
class DownloadEngineNetworkTest : public QObject
{
    Q_OBJECT

    TestServer server;

    static void prepare(Run &run, const QUrl &url, int connections, int retries, int timeout)
    {
        EngineTest::prepare(run, url, TestProfile::freshDir("net"), connections, retries, timeout);
    }

    static int countMethod(const QList<TestServer::Request> &all, const QByteArray &method)
    {
        int n = 0;
        for (const auto &r : all)
            n += r.method == method;
        return n;
    }

    static void useProxy(const QString &type, quint16 port)
    {
        Config *config = Config::instance();
        config->setProxyType(type);
        config->setProxyHost(QStringLiteral("127.0.0.1"));
        config->setProxyPort(port);
        config->setUseProxy(true);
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
    }

    void cleanup()
    {
        Config::instance()->setUseProxy(false);
        Config::instance()->setExtraCaFile(QString());
    }

    // Over HTTPS from a server whose authority only the setting names: refused
    // without it; with it the ranges run as HTTP/2 streams of the one
    // connection the probe opened, and the file is whole.
    void httpsWithAPrivateAuthority()
    {
        QTemporaryDir dir;
        TestCertificates certs;
        if (!NginxServer::isAvailable() || !certs.create(dir.path()))
            QSKIP("nginx or openssl is not installed");
        NginxServer nginx;
        nginx.setTls(certs.certificateFile, certs.keyFile, true);
        const qint64 size = 12 * 1048576 + 77;
        QVERIFY(TestFiles::writeRandomFile(nginx.docRoot() + "/s.bin", size));
        QVERIFY2(nginx.start(), qPrintable(nginx.lastError()));

        Run refused;
        prepare(refused, nginx.url("/s.bin"), 4, 0, 10);
        go(refused);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.outcome->error().contains("SSL"), qPrintable(refused.outcome->error()));

        Config::instance()->setExtraCaFile(certs.caFile);
        Run run;
        prepare(run, nginx.url("/s.bin"), 4, 3, 10);
        go(run);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(TestFiles::sha256OfFile(run.task->filePath), TestFiles::sha256OfFile(nginx.docRoot() + "/s.bin"));
        QSet<int> ports;
        int ranged = 0;
        for (const NginxServer::AccessEntry &e : nginx.accessLog()) {
            if (e.method == "GET" && !e.range.isEmpty() && e.status == 206) {
                ++ranged;
                ports.insert(e.remotePort);
            }
        }
        QVERIFY2(ranged >= 4, QByteArray::number(ranged));
        QCOMPARE(ports.size(), 1);
    }

    // A server that is busy for a moment is asked again after 1 s, 2 s, ...
    // like a range; an answer that will not change fails at once.
    void probeRetries_data()
    {
        QTest::addColumn<int>("unavailableFirst");
        QTest::addColumn<bool>("routed");
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("heads");
        QTest::newRow("503 on HEAD and GET, then served") << 2 << true << 3 << true << 2;
        QTest::newRow("503 on HEAD only, GET serves") << 1 << true << 3 << true << 1;
        QTest::newRow("503 longer than the retries") << 1000 << true << 2 << false << 3;
        QTest::newRow("404 fails at once") << 0 << false << 3 << false << 1;
    }
    void probeRetries()
    {
        QFETCH(int, unavailableFirst);
        QFETCH(bool, routed);
        QFETCH(int, retries);
        QFETCH(bool, completes);
        QFETCH(int, heads);
        const qint64 size = 700000;
        if (routed) {
            TestServer::Route r = TestServer::Route::generated(size);
            r.unavailableFirst = unavailableFirst;
            server.setRoute("/p", r);
        }
        Run run;
        prepare(run, server.url("/p"), 2, retries, 5);
        go(run);
        QCOMPARE(run.ok, completes);
        const auto all = server.requests("/p");
        QCOMPARE(countMethod(all, "HEAD"), heads);
        if (completes) {
            QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        } else {
            QVERIFY(!run.outcome->error().isEmpty());
            QVERIFY(!QFile::exists(run.task->filePath));
            // Each failed round was a HEAD and its GET fallback.
            QCOMPARE(countMethod(all, "GET"), heads);
        }
    }

    void probeRetriesWhenNothingListens()
    {
        quint16 port = 0;
        {
            TestServer gone;
            QVERIFY(gone.start());
            port = gone.port();
        }
        Run run;
        prepare(run, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), 2, 2, 5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Probe failed: .* retry 1 of 2 in 1000 ms"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Probe failed: .* retry 2 of 2 in 2000 ms"));
        go(run);
        QVERIFY(!run.ok);
        QVERIFY2(run.outcome->error().contains(QLatin1String("refused"), Qt::CaseInsensitive),
                 qPrintable(run.outcome->error()));
    }

    // Only an explicit "Content-Length: 0" is an empty file; without any
    // size the answer is fetched to its end, here an empty one.
    void emptyFile_data()
    {
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("rangeNotSatisfiable");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("getBody");
        const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("HEAD says 0") << 0 << true << false << QString() << QString() << QByteArray();
        QTest::newRow("HEAD says 0, digest checked") << 0 << true << false << emptyDigest << QString() << QByteArray();
        QTest::newRow("HEAD refused, GET says 0") << 405 << true << false << QString() << QString() << QByteArray();
        QTest::newRow("HEAD refused, GET 416 of */0") << 405 << true << true << QString() << QString() << QByteArray();
        QTest::newRow("no length anywhere, nothing sent") << 0 << false << false << QString() << QString()
                                                          << QByteArray();
        // Some servers answer HEAD with a length of 0 whatever the file: the
        // GET is asked before an empty file is believed.
        QTest::newRow("HEAD says 0, GET has the file") << 0 << true << false << QString() << QString()
                                                       << QByteArray(70000, 'x');
    }
    void emptyFile()
    {
        const TranslationScope chinese(Languages::SimplifiedChinese);
        QVERIFY(chinese.loaded());
        QFETCH(int, headStatus);
        QFETCH(bool, withLength);
        QFETCH(bool, rangeNotSatisfiable);
        QFETCH(QString, hash);
        QFETCH(QString, error);
        QFETCH(QByteArray, getBody);
        server.setRoute("/e", TestServer::Route::respond([=](const TestServer::Request &req) {
            TestServer::Response r;
            if (req.method == "HEAD" && headStatus) {
                r.status = headStatus;
                return r;
            }
            if (req.method == "GET" && !getBody.isEmpty()) {
                r.body = getBody;
                return r;
            }
            if (req.method == "GET" && rangeNotSatisfiable) {
                r.status = 416;
                r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes */0")));
                return r;
            }
            // Without a length the answer is ended by the close, and HEAD
            // says nothing about the size either.
            if (withLength)
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("0")));
            else
                r.omitContentLength = true;
            return r;
        }));
        Run run;
        prepare(run, server.url("/e"), 4, 0, 5);
        run.task->fileHash = hash;
        go(run, 20000);
        if (error.isEmpty()) {
            QVERIFY2(run.ok, qPrintable(run.outcome->error()));
            QFileInfo file(run.task->filePath);
            QVERIFY(file.exists());
            QCOMPARE(file.size(), qint64(getBody.size()));
            QVERIFY(!QFile::exists(run.task->tempFilePath()));
        } else {
            QVERIFY(!run.ok);
            QCOMPARE(run.outcome->error(), error);
            QVERIFY(!QFile::exists(run.task->filePath));
        }
    }

    // The first requests wait for the host's addresses, but not for ever:
    // after the connection time-out they go by host name.
    void hostLookupThatNeverAnswers()
    {
        const qint64 size = 3 * 1048576;
        server.setRoute("/n", TestServer::Route::generated(size));
        QUrl url = server.url("/n");
        url.setHost(QStringLiteral("localhost"));
        Run run;
        prepare(run, url, 4, 3, 1);
        int asked = 0;
        run.engine->setHostLookupForTesting([&asked](const QString &, auto) { ++asked; });
        go(run, 20000);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(asked, 1);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    // Nothing listens on the first address (the IPv6 loopback here); the
    // ranges move on to the second instead of retrying the first until they
    // give up.
    void nextAddressAfterFailedConnection()
    {
        const qint64 size = 3 * 1048576;
        server.setRoute("/a", TestServer::Route::generated(size));
        QUrl url = server.url("/a");
        url.setHost(QStringLiteral("localhost"));
        Run run;
        prepare(run, url, 4, 2, 5);
        run.engine->setHostLookupForTesting([](const QString &, auto answer) {
            answer({QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)});
        });
        go(run, 30000);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        const QByteArray host = "localhost:" + QByteArray::number(server.port());
        for (const auto &r : server.requests("/a"))
            QCOMPARE(r.header("host"), host);
    }

    // Through an HTTP proxy every request names the host; the proxy looks it
    // up, never an address resolved here.
    void httpProxyResolvesTheHostName()
    {
        ProxyServer proxy(ProxyServer::Http);
        if (!proxy.isAvailable())
            QSKIP("tinyproxy is not installed");
        QVERIFY2(proxy.start(), qPrintable(proxy.lastError()));
        const qint64 size = 6 * 1048576 + 333;
        server.setRoute("/h", TestServer::Route::generated(size));
        QUrl url = server.url("/h");
        url.setHost(QStringLiteral("localhost"));
        useProxy(QStringLiteral("http"), proxy.port());
        Run run;
        prepare(run, url, 4, 3, 10);
        int asked = 0;
        run.engine->setHostLookupForTesting([&asked](const QString &, auto answer) {
            ++asked;
            answer({QHostAddress(QHostAddress::LocalHost)});
        });
        go(run);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
        QCOMPARE(asked, 0);

        const QList<QByteArray> lines = proxy.log().split('\n');
        const QByteArray byName = "GET http://localhost:" + QByteArray::number(server.port()) + "/h ";
        int gets = 0;
        for (const QByteArray &line : lines) {
            if (!line.contains("Request (") || !line.contains(" GET "))
                continue;
            ++gets;
            QVERIFY2(line.contains(byName), line.constData());
        }
        QVERIFY(gets >= 4);
        QCOMPARE(gets, countMethod(server.requests("/h"), "GET"));
    }

    // Sixteen connections through a real SOCKS5 proxy run like direct ones.
    // Read buffers smaller than the ranges used to freeze them until the
    // stale check restarted each one; any such restart fails the test. The
    // times are printed for the record, not judged.
    void socks5SixteenConnections()
    {
        ProxyServer proxy(ProxyServer::Socks5);
        if (!proxy.isAvailable())
            QSKIP("microsocks is not installed");
        QVERIFY2(proxy.start(), qPrintable(proxy.lastError()));
        const qint64 size = 64 * 1048576;
        server.setRoute("/s", TestServer::Route::generated(size));
        QTest::failOnWarning(QRegularExpression("stale for"));

        Run direct;
        prepare(direct, server.url("/s"), 16, 3, 3);
        go(direct);
        QVERIFY2(direct.ok, qPrintable(direct.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(direct.task->filePath, size));

        useProxy(QStringLiteral("socks5"), proxy.port());
        Run socks;
        prepare(socks, server.url("/s"), 16, 3, 3);
        go(socks);
        QVERIFY2(socks.ok, qPrintable(socks.outcome->error()));
        QVERIFY(TestServer::verifyGeneratedFile(socks.task->filePath, size));
        QVERIFY(socks.task->chunks.size() >= 16);
        // Every range went through the proxy: one proxied connection each.
        QVERIFY(proxy.log().count("connected to 127.0.0.1:" + QByteArray::number(server.port()))
                >= 16);
        qInfo("64 MiB at 16 connections: direct %lld ms, through SOCKS5 %lld ms",
              direct.elapsedMs, socks.elapsedMs);
    }
};

ORVANE_TEST_MAIN(DownloadEngineNetworkTest)
#include "tst_downloadengine_network.moc"
