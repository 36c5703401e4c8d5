#include "translationscope.h"

#include "base/languages.h"
#include "base/config.h"
#include "base/textutils.h"
#include "download/bandwidthlimiter.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace EngineTest;

// The engine acting on the range rules, seen from outside: how many ranges a
// start plans, how a connection that came free takes half of the largest
// remainder (running or waiting for its retry), what a finished download
// does with its temporary file, that a failed download sends nothing more,
// and that a start without an address does nothing.
class DownloadEngineRangesTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

    static constexpr qint64 KiB = 1024;
    static constexpr qint64 MiB = 1048576;

    TestServer server;

    struct Span
    {
        qint64 start = -1;
        qint64 end = -1;
        qint64 receivedMs = 0;
    };
    // The ranges the GET requests on a path asked for, in arrival order.
    QList<Span> gets(const QString &path) const
    {
        static const QRegularExpression re("^bytes=(\\d+)-(\\d+)$");
        QList<Span> out;
        for (const TestServer::Request &r : server.requests(path)) {
            if (r.method != "GET")
                continue;
            const auto m = re.match(QString::fromLatin1(r.header("range")));
            Span s;
            if (m.hasMatch()) {
                s.start = m.captured(1).toLongLong();
                s.end = m.captured(2).toLongLong();
            }
            s.receivedMs = r.receivedMs;
            out.append(s);
        }
        return out;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A task resumed on two connections from a clean checkpoint of 10 MiB in
    // three ranges: the first 1 MiB done, the second 1 MiB with `secondLeft`
    // bytes to go, the rest not begun.
    static std::unique_ptr<DownloadTask> resumedThreeRanges(const QUrl &url, const QString &dir, qint64 secondLeft)
    {
        return resumedTask(url, dir, 10 * MiB,
                           {chunk(0, 0, MiB - 1, MiB, true), chunk(1, MiB, 2 * MiB - 1, MiB - secondLeft, false),
                            chunk(2, 2 * MiB, 10 * MiB - 1, 0, false)});
    }

    static QString sha256(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

private slots:
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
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

    // A task that names no connection count gets the user's setting, and
    // each of those ranges is asked for once.
    void taskWithoutCountUsesTheSetting()
    {
        const qint64 size = 6 * MiB + 123;
        server.setRoute("/six", TestServer::Route::generated(size));
        Config *config = Config::instance();
        const int before = config->maxConnections();
        config->setMaxConnections(6);
        Run run;
        prepare(run, server.url("/six"), TestProfile::freshDir("setting"), 0, 3, 10);
        go(run);
        config->setMaxConnections(before);
        QVERIFY2(run.ok, qPrintable(run.outcome->error()));
        QCOMPARE(run.task->connectionCount, 6);
        QCOMPARE(run.task->chunks.size(), 6);
        const qint64 per = size / 6;
        QList<QPair<qint64, qint64>> asked;
        for (const Span &s : gets("/six"))
            asked.append({s.start, s.end});
        std::sort(asked.begin(), asked.end());
        QList<QPair<qint64, qint64>> planned;
        for (int i = 0; i < 6; ++i)
            planned.append({i * per, i == 5 ? size - 1 : (i + 1) * per - 1});
        QCOMPARE(asked, planned);
        QVERIFY(TestServer::verifyGeneratedFile(run.task->filePath, size));
    }

    // Resumed with one range nearly done and one not begun on two
    // connections: the first ends (without ending the download) and its
    // connection takes the second half of what the other range has left. The
    // running range is asked for again up to the cut, the new range from the
    // cut to the old end.
    void freeConnectionTakesHalfOfTheLargestRemainder()
    {
        const qint64 size = 10 * MiB;
        TestServer::Route route = TestServer::Route::generated(size);
        route.bytesPerSecond = 2 * MiB;
        server.setRoute("/split", route);
        std::unique_ptr<DownloadTask> task =
            resumedThreeRanges(server.url("/split"), TestProfile::freshDir("split"), 256 * KiB);
        QVERIFY(task);

        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));

        const QList<Span> asked = gets("/split");
        QCOMPARE(asked.size(), 4);
        Span fresh;
        for (const Span &s : asked) {
            if (s.end == size - 1 && s.start > 2 * MiB)
                fresh = s;
        }
        QVERIFY2(fresh.start > 0, "no request for the second half of the remainder");
        Span shortened;
        for (const Span &s : asked) {
            if (s.end == fresh.start - 1)
                shortened = s;
        }
        QVERIFY2(shortened.start >= 2 * MiB, "the running range was not asked for again up to the cut");
        QCOMPARE(fresh.start, shortened.start + (size - shortened.start) / 2);

        QCOMPARE(task->chunks.size(), 4);
        QCOMPARE(task->chunks.at(2).endByte, fresh.start - 1);
        QCOMPARE(task->chunks.at(3).index, 3);
        QCOMPARE(task->chunks.at(3).startByte, fresh.start);
        QCOMPARE(task->chunks.at(3).endByte, size - 1);
    }

    // The same, but the large range's first answer ends short at once, so
    // when the other range ends it is waiting for its retry: it is cut, the
    // new range starts at once, and the waiting one is left to its retry,
    // which asks only for what is left before the cut.
    void waitingRangeIsCutAndLeftToItsRetry()
    {
        const qint64 size = 10 * MiB;
        const qint64 shortBody = 128 * KiB;
        auto largeAnswers = std::make_shared<std::atomic<int>>(0);
        TestServer::Route route = TestServer::Route::respond([=](const TestServer::Request &req) {
            static const QRegularExpression re("bytes=(\\d+)-(\\d+)");
            const auto m = re.match(QString::fromLatin1(req.header("range")));
            TestServer::Response r;
            r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            if (!m.hasMatch()) {
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
                if (req.method != "HEAD")
                    r.body = TestServer::generatedBytes(0, size);
                return r;
            }
            const qint64 start = m.captured(1).toLongLong();
            const qint64 end = m.captured(2).toLongLong();
            r.status = 206;
            r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + "-"
                                                                        + QByteArray::number(end) + "/"
                                                                        + QByteArray::number(size)));
            r.body = TestServer::generatedBytes(start, end - start + 1);
            if (start == 2 * MiB && largeAnswers->fetch_add(1) == 0) {
                // Ends with the connection, short of what Content-Range says.
                r.body.truncate(int(shortBody));
                r.omitContentLength = true;
            }
            return r;
        });
        route.bytesPerSecond = 2 * MiB;
        server.setRoute("/wait", route);
        std::unique_ptr<DownloadTask> task =
            resumedThreeRanges(server.url("/wait"), TestProfile::freshDir("waiting"), 512 * KiB);
        QVERIFY(task);

        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));

        const QList<Span> asked = gets("/wait");
        QCOMPARE(asked.size(), 4);
        const qint64 resumeAt = 2 * MiB + shortBody;
        const qint64 cut = resumeAt + (size - resumeAt) / 2;
        Span first;
        Span fresh;
        Span retried;
        for (const Span &s : asked) {
            if (s.start == 2 * MiB)
                first = s;
            if (s.start == cut && s.end == size - 1)
                fresh = s;
            if (s.start == resumeAt && s.end == cut - 1)
                retried = s;
        }
        QVERIFY2(fresh.start == cut, "no request for the second half of the waiting range");
        QVERIFY2(retried.start == resumeAt, "the waiting range's retry did not stop at the cut");
        // Not started by the split, which came a quarter of a second in: the
        // retry waits its second after the short answer.
        QVERIFY2(retried.receivedMs - first.receivedMs >= 1000,
                 qPrintable(QString("asked again %1 ms after its first request").arg(retried.receivedMs - first.receivedMs)));
        QCOMPARE(task->chunks.size(), 4);
        QCOMPARE(task->chunks.at(3).startByte, cut);
    }

    // Every range counted, the temporary file longer than the download and
    // an older file at the final name: the tail is cut before the digest is
    // taken, and the file is renamed into place only when the digest agrees.
    void finishCutsVerifiesAndRenames_data()
    {
        const qint64 size = 300000;
        const QString good = sha256(TestServer::generatedBytes(0, size));
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("message");
        QTest::newRow("no digest") << QString() << QString();
        QTest::newRow("digest") << good << QString();
        QTest::newRow("upper-case digest") << good.toUpper() << QString();
        const QString wrong(64, QLatin1Char('0'));
        QTest::newRow("wrong digest") << wrong << QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2").arg(shortDigest(wrong), shortDigest(good))
                                      + QStringLiteral(" 已丢弃损坏的数据；再次尝试时将重新下载该文件。");
    }
    void finishCutsVerifiesAndRenames()
    {
        QFETCH(QString, hash);
        QFETCH(QString, message);
        const qint64 size = 300000;
        server.setRoute("/fin", TestServer::Route::generated(size));
        const QString dir = TestProfile::freshDir("finish");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/fin"), dir, 1));
        task->fileSize = size;
        task->supportsRange = true;
        task->fileHash = hash;
        task->chunks = {chunk(0, 0, size - 1, size, true)};
        QVERIFY(task->saveMeta(task->metaFilePath(), task->chunks, true));
        QVERIFY(writeRaw(task->tempFilePath(), TestServer::generatedBytes(0, size) + QByteArray(50, 'z')));
        const QByteArray older("an older file in the way");
        QVERIFY(writeRaw(task->filePath, older));

        DownloadEngine engine;
        QList<int> statuses;
        connect(&engine, &DownloadEngine::statusChanged, this, [&](const DownloadTask &t) { statuses.append(t.status); });
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        const bool ok = outcome.wait(20000);
        QVERIFY(statuses.contains(DownloadTask::Merging));
        QVERIFY(!QFile::exists(task->metaFilePath()));
        QVERIFY(!QFile::exists(task->tempFilePath()));
        if (message.isEmpty()) {
            QVERIFY2(ok, qPrintable(outcome.error()));
            QCOMPARE(task->status, int(DownloadTask::Completed));
            QVERIFY(task->completedAt.isValid());
            QCOMPARE(QFileInfo(task->filePath).size(), size);
            QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        } else {
            QVERIFY(!ok);
            QCOMPARE(outcome.error(), message);
            QCOMPARE(task->status, int(DownloadTask::Failed));
            QCOMPARE(task->errorMessage, message);
            // Wrong bytes are not kept to resume from, and the file that was
            // there stays as it was.
            QCOMPARE(readAll(task->filePath), older);
        }
    }

    // A range that waits for its retry when the download fails must not be
    // asked for again: the failure has closed its handle on the file. Range
    // 0 is always answered for other bytes and gives up on its second
    // answer, a second after its first; range 1 ends short half a second in
    // and would be retried a second after that.
    void failedDownloadSendsNoPendingRetry()
    {
        const qint64 size = 2 * MiB;
        const qint64 half = MiB;
        const qint64 shortBody = 512 * KiB;
        auto secondRangeAnswers = std::make_shared<std::atomic<int>>(0);
        TestServer::Route route = TestServer::Route::respond([=](const TestServer::Request &req) {
            TestServer::Response r;
            r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            if (req.method == "HEAD") {
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
                return r;
            }
            static const QRegularExpression re("bytes=(\\d+)-(\\d+)");
            const auto m = re.match(QString::fromLatin1(req.header("range")));
            const qint64 start = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            const qint64 end = m.hasMatch() ? m.captured(2).toLongLong() : size - 1;
            r.status = 206;
            qint64 reported = start;
            r.body = TestServer::generatedBytes(start, end - start + 1);
            if (start == 0 && end > 0) {
                reported = start + 1;
            } else if (start >= half && secondRangeAnswers->fetch_add(1) == 0) {
                // Ends with the connection, short of what Content-Range says.
                r.body.truncate(int(shortBody));
                r.omitContentLength = true;
            }
            r.headers.append(qMakePair(QByteArray("Content-Range"),
                                       "bytes " + QByteArray::number(reported) + "-" + QByteArray::number(end) + "/"
                                           + QByteArray::number(size)));
            return r;
        });
        route.bytesPerSecond = MiB;
        server.setRoute("/late", route);
        Run run;
        prepare(run, server.url("/late"), TestProfile::freshDir("lateretry"), 2, 1, 30);
        go(run, 20000);
        QVERIFY(!run.ok);
        QVERIFY2(run.outcome->error().startsWith(QStringLiteral("Chunk 0 响应校验失败")), qPrintable(run.outcome->error()));
        // Range 1 had ended and was waiting for its retry.
        QCOMPARE(run.task->chunks.size(), 2);
        QCOMPARE(run.task->chunks.at(1).downloadedBytes, shortBody);
        const int sent = gets("/late").size();
        QCOMPARE(sent, 3);
        QTest::qWait(1500);
        QCOMPARE(gets("/late").size(), sent);
        QCOMPARE(secondRangeAnswers->load(), 1);
    }

    void startWithoutAddressDoesNothing()
    {
        DownloadTask task;
        DownloadEngine engine;
        QSignalSpy status(&engine, &DownloadEngine::statusChanged);
        engine.startDownload(&task);
        engine.startDownload(nullptr);
        // Every command sent so far has reached the transfer thread.
        DownloadEngine::waitForCleanCheckpoints();
        QCoreApplication::processEvents();
        QCOMPARE(status.size(), 0);
        QCOMPARE(task.status, int(DownloadTask::Queued));
        QVERIFY(!engine.isRunning());
        QVERIFY(!engine.currentTask());
    }
};

ORVANE_TEST_MAIN(DownloadEngineRangesTest)
#include "tst_downloadengine_ranges.moc"
