#include "app/config.h"
#include "download/transferworker.h"
#include "download/downloadtask.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using EngineTest::chunk;

// The engine's steps that need no server: how it sets up share links,
// routing and proxies, and where a failed write leaves the checkpoint.
class DownloadEngineLogicTest : public QObject
{
    Q_OBJECT

private slots:
    void shareLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sharepoint") << "https://contoso.sharepoint.com/:u:/g/personal/a/EAbc?e=KeY9"
                                    << "https://contoso.sharepoint.com/download?resId=/:u:/g/personal/a/EAbc&authkey=KeY9";
        QTest::newRow("sharepoint without key") << "https://contoso.sharepoint.com/:u:/g/x"
                                                << "https://contoso.sharepoint.com/:u:/g/x";
        QTest::newRow("onedrive short") << "https://1drv.ms/u/s!abc?e=1" << "https://1drv.ms/u/s!abc?e=1";
        QTest::newRow("onedrive personal") << "https://onedrive.live.com/download?cid=1&e=2"
                                           << "https://onedrive.live.com/download?cid=1&e=2";
        QTest::newRow("other") << "http://example.com/f.zip?e=3" << "http://example.com/f.zip?e=3";
    }
    void shareLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        TransferWorker engine;
        QCOMPARE(engine.rewriteShareLink(url), expected);
    }

    void logLinesCarryNoSecrets()
    {
        const QString safe = TransferWorker::logSafeUrl("https://user:pw@host.example/path/f.zip?authkey=SECRET#x");
        QCOMPARE(safe, QString("https://host.example/path/f.zip"));
    }

    void hostRouting()
    {
        TransferWorker engine;
        engine.resolvedAddress = "127.0.0.1";
        engine.resolvedHost = "localhost";
        QNetworkRequest plain(QUrl("http://localhost:8080/f.bin"));
        engine.applyHostHeader(plain);
        QCOMPARE(plain.url().host(), QString("127.0.0.1"));
        QCOMPARE(plain.url().port(), 8080);
        QCOMPARE(plain.rawHeader("Host"), QByteArray("localhost:8080"));

        QNetworkRequest tls(QUrl("https://localhost/f.bin"));
        engine.applyHostHeader(tls);
        QCOMPARE(tls.url().host(), QString("localhost"));
        QVERIFY(!tls.hasRawHeader("Host"));

        // An address looked up for one host is never used for another.
        QNetworkRequest other(QUrl("http://otherhost/f.bin"));
        engine.applyHostHeader(other);
        QCOMPARE(other.url().host(), QString("otherhost"));

        // An international name goes into the header in its ASCII form.
        TransferWorker idn;
        idn.resolvedAddress = "127.0.0.1";
        idn.resolvedHost = QString::fromUtf8("bücher.de");
        QNetworkRequest intl(QUrl(QString::fromUtf8("http://bücher.de:8080/f.bin")));
        idn.applyHostHeader(intl);
        QCOMPARE(intl.url().host(), QString("127.0.0.1"));
        QCOMPARE(intl.rawHeader("Host"), QByteArray("xn--bcher-kva.de:8080"));
    }

    void proxyFromSettings_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("off") << false << "socks5" << int(QNetworkProxy::NoProxy);
        QTest::newRow("socks5") << true << "socks5" << int(QNetworkProxy::Socks5Proxy);
        QTest::newRow("SOCKS5 is http") << true << "SOCKS5" << int(QNetworkProxy::HttpProxy);
        QTest::newRow("http") << true << "http" << int(QNetworkProxy::HttpProxy);
    }
    void proxyFromSettings()
    {
        QFETCH(bool, use);
        QFETCH(QString, type);
        QFETCH(int, expected);
        Config *c = Config::instance();
        c->setUseProxy(use);
        c->setProxyType(type);
        c->setProxyHost("127.0.0.1");
        c->setProxyPort(3128);
        c->setProxyUsername("u");
        const QNetworkProxy proxy = TransferSettings::fromConfig().proxy;
        QCOMPARE(int(proxy.type()), expected);
        if (use) {
            QCOMPARE(proxy.hostName(), QString("127.0.0.1"));
            QCOMPARE(proxy.port(), quint16(3128));
            QCOMPARE(proxy.user(), QString("u"));
        }
        c->setUseProxy(false);
    }

    // A write that fails in the middle of a chunk leaves a hole; the writes
    // after it succeed, but the checkpoint must stop at the hole, or a resume
    // would skip bytes that never reached the disk.
    void checkpointStopsAtAFailedWrite()
    {
        const QString dir = TestProfile::freshDir("hole");
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.filePath = dir + "/f.bin";
        task.fileSize = 3000;
        task.supportsRange = true;
        task.chunks = {chunk(0, 0, 2999, 0, false)};
        engine.task = &task;
        engine.resetWrittenOffsets();
        QFile good(task.tempFilePath());
        QVERIFY(good.open(QIODevice::ReadWrite));
        QFile broken(task.tempFilePath()); // never opened: its seek fails
        engine.startWriterThread();
        engine.enqueueWrite(&good, 0, QByteArray(1000, 'a'), 0);
        engine.enqueueWrite(&broken, 1000, QByteArray(1000, 'b'), 0);
        engine.enqueueWrite(&good, 2000, QByteArray(1000, 'c'), 0);
        engine.waitForWriterDrain();
        task.chunks[0].downloadedBytes = 3000;
        QVERIFY(engine.diskWriteError.load());
        QCOMPARE(engine.checkpointChunks().first().downloadedBytes, qint64(1000));
        engine.stopWriterThread();
        engine.task = nullptr;
    }
};

ORVANE_TEST_MAIN(DownloadEngineLogicTest)
#include "tst_downloadengine_logic.moc"
