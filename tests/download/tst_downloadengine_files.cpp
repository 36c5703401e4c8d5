#include "translationscope.h"

#include "base/languages.h"
#include "download/bandwidthlimiter.h"
#include "enginetesthelpers.h"
#include "smalltmpfs.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace EngineTest;

// The files a download keeps beside its target: what a full disk does to
// them, a second download of the same target, links planted at their names,
// the space a stale temporary file holds, and the first checkpoint.
class DownloadEngineFilesTest : public QObject
{
    Q_OBJECT

    TestServer server;

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static int count(const QList<TestServer::Request> &all, const QByteArray &method)
    {
        int n = 0;
        for (const auto &r : all)
            n += r.method == method;
        return n;
    }

    // Runs a download until it has some bytes in every range, then pauses it
    // and waits for the pause's checkpoint.
    static void downloadPartly(DownloadTask *task, qint64 perChunk)
    {
        DownloadEngine engine;
        engine.startDownload(task);
        QTRY_VERIFY_WITH_TIMEOUT(task->chunks.size() >= 2 && task->chunks.at(0).downloadedBytes > perChunk
                                     && task->chunks.at(1).downloadedBytes > perChunk,
                                 20000);
        engine.pauseDownload(task);
        DownloadEngine::waitForCleanCheckpoints();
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
        server.resetCounters();
        BandwidthLimiter::instance()->setRateOverride(0);
    }

    // A disk that fills up while a download runs: the first failed write
    // stops it with the reason, the checkpoint from before is byte-identical
    // (a meta write on the full disk fails instead of leaving an empty
    // file), and once space is freed a rerun ends byte-exact.
    void fullDiskStopsAtFirstFailedWrite()
    {
        const TranslationScope chinese(Languages::SimplifiedChinese);
        QVERIFY(chinese.loaded());
        SmallTmpfs fs(16 << 20);
        if (!fs.available())
            QSKIP(qPrintable(fs.skipReason()));
        const qint64 size = 6 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 1048576;
        server.setRoute("/f", slow);
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/f"), fs.path(), 2));
        downloadPartly(task.get(), 256 * 1024);
        const QByteArray meta = readAll(task->metaFilePath());
        QVERIFY(!meta.isEmpty());

        // A file system without real preallocation: the temporary file
        // holds blocks only where bytes were written, so the rest of the
        // download needs space the disk no longer has.
        DownloadTask saved;
        QVERIFY(saved.loadMeta(task->metaFilePath()));
        const QString sparse = fs.path() + "/sparse";
        {
            QFile out(sparse);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.resize(size));
            QFile in(task->tempFilePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            for (const ChunkInfo &c : qAsConst(saved.chunks)) {
                QVERIFY(in.seek(c.startByte) && out.seek(c.startByte));
                QCOMPARE(out.write(in.read(c.downloadedBytes)), c.downloadedBytes);
            }
        }
        QVERIFY(QFile::remove(task->tempFilePath()));
        QVERIFY(QFile::rename(sparse, task->tempFilePath()));
        QVERIFY(fs.fill() > 0);

        const qint64 remaining = size - saved.downloadedBytes;
        server.resetCounters();
        {
            DownloadEngine engine;
            Outcome outcome(&engine);
            engine.startDownload(task.get());
            QVERIFY(!outcome.wait());
            QVERIFY2(outcome.error().startsWith(QStringLiteral("磁盘写入失败")), qPrintable(outcome.error()));
            // The system's reason, in Qt's own Chinese when it has one.
            QVERIFY2(outcome.error().contains("space", Qt::CaseInsensitive) || outcome.error().contains(QStringLiteral("空间")),
                     qPrintable(outcome.error()));
            QCOMPARE(outcome.failed.size(), 1);
            QVERIFY(!engine.isRunning());
            // Stopped, not run to the end: the rest of the file was never
            // fetched.
            QVERIFY2(server.bodyBytesSent("/f") < remaining / 2,
                     qPrintable(QString("%1 of %2 remaining bytes fetched").arg(server.bodyBytesSent("/f")).arg(remaining)));
        }
        QCOMPARE(readAll(task->metaFilePath()), meta);
        QVERIFY(QFileInfo::exists(task->tempFilePath()));
        QVERIFY(!QFileInfo::exists(task->filePath));

        fs.release();
        server.setRoute("/f", TestServer::Route::generated(size));
        server.clearRequests();
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QCOMPARE(count(server.requests("/f"), "HEAD"), 0);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // A second download of a target that one is already writing is refused
    // inside startDownload, before a request or a file operation, and the
    // first one ends byte-exact.
    void secondDownloadOfTargetIsRefused()
    {
        const qint64 size = 4 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 2 * 1048576;
        server.setRoute("/t", slow);
        const QString dir = TestProfile::freshDir("twice");
        std::unique_ptr<DownloadTask> first(makeTask(server.url("/t"), dir, 2));
        std::unique_ptr<DownloadTask> second(makeTask(server.url("/t"), dir, 2));
        DownloadEngine engineA;
        Outcome outcomeA(&engineA);
        engineA.startDownload(first.get());
        QTRY_VERIFY_WITH_TIMEOUT(first->downloadedBytes > 256 * 1024, 20000);
        const int requestsBefore = server.requestCount("/t");

        DownloadEngine engineB;
        Outcome outcomeB(&engineB);
        engineB.startDownload(second.get());
        QTRY_COMPARE_WITH_TIMEOUT(outcomeB.failed.size(), 1, 5000);
        QCOMPARE(outcomeB.error(), QStringLiteral("This file is already being downloaded"));
        QCOMPARE(second->status, int(DownloadTask::Failed));
        QVERIFY(!engineB.isRunning());
        QCOMPARE(server.requestCount("/t"), requestsBefore);
        QCOMPARE(QFileInfo(first->tempFilePath()).size(), size);

        // Nor may the refused one's restart or cancel delete the files the
        // first one is writing.
        engineB.restartDownload(second.get());
        QTRY_COMPARE_WITH_TIMEOUT(outcomeB.failed.size(), 2, 5000);
        QCOMPARE(outcomeB.failed.last().at(1).toString(), QStringLiteral("This file is already being downloaded"));
        engineB.cancelDownload(second.get());
        DownloadEngine::waitForCleanCheckpoints();
        QVERIFY(QFileInfo::exists(first->tempFilePath()));
        QVERIFY(QFileInfo::exists(first->metaFilePath()));
        QCOMPARE(server.requestCount("/t"), requestsBefore);

        QVERIFY2(outcomeA.wait(), qPrintable(outcomeA.error()));
        QVERIFY(TestServer::verifyGeneratedFile(first->filePath, size));
        QVERIFY(!QFileInfo::exists(first->filePath + ".lock"));
        QCOMPARE(outcomeB.failed.size(), 2);
    }

    // A link planted at the temporary, meta or lock name, pointing at a
    // user's file, before a fresh download or between a pause and its
    // resume: the user's file keeps every byte, no link is left, and the
    // download ends byte-exact.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("afterPause");
        QTest::newRow("temporary, fresh") << ".download" << false;
        QTest::newRow("meta, fresh") << ".meta" << false;
        QTest::newRow("lock, fresh") << ".lock" << false;
        QTest::newRow("temporary, on resume") << ".download" << true;
        QTest::newRow("meta, on resume") << ".meta" << true;
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, afterPause);
        const qint64 size = 3 * 1048576;
        TestServer::Route route = TestServer::Route::generated(size);
        if (afterPause)
            route.bytesPerSecond = 1048576;
        server.setRoute("/l", route);
        const QString dir = TestProfile::freshDir(QStringLiteral("links-%1").arg(QTest::currentDataTag()));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/l"), dir, 2));
        if (afterPause)
            downloadPartly(task.get(), 64 * 1024);

        // As long as the download, so a resume would take it for the
        // temporary file.
        const QString victim = dir + "/save-game.dat";
        const QByteArray users(int(size), 'U');
        QVERIFY(writeRaw(victim, users));
        const QString planted = task->filePath + suffix;
        QFile::remove(planted);
        QVERIFY(QFile::link(victim, planted));

        server.setRoute("/l", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        QVERIFY(readAll(victim) == users);
        QVERIFY(!QFileInfo(planted).isSymLink());
    }

    // A link that replaces the temporary file while the answers are still
    // awaited: an empty file on the server (the temporary file is made only
    // then) and a server that ignores ranges (the temporary file is truncated
    // for one stream from byte 0) must not write through it. Without ranges
    // the file the ranges were planned on is gone, so the download stops.
    void linksPlantedWhileWaitingAreNotFollowed_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ignoreRanges");
        QTest::addColumn<bool>("completes");
        QTest::newRow("empty file") << qint64(0) << false << true;
        QTest::newRow("ranges ignored") << qint64(2 * 1048576) << true << false;
    }
    void linksPlantedWhileWaitingAreNotFollowed()
    {
        QFETCH(qint64, size);
        QFETCH(bool, ignoreRanges);
        QFETCH(bool, completes);
        TestServer::Route route = TestServer::Route::generated(size);
        route.ignoreRanges = ignoreRanges;
        route.headerDelayMs = 700;
        server.setRoute("/w", route);
        const QString dir = TestProfile::freshDir(QStringLiteral("waiting-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/w"), dir, 2));
        const QString victim = dir + "/save-game.dat";
        const QByteArray users(4096, 'U');
        QVERIFY(writeRaw(victim, users));
        const QString planted = task->tempFilePath();

        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        if (size > 0) {
            // The ranges are planned and their requests wait for an answer.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(planted) && !task->chunks.isEmpty(), 5000);
            QVERIFY(QFile::remove(planted));
        } else {
            QTest::qWait(200);
        }
        QVERIFY(QFile::link(victim, planted));
        outcome.wait(20000);
        QCOMPARE(outcome.completed.size(), completes ? 1 : 0);
        QCOMPARE(outcome.failed.size(), completes ? 0 : 1);
        QVERIFY(readAll(victim) == users);
        QVERIFY(!QFileInfo(planted).isSymLink());
        if (completes)
            QCOMPARE(QFileInfo(task->filePath).size(), size);
    }

    // A link put in place of the temporary file while the ranges run: the
    // split a finished range starts must not open the new range through it.
    // The running handles still hold the old file, but the name no longer
    // does, so the download stops at its size check.
    void splitDoesNotFollowALinkAtTheTemporaryName()
    {
        const qint64 half = 1048576;
        const qint64 size = half + 4 * 1048576 + 524288;
        TestServer::Route route = TestServer::Route::generated(size);
        // Long enough to put the link in place before any answer arrives.
        route.headerDelayMs = 400;
        route.bytesPerSecond = 8 * 1048576;
        server.setRoute("/s", route);
        const QString dir = TestProfile::freshDir("split-link");
        // The first range is nearly done, the second not begun: the first
        // finishes soon and its connection halves the second.
        std::unique_ptr<DownloadTask> task =
            resumedTask(server.url("/s"), dir, size, {chunk(0, 0, half - 1, half - 256 * 1024), chunk(1, half, size - 1)});
        QVERIFY(task);
        const QString victim = dir + "/save-game.dat";
        const QByteArray users(4096, 'U');
        QVERIFY(writeRaw(victim, users));

        DownloadEngine engine;
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        // Both ranges have asked, so their handles are open; the answers are
        // still held back.
        QVERIFY(server.waitForRequests(2, 5000, "/s"));
        QVERIFY(!task->chunks.at(0).completed);
        QVERIFY(QFile::remove(task->tempFilePath()));
        QVERIFY(QFile::link(victim, task->tempFilePath()));
        outcome.wait(30000);
        QCOMPARE(outcome.completed.size(), 0);
        QCOMPARE(outcome.failed.size(), 1);
        QVERIFY(readAll(victim) == users);
        QVERIFY(!QFileInfo(task->tempFilePath()).isSymLink());
    }

    // A run killed before its first checkpoint left a full-length temporary
    // file and no meta file. On a disk that cannot hold a second copy, the
    // space that file holds counts as free, since the new download replaces
    // it.
    void staleTemporaryFileCountsAsFreeSpace()
    {
        SmallTmpfs fs(6 << 20);
        if (!fs.available())
            QSKIP(qPrintable(fs.skipReason()));
        const qint64 size = 4 * 1048576;
        server.setRoute("/s", TestServer::Route::generated(size));
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/s"), fs.path(), 2));
        QVERIFY(writeRaw(task->tempFilePath(), QByteArray(int(size), '\0')));
        QVERIFY(fs.freeBytes() < size);

        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // The first checkpoint is written as soon as the ranges are planned, so
    // a crash before the first meta tick still leaves a download that
    // resumes without probing again.
    void crashBeforeFirstMetaTickResumes()
    {
        const qint64 size = 8 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 1048576;
        server.setRoute("/k", slow);
        const QString dir = TestProfile::freshDir("earlycrash");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/k"), dir, 2));
        {
            DownloadEngine engine;
            engine.startDownload(task.get());
            QVERIFY(server.waitForRequests(3, 5000, "/k"));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(task->metaFilePath()), 1500);
            engine.abandonForTesting();
        }
        DownloadTask saved;
        QVERIFY(saved.loadMeta(task->metaFilePath()));
        QCOMPARE(saved.chunks.size(), 2);
        QCOMPARE(saved.fileSize, size);

        server.clearRequests();
        server.setRoute("/k", TestServer::Route::generated(size));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QCOMPARE(count(server.requests("/k"), "HEAD"), 0);
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }
    // An engine deleted right after a pause or a cancel, over and over, each
    // new engine likely at the address of the one before: the old worker's
    // jobs finish on their own and never reach the new engine, a cancel
    // always removes its files and a pause always leaves a resumable
    // checkpoint.
    void engineDeletedRightAfterACommand_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("filesStay");
        QTest::newRow("cancel") << QStringList{"cancel"} << false;
        QTest::newRow("pause") << QStringList{"pause"} << true;
        QTest::newRow("pause, cancel") << QStringList{"pause", "cancel"} << false;
        QTest::newRow("pause, start, cancel") << QStringList{"pause", "start", "cancel"} << false;
        QTest::newRow("pause, start") << QStringList{"pause", "start"} << true;
    }

    void engineDeletedRightAfterACommand()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, filesStay);
        const qint64 size = 4 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 512 * 1024;
        server.setRoute("/life", slow);
        for (int round = 0; round < 12; ++round) {
            const QString dir = TestProfile::freshDir(QStringLiteral("life%1").arg(round));
            std::unique_ptr<DownloadTask> task(makeTask(server.url("/life"), dir, 4));
            auto engine = std::make_unique<DownloadEngine>();
            engine->startDownload(task.get());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(task->metaFilePath()), 5000);
            for (const QString &command : commands) {
                if (command == "pause")
                    engine->pauseDownload(task.get());
                else if (command == "cancel")
                    engine->cancelDownload(task.get());
                else
                    engine->startDownload(task.get());
            }
            engine.reset();
            if (filesStay) {
                DownloadTask saved;
                QVERIFY2(saved.loadMeta(task->metaFilePath()), qPrintable(QString::number(round)));
                QVERIFY(QFileInfo::exists(task->tempFilePath()));
            } else {
                QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(task->tempFilePath())
                                              && !QFileInfo::exists(task->metaFilePath()),
                                          qPrintable(QString::number(round)), 5000);
            }
            QVERIFY(!QFileInfo::exists(task->filePath));
        }
        DownloadEngine::waitForCleanCheckpoints();
    }

    // A paused task resumed at once on a new engine (the queue lets a paused
    // task's engine go) while its clean checkpoint is still being synced: the
    // lock goes with the task, so the resume is not refused as a second
    // download, and the old checkpoint never lands over the new run's.
    void resumeOnANewEngineWhileThePauseSyncs()
    {
        const qint64 size = 8 * 1048576;
        TestServer::Route slow = TestServer::Route::generated(size);
        slow.bytesPerSecond = 2 * 1048576;
        server.setRoute("/again", slow);
        const QString dir = TestProfile::freshDir("resumenew");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/again"), dir, 2));
        for (int round = 0; round < 5; ++round) {
            auto first = std::make_unique<DownloadEngine>();
            first->startDownload(task.get());
            const qint64 had = task->downloadedBytes;
            QTRY_VERIFY_WITH_TIMEOUT(task->downloadedBytes > had + 65536, 10000);
            first->pauseDownload(task.get());
            first.reset();
            DownloadEngine second;
            Outcome outcome(&second);
            second.startDownload(task.get());
            QTest::qWait(300);
            QVERIFY2(outcome.failed.isEmpty(), qPrintable(QString::number(round) + ": " + outcome.error()));
            if (round < 4) {
                second.pauseDownload(task.get());
                continue;
            }
            server.setRoute("/again", TestServer::Route::generated(size));
            QVERIFY2(outcome.wait(), qPrintable(outcome.error()));
        }
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
    }

    // Names up to the file system's limit download like any other: the
    // temporary, meta and lock files beside them are shortened to fit, and
    // nothing but the file is left. A longer name fails at once, saying so,
    // before anything is fetched.
    void longNamesDownload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("247 characters") << QString(243, QLatin1Char('n')) + QStringLiteral(".bin") << true;
        QTest::newRow("255 characters") << QString(251, QLatin1Char('n')) + QStringLiteral(".bin") << true;
        QTest::newRow("84 CJK characters, 252 bytes") << QString(84, QChar(0x6E38)) << true;
        QTest::newRow("256 characters") << QString(252, QLatin1Char('n')) + QStringLiteral(".bin") << false;
        QTest::newRow("86 CJK characters, 258 bytes") << QString(86, QChar(0x6E38)) << false;
    }
    void longNamesDownload()
    {
        QFETCH(QString, name);
        QFETCH(bool, fits);
        const qint64 size = 2 * 1048576 + 17;
        server.setRoute("/long", TestServer::Route::generated(size));
        const QString dir = TestProfile::freshDir("longname");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/long"), dir, 4));
        task->fileName = name;
        task->filePath = QDir(dir).filePath(name);
        server.clearRequests();
        const QString runError = runToEnd(task.get());
        if (!fits) {
            QVERIFY2(QRegularExpression(QStringLiteral("^The file name is too long: %1 bytes, at most 255 fit in a folder$")
                                            .arg(name.toUtf8().size()))
                         .match(runError)
                         .hasMatch(),
                     qPrintable(runError));
            QCOMPARE(server.requestCount("/long"), 0);
        } else {
            QVERIFY2(runError.isEmpty(), qPrintable(runError));
            QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        }
        DownloadEngine::waitForCleanCheckpoints();
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(task->lockFilePath().section(QLatin1Char('/'), -1));
        QCOMPARE(left, fits ? QStringList{name} : QStringList());
    }

    // A kill while a checkpoint is being written leaves its staging file
    // beside the meta file; the next run of that download removes it, and
    // leaves alone what only looks alike.
    void nextRunRemovesStaleStagingFiles()
    {
        const qint64 size = 300000;
        server.setRoute("/stage", TestServer::Route::generated(size));
        const QString dir = TestProfile::freshDir("staging");
        std::unique_ptr<DownloadTask> task(makeTask(server.url("/stage"), dir, 2));
        const QString stale = dir + "/.file.bin.meta.0123456789ab.tmp";
        const QStringList others{dir + "/.file.bin.meta.0123456789ab.tmp.keep", dir + "/.other.bin.meta.0123456789ab.tmp",
                                 dir + "/.file.bin.meta.notahexvalue.tmp"};
        const QStringList planted = QStringList(others) << stale;
        for (const QString &path : planted)
            QVERIFY(writeRaw(path, "{}"));
        const QString runError = runToEnd(task.get());
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        QVERIFY(TestServer::verifyGeneratedFile(task->filePath, size));
        QVERIFY(!QFileInfo::exists(stale));
        for (const QString &path : others)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
};

ORVANE_TEST_MAIN(DownloadEngineFilesTest)
#include "tst_downloadengine_files.moc"
