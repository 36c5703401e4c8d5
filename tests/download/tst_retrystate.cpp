#include "base/config.h"
#include "download/retrystate.h"
#include "enginetesthelpers.h"
#include "localport.h"
#include "testprofile.h"

#include <QDateTime>
#include <QTest>

using namespace EngineTest;

namespace {

// Every retry state the caller's task showed during a run, in order.
struct RetryLog
{
    explicit RetryLog(DownloadEngine *engine, DownloadTask *task)
    {
        const auto take = [this, task](const DownloadTask &t) {
            if (t.id != task->id)
                return;
            if (t.retry.waiting()
                && (seen.isEmpty() || seen.last().attempt != t.retry.attempt || seen.last().reason != t.retry.reason))
                seen.append(t.retry);
            if (!t.retry.waiting() && !seen.isEmpty() && t.status == DownloadTask::Downloading)
                clearedWhileDownloading = true;
        };
        QObject::connect(engine, &DownloadEngine::statusChanged, engine, take);
        QObject::connect(engine, &DownloadEngine::progressUpdated, engine, take);
    }
    QList<RetryState> seen;
    bool clearedWhileDownloading = false;
};

} // namespace

// What the transfer tells the window while it waits to try again: which try,
// of how many, when, and why; and that the wait ends when bytes come again.
class RetryStateTest : public QObject
{
    Q_OBJECT

    TestServer server;

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    void text_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << 3 << qint64(7200) << QString() << "Reconnecting (try 3 of 30, next in 8 s)";
        QTest::newRow("last second") << 3 << qint64(1) << QString() << "Reconnecting (try 3 of 30, next in 1 s)";
        QTest::newRow("try under way") << 3 << qint64(-50) << QString() << "Reconnecting (try 3 of 30)";
        QTest::newRow("proxy") << 1 << qint64(900) << "127.0.0.1:9"
                               << "Waiting for the proxy 127.0.0.1:9 (connection refused)";
        QTest::newRow("not waiting") << 0 << qint64(900) << QString() << QString();
    }

    void text()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, leftMs);
        QFETCH(QString, proxy);
        QFETCH(QString, text);
        RetryState state;
        state.attempt = attempt;
        state.maxAttempts = 30;
        state.nextAtMs = 1000000 + leftMs;
        state.reason = QStringLiteral("connection refused");
        state.proxy = proxy;
        QCOMPARE(state.text(1000000), text);
    }

    // Nothing listens at the address: every probe round fails at once, and
    // the task says which try comes when until the retries run out.
    void deadServerCountsItsTries()
    {
        const quint16 dead = LocalPort::pickFree();
        QVERIFY(dead != 0);
        Run run;
        prepare(run, QUrl(QStringLiteral("http://127.0.0.1:%1/file.bin").arg(dead)), TestProfile::freshDir("dead"), 4,
                2, 5);
        RetryLog log(run.engine.get(), run.task.get());
        go(run, 30000);
        QVERIFY(!run.ok);
        QVERIFY2(run.outcome->failed.size() == 1, "the retries must end in a failure");
        QCOMPARE(log.seen.size(), 2);
        for (int i = 0; i < log.seen.size(); ++i) {
            QCOMPARE(log.seen.at(i).attempt, i + 1);
            QCOMPARE(log.seen.at(i).maxAttempts, 2);
            QCOMPARE(log.seen.at(i).reason, QStringLiteral("connection refused"));
            QVERIFY(log.seen.at(i).proxy.isEmpty());
        }
        // The second try waits longer than the first.
        QVERIFY(log.seen.at(1).nextAtMs > log.seen.at(0).nextAtMs);
        QVERIFY2(!run.task->retry.waiting(), "a failed download is not waiting for anything");
    }

    // A proxy on a dead port: the wait names the proxy, not the server.
    void deadProxyIsNamed()
    {
        const quint16 dead = LocalPort::pickFree();
        QVERIFY(dead != 0);
        Config *config = Config::instance();
        config->setUseProxy(true);
        config->setProxyType(QStringLiteral("http"));
        config->setProxyHost(QStringLiteral("127.0.0.1"));
        config->setProxyPort(dead);
        server.setRoute("/proxied.bin", TestServer::Route::generated(4096));
        // Qt sends requests for 127.0.0.1 past any proxy; for a name it asks the proxy.
        QUrl url = server.url("/proxied.bin");
        url.setHost(QStringLiteral("localhost"));
        Run run;
        prepare(run, url, TestProfile::freshDir("proxy"), 2, 1, 5);
        RetryLog log(run.engine.get(), run.task.get());
        go(run, 30000);
        config->setUseProxy(false);
        QVERIFY(!run.ok);
        QVERIFY(!log.seen.isEmpty());
        const RetryState first = log.seen.first();
        QCOMPARE(first.proxy, QStringLiteral("127.0.0.1:%1").arg(dead));
        QCOMPARE(first.text(first.nextAtMs), QStringLiteral("Waiting for the proxy 127.0.0.1:%1 (connection refused)").arg(dead));
    }

    // A range whose first answer breaks off: the task waits for its second
    // try, and the wait is over once that try brings bytes.
    void waitEndsWhenBytesArrive()
    {
        TestServer::Route route = TestServer::Route::generated(2 * 1048576);
        route.resetAfter = 65536;
        route.faultyResponses = 1;
        // Slow enough for the progress tick to see the second try at work.
        route.bytesPerSecond = 1048576;
        server.setRoute("/flaky.bin", route);
        Run run;
        prepare(run, server.url("/flaky.bin"), TestProfile::freshDir("flaky"), 1, 3, 5);
        RetryLog log(run.engine.get(), run.task.get());
        go(run);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QVERIFY(!log.seen.isEmpty());
        QCOMPARE(log.seen.first().attempt, 1);
        QVERIFY2(log.clearedWhileDownloading, "the wait must end with the first new bytes, not with the download");
        QVERIFY(!run.task->retry.waiting());
    }
};

ORVANE_TEST_MAIN(RetryStateTest)
#include "tst_retrystate.moc"
