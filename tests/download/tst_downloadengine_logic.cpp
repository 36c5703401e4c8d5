#include "app/config.h"
#include "download/transferworker.h"
#include "download/downloadtask.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTest>

#include <memory>

using EngineTest::chunk;

// The settings a transfer is given, and where a failed write leaves the
// checkpoint.
class DownloadEngineLogicTest : public QObject
{
    Q_OBJECT

private slots:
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
