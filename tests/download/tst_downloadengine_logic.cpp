/*
 * Each case builds a DownloadTask by hand, points a TransferWorker at it through the worker's own
 * fields, calls one step and then looks at the task, the signals and the files on disk. Nothing is
 * fetched: the URLs name port 1 on the local machine, and progress is faked by setting byte counts
 * and completed flags. The order in a case matters, because settings, the temporary file and the
 * counters have to be in place before the step runs. The task is a local variable that outlives
 * the worker declared after it, and several cases also detach it by hand at the end.
 */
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

// The engine's steps that need no server: how it plans and splits with the
// range rules, acts on the completion checks, finishes, and sets up
// share links, routing and proxies. The range rules themselves are tested
// alone (ChunkTable).
class DownloadEngineLogicTest : public QObject
{
    Q_OBJECT

private:
    // Opening with WriteOnly empties an existing file, so the result holds just these bytes, and
    // the data reaches the disk when f is closed at the end of the scope. A QVERIFY that fails in
    // here returns from this helper only: the test is marked as failed, but its caller runs on.
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    using Ranges = QList<QPair<qint64, qint64>>;

    // A write that really fails: the range's handle cannot write.
    static void failOneWrite(DiskWriter &writer, const QString &path)
    {
        // The handle is opened for reading, so the one-byte write queued at offset 0 cannot
        // succeed. The file has to exist by then; completionChecks writes it first.
        QVERIFY(writer.openRange(0, path, QIODevice::ReadOnly));
        writer.start();
        writer.enqueueWrite(0, 0, QByteArray(1, 'x'));
        // The write is only queued, so the queue has to be drained before hasFailed() can tell how
        // it went.
        writer.drain();
        QVERIFY(writer.hasFailed());
    }

private slots:
    // A connection count of 0 means the task has no wish of its own. The setting, 6, then decides
    // the number of ranges and is written back into the task. It has to be set before fromConfig()
    // builds the settings the worker is given.
    void planChunksUsesSettingWhenTaskHasNoCount()
    {
        Config::instance()->setMaxConnections(6);
        DownloadTask task;
        TransferWorker engine(TransferSettings::fromConfig());
        task.fileSize = 100000000;
        task.connectionCount = 0;
        task.supportsRange = true;
        engine.task = &task;
        engine.planChunks();
        QCOMPARE(task.chunks.size(), 6);
        QCOMPARE(task.connectionCount, 6);
        engine.task = nullptr;
    }

    // Each row breaks one thing and leaves the rest in order, so the expected message can come
    // from one check only. In the first row the ranges and the file both give 200 bytes, and just
    // the failed write is wrong.
    void completionChecks_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("diskSize");
        QTest::addColumn<bool>("diskError");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk error") << Ranges{{0, 199}} << qint64(200) << qint64(200) << true
                                    << QStringLiteral("磁盘写入失败，数据不完整");
        // Byte 100 lies in no range: 0-99 holds 100 bytes and 101-199 holds 99, which makes 199 of
        // 200, although the file on disk has its full length.
        QTest::newRow("total") << Ranges{{0, 99}, {101, 199}} << qint64(200) << qint64(200) << false
                               << QStringLiteral("Chunk 范围总和不匹配: 199 / 预期 200");
        // The ranges add up to 200 this time, but the file on disk ends after 150 bytes.
        QTest::newRow("short file") << Ranges{{0, 99}, {100, 199}} << qint64(200) << qint64(150) << false
                                    << QStringLiteral("文件大小不匹配: 实际 150 字节, 预期 200 字节");
    }
    void completionChecks()
    {
        QFETCH(Ranges, ranges);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, diskSize);
        QFETCH(bool, diskError);
        QFETCH(QString, message);
        const QString dir = TestProfile::freshDir("completion");
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.savePath = dir;
        task.filePath = dir + "/f.bin";
        task.fileSize = fileSize;
        int i = 0;
        for (const auto &r : ranges) {
            // Range ends are inclusive, so 0-99 is 99 - 0 + 1 = 100 bytes. Every range is entered
            // as complete with all its bytes, which leaves the totals and the disk as the only
            // things to object to.
            task.chunks.append(chunk(i++, r.first, r.second, r.second - r.first + 1, true));
            task.downloadedBytes += r.second - r.first + 1;
        }
        writeBytes(task.tempFilePath(), QByteArray(int(diskSize), 'a'));
        engine.task = &task;
        engine.tempFilePath = task.tempFilePath();
        engine.running = true;
        // With fewer completed ranges than the task has, checkCompletion() would return without
        // checking anything, as notAllChunksDoneDoesNothing shows.
        engine.completedChunks = task.chunks.size();
        if (diskError)
            failOneWrite(engine.diskWriter, task.tempFilePath());
        QSignalSpy failed(&engine, &TransferWorker::downloadFailed);
        QSignalSpy completed(&engine, &TransferWorker::downloadCompleted);
        engine.checkCompletion();
        // These failures are reported inside the call itself, so there is no waiting here, unlike
        // in finishTruncatesVerifiesAndRenames. The same text has to reach both the signal and the
        // task.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), message);
        QCOMPARE(task.errorMessage, message);
        QCOMPARE(task.status, int(DownloadTask::Failed));
        QVERIFY(!engine.isRunning());
        QCOMPARE(completed.size(), 0);
        // Nothing downloaded is thrown away on a failed check.
        QVERIFY(QFile::exists(task.tempFilePath()));
        QVERIFY(!QFile::exists(task.filePath));
    }

    // One of two ranges is done. The poll timer is started by hand as a witness: if it is still
    // active after the call, the run was not ended.
    void notAllChunksDoneDoesNothing()
    {
        DownloadTask task;
        TransferWorker engine;
        task.fileSize = 200;
        task.chunks = {chunk(0, 0, 99, 100, true), chunk(1, 100, 199, 0, false)};
        engine.task = &task;
        engine.completedChunks = 1;
        engine.running = true;
        engine.pollTimer.start();
        QSignalSpy failed(&engine, &TransferWorker::downloadFailed);
        engine.checkCompletion();
        QVERIFY(engine.pollTimer.isActive());
        QCOMPARE(failed.size(), 0);
        // Stopped before the task is detached, so that no tick can find the worker without a task.
        engine.pollTimer.stop();
        engine.task = nullptr;
    }

    // An empty message stands for a download that is expected to succeed. The good hash is taken
    // over the 200 'a' bytes alone, so it matches only when the extra tail is gone. The mismatch
    // row names that same hash as the actual one, and so proves the cut on the failing path too.
    void finishTruncatesVerifiesAndRenames_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("message");
        const QByteArray content(200, 'a');
        const QString good = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QTest::newRow("no hash") << QString() << QString();
        QTest::newRow("lower-case hash") << good << QString();
        // The hexadecimal digits are to be compared without regard to case, since toHex() yields
        // lower case and a task may carry upper case.
        QTest::newRow("upper-case hash") << good.toUpper() << QString();
        const QString wrong = QString(64, QLatin1Char('0'));
        QTest::newRow("mismatch") << wrong
                                  << QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2").arg(wrong, good);
    }
    void finishTruncatesVerifiesAndRenames()
    {
        QFETCH(QString, hash);
        QFETCH(QString, message);
        const QString dir = TestProfile::freshDir("finish");
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.savePath = dir;
        task.filePath = dir + "/f.bin";
        task.fileSize = 200;
        task.fileHash = hash;
        task.chunks = {chunk(0, 0, 199, 200, true)};
        // Longer than the download: the tail goes before hashing.
        writeBytes(task.tempFilePath(), QByteArray(200, 'a') + QByteArray(50, 'z'));
        // Tells the two outcomes apart at the final name: a success replaces these 24 bytes with
        // the 200 downloaded ones, a mismatch leaves them as they are.
        writeBytes(task.filePath, "an older file in the way");
        writeBytes(task.metaFilePath(), "{}");
        engine.task = &task;
        engine.tempFilePath = task.tempFilePath();
        engine.running = true;
        engine.completedChunks = 1;
        QSignalSpy failed(&engine, &TransferWorker::downloadFailed);
        QSignalSpy completed(&engine, &TransferWorker::downloadCompleted);
        QSignalSpy status(&engine, &TransferWorker::statusChanged);
        engine.checkCompletion();
        // The result comes through the event loop, after checkCompletion() has returned. Waiting
        // for either signal means that a wrong outcome ends the wait at once and shows in the
        // checks below, instead of running into the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size() + completed.size(), 1, 10000);
        if (message.isEmpty()) {
            QCOMPARE(completed.size(), 1);
            QCOMPARE(task.status, int(DownloadTask::Completed));
            QVERIFY(task.completedAt.isValid());
            QCOMPARE(QFileInfo(task.filePath).size(), 200);
            QVERIFY(!QFile::exists(task.tempFilePath()));
            QVERIFY(!QFile::exists(task.metaFilePath()));
            QVERIFY(status.size() >= 1);
        } else {
            QCOMPARE(failed.first().at(1).toString(), message);
            QCOMPARE(task.status, int(DownloadTask::Failed));
            // Wrong content: nothing of it is kept to resume from, so a retry
            // fetches the whole file instead of the same wrong bytes.
            QVERIFY(!QFile::exists(task.tempFilePath()));
            QVERIFY(!QFile::exists(task.metaFilePath()));
            QCOMPARE(QFile(task.filePath).size(), qint64(QByteArray("an older file in the way").size()));
        }
    }

    // Range 0 is finished, ranges 1 and 2 have 16 - 11 = 5 MiB left and range 3 has all its 16 MiB
    // left. Range 3 is therefore the one to split, at 48 + 16 / 2 = 56 MiB: it keeps 48-56 and a
    // new range takes 56-64.
    void splitTakesHalfOfTheLargestRemainder()
    {
        const qint64 MiB = 1048576;
        const QString dir = TestProfile::freshDir("split");
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.supportsRange = true;
        task.connectionCount = 4;
        task.fileSize = 64 * MiB;
        task.chunks = {chunk(0, 0, 16 * MiB - 1, 16 * MiB, true),
                       chunk(1, 16 * MiB, 32 * MiB - 1, 11 * MiB, false, true),
                       chunk(2, 32 * MiB, 48 * MiB - 1, 11 * MiB, false, true),
                       chunk(3, 48 * MiB, 64 * MiB - 1, 0, false, true)};
        // An empty file is enough, because the split only opens a handle on it for the new range,
        // which hasRange(4) confirms below.
        writeBytes(dir + "/f.download", QByteArray());
        engine.task = &task;
        engine.tempFilePath = dir + "/f.download";
        engine.paused = false;
        engine.trySplitChunk();
        // Five ranges with a connection count of 4: the count does not limit how many ranges the
        // task may list, finished ones included.
        QCOMPARE(task.chunks.size(), 5);
        QCOMPARE(task.chunks[3].endByte, 56 * MiB - 1);
        QCOMPARE(task.chunks[4].index, 4);
        QCOMPARE(task.chunks[4].startByte, 56 * MiB);
        QCOMPARE(task.chunks[4].endByte, 64 * MiB - 1);
        QVERIFY(task.chunks[3].active); // restarted over its shortened range
        QVERIFY(task.chunks[4].active);
        // Neither half has any bytes yet, so each request begins at the first byte of its range.
        // The test has not gone back to the event loop since the split, so no refused connection
        // has been handled that could change these values.
        QCOMPARE(task.chunks[3].requestStart, 48 * MiB);
        QCOMPARE(task.chunks[4].requestStart, 56 * MiB);
        QVERIFY(engine.diskWriter.hasRange(4));
        // The split has started requests, so they are cleaned up while the task is still attached.
        engine.cleanup();
        engine.task = nullptr;
    }

    // The limit is 4 MiB left, which gives two halves of 2 MiB. One byte less and the range stays
    // whole.
    void splitBoundary_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<bool>("splits");
        QTest::newRow("4194303") << qint64(4194303) << false;
        QTest::newRow("4194304") << qint64(4194304) << true;
    }
    void splitBoundary()
    {
        QFETCH(qint64, remaining);
        QFETCH(bool, splits);
        const QString dir = TestProfile::freshDir("boundary");
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.supportsRange = true;
        task.connectionCount = 2;
        task.fileSize = 1000 + remaining;
        // In the splitting row range 1 covers 1000-4195303. Cut in half, it becomes 1000-2098151
        // and 2098152-4195303, each 2097152 bytes long. The finished range before it keeps the
        // start away from 0, so a midpoint worked out from the file's start would show up.
        task.chunks = {chunk(0, 0, 999, 1000, true), chunk(1, 1000, 1000 + remaining - 1, 0, false, false)};
        writeBytes(dir + "/f.download", QByteArray());
        engine.task = &task;
        engine.tempFilePath = dir + "/f.download";
        engine.trySplitChunk();
        QCOMPARE(task.chunks.size(), splits ? 3 : 2);
        if (splits) {
            QCOMPARE(task.chunks[1].length(), 2097152);
            QCOMPARE(task.chunks[2].length(), 2097152);
            // An inactive victim is shortened only; its own retry restarts it.
            QVERIFY(!task.chunks[1].active);
        }
        engine.cleanup();
        engine.task = nullptr;
    }

    // Variant 0 is running but the server has no ranges; variant 1 has ranges but is paused. In
    // both, 32 MiB are left, far above the splitting limit, so only the condition under test can
    // hold the split back.
    void noSplitWhenPausedOrWithoutRanges()
    {
        const QString dir = TestProfile::freshDir("nosplit");
        for (int variant = 0; variant < 2; ++variant) {
            DownloadTask task;
            TransferWorker engine;
            task.url = "http://127.0.0.1:1/f";
            task.supportsRange = variant == 1;
            task.connectionCount = 2;
            task.fileSize = 64 << 20;
            task.chunks = {chunk(0, 0, (32 << 20) - 1, 32 << 20, true), chunk(1, 32 << 20, (64 << 20) - 1, 0, false)};
            engine.task = &task;
            engine.tempFilePath = dir + "/f.download";
            engine.paused = variant == 1;
            engine.trySplitChunk();
            QCOMPARE(task.chunks.size(), 2);
            engine.task = nullptr;
        }
    }

    // The path moves into resId and the value of e becomes authkey. Without an e there is no key
    // to pass on and the link stays as it is. The last three rows do carry an e, which shows that
    // the parameter alone does not trigger the rewrite: the host counts too.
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

    // User name, password, query and fragment are dropped, since each can carry a credential.
    // Scheme, host and path remain, enough to recognise the download in a log.
    void logLinesCarryNoSecrets()
    {
        const QString safe = TransferWorker::logSafeUrl("https://user:pw@host.example/path/f.zip?authkey=SECRET#x");
        QCOMPARE(safe, QString("https://host.example/path/f.zip"));
    }

    // For plain HTTP the looked-up address replaces the name in the URL, and the Host header keeps
    // the name, with the port when it is not the default, so that a server with several sites
    // still picks the right one.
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

        // Over TLS the name has to stay in the URL, because the certificate is checked against it.
        // With the URL unchanged, no Host header of our own is needed.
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
        // The looked-up host is held in its Unicode form and still has to match the request's
        // host; otherwise the address would not be put in.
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
        // The type is matched exactly: only lower-case "socks5" selects SOCKS5, and the other
        // spelling ends up as an HTTP proxy.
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
        // The settings are read at this call, so all the setters have to come before it. With the
        // proxy switched off, the stored type is ignored, as the first row shows.
        const QNetworkProxy proxy = TransferSettings::fromConfig().proxy;
        QCOMPARE(int(proxy.type()), expected);
        if (use) {
            QCOMPARE(proxy.hostName(), QString("127.0.0.1"));
            QCOMPARE(proxy.port(), quint16(3128));
            QCOMPARE(proxy.user(), QString("u"));
        }
        // Config is one shared instance for the whole process, so a proxy left on would reach
        // settings built by later tests.
        c->setUseProxy(false);
    }

    // The range is unfinished and has a URL, so the cleared running flag is what keeps it from
    // being started again.
    void lateRetryTimerIsIgnored()
    {
        DownloadTask task;
        TransferWorker engine;
        task.url = "http://127.0.0.1:1/f";
        task.supportsRange = true;
        task.fileSize = 100;
        task.chunks = {chunk(0, 0, 99, 0, false)};
        engine.task = &task;
        engine.running = false; // the download failed meanwhile
        engine.scheduleChunkRetry(0, 10);
        // qWait() runs the event loop for 60 ms, well past the delay of 10, so a timer set by the
        // call above has had time to fire before the range is looked at.
        QTest::qWait(60);
        QVERIFY(!task.chunks[0].active);
        engine.task = nullptr;
    }

    // Covers a task whose URL was never set and a null task. Both calls have to return before any
    // status change: no signal is sent, and the task keeps the Queued state it was created with.
    void startWithoutUrlDoesNothing()
    {
        DownloadTask task;
        TransferWorker engine;
        QSignalSpy status(&engine, &TransferWorker::statusChanged);
        engine.startDownload(&task);
        engine.startDownload(nullptr);
        QCOMPARE(status.size(), 0);
        QCOMPARE(task.status, int(DownloadTask::Queued));
        QVERIFY(!engine.isRunning());
    }
};

// The .moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit, where the full definition is visible.
ORVANE_TEST_MAIN(DownloadEngineLogicTest)
#include "tst_downloadengine_logic.moc"
