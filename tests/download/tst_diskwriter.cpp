#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using EngineTest::chunk;

// The disk side of a download on real files: bytes land where they belong,
// the marks say how far each range really reached the file, and a
// checkpoint never claims a byte that was not written before it.
class DiskWriterTest : public QObject
{
    Q_OBJECT

private:
    static bool makeFile(const QString &path, qint64 size)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(size);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QJsonObject readMeta(const QString &path)
    {
        return QJsonDocument::fromJson(readAll(path)).object();
    }

    // What a range's block holds: its range and its place in the range, so
    // a block at a wrong offset shows.
    static QByteArray block(int rangeIndex, int blockNo, int size)
    {
        return QByteArray(size, char('A' + rangeIndex * 8 + blockNo));
    }

    using Order = QList<int>;

private slots:
    void writesLandAtTheirOffsets_data()
    {
        // Each entry queues the next block of that range.
        QTest::addColumn<Order>("order");
        QTest::newRow("range by range") << Order{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
        QTest::newRow("last range first") << Order{3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0};
        QTest::newRow("round robin") << Order{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
        QTest::newRow("scattered") << Order{2, 0, 3, 3, 1, 0, 2, 1, 3, 0, 1, 2};
    }
    void writesLandAtTheirOffsets()
    {
        QFETCH(Order, order);
        constexpr int Block = 4096;
        constexpr int Blocks = 3;
        constexpr qint64 RangeSize = Block * Blocks;
        const QString path = TestProfile::freshDir("offsets") + "/f.download";
        QVERIFY(makeFile(path, 4 * RangeSize));

        QList<ChunkInfo> chunks;
        DiskWriter writer;
        for (int i = 0; i < 4; ++i) {
            chunks.append(chunk(i, i * RangeSize, (i + 1) * RangeSize - 1));
            QVERIFY(writer.openRange(i, path, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly));
        }
        writer.resetWrittenOffsets(chunks);
        writer.start();
        int next[4] = {0, 0, 0, 0};
        for (int r : qAsConst(order)) {
            writer.enqueueWrite(r, r * RangeSize + next[r] * Block, block(r, next[r], Block));
            ++next[r];
        }
        writer.drain();
        writer.closeRanges(true);
        QVERIFY(!writer.hasFailed());

        QByteArray expected;
        for (int r = 0; r < 4; ++r)
            for (int b = 0; b < Blocks; ++b)
                expected += block(r, b, Block);
        QCOMPARE(readAll(path), expected);
        for (ChunkInfo &c : chunks) {
            c.downloadedBytes = RangeSize;
            c.completed = true;
        }
        for (const ChunkInfo &c : writer.claimOnDisk(chunks)) {
            QCOMPARE(c.downloadedBytes, RangeSize);
            QVERIFY(c.completed);
        }
    }

    // The mark a range reached, over plain values: what a checkpoint may
    // claim of what was counted.
    void cutToMarks_data()
    {
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<qint64>("mark");   // -1: none recorded
        QTest::addColumn<qint64>("hole");   // -1: no failed write
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<bool>("stillCompleted");
        // The range runs from 1000 to 1999.
        QTest::newRow("all written") << qint64(1000) << true << qint64(2000) << qint64(-1) << qint64(1000) << true;
        QTest::newRow("counted beyond the mark") << qint64(800) << false << qint64(1300) << qint64(-1) << qint64(300)
                                                 << false;
        QTest::newRow("complete but not all written") << qint64(1000) << true << qint64(1999) << qint64(-1)
                                                      << qint64(999) << false;
        QTest::newRow("mark ahead of the count") << qint64(200) << false << qint64(1500) << qint64(-1) << qint64(200)
                                                 << false;
        QTest::newRow("no mark") << qint64(500) << false << qint64(-1) << qint64(-1) << qint64(0) << false;
        QTest::newRow("mark before the start") << qint64(500) << false << qint64(10) << qint64(-1) << qint64(0)
                                               << false;
        QTest::newRow("mark past the end") << qint64(1000) << true << qint64(5000) << qint64(-1) << qint64(1000)
                                           << true;
        QTest::newRow("hole below the mark") << qint64(1000) << true << qint64(2000) << qint64(1400) << qint64(400)
                                             << false;
        QTest::newRow("hole at the start") << qint64(600) << false << qint64(1600) << qint64(1000) << qint64(0)
                                           << false;
        QTest::newRow("hole above the mark") << qint64(600) << false << qint64(1600) << qint64(1800) << qint64(600)
                                             << false;
    }
    void cutToMarks()
    {
        QFETCH(qint64, counted);
        QFETCH(bool, completed);
        QFETCH(qint64, mark);
        QFETCH(qint64, hole);
        QFETCH(qint64, claimed);
        QFETCH(bool, stillCompleted);
        QHash<int, qint64> written;
        QHash<int, qint64> failed;
        if (mark >= 0)
            written.insert(3, mark);
        if (hole >= 0)
            failed.insert(3, hole);
        // Another range's marks never count for this one.
        written.insert(4, 2000);
        const QList<ChunkInfo> out = DiskWriter::cutToMarks({chunk(3, 1000, 1999, counted, completed)}, written, failed);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().downloadedBytes, claimed);
        QCOMPARE(out.first().completed, stillCompleted);
        QCOMPARE(out.first().startByte, qint64(1000));
        QCOMPARE(out.first().endByte, qint64(1999));
    }

    // The marks start at each range's resume position and follow the
    // writes; bytes counted but still queued or lost are not claimed.
    void watermarkFollowsTheWrites()
    {
        const QString path = TestProfile::freshDir("marks") + "/f.download";
        QVERIFY(makeFile(path, 6000));
        QList<ChunkInfo> chunks{chunk(0, 0, 2999, 1000), chunk(1, 3000, 5999, 500)};
        DiskWriter writer;
        QVERIFY(writer.openRange(0, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        QVERIFY(writer.openRange(1, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.resetWrittenOffsets(chunks);
        writer.start();
        writer.enqueueWrite(0, 1000, QByteArray(1000, 'x'));
        writer.drain();

        chunks[0].downloadedBytes = 3000;
        chunks[1].downloadedBytes = 1500;
        const QList<ChunkInfo> claimed = writer.claimOnDisk(chunks);
        QCOMPARE(claimed[0].downloadedBytes, qint64(2000));
        QCOMPARE(claimed[1].downloadedBytes, qint64(500));
        QCOMPARE(readAll(path).mid(1000, 1000), QByteArray(1000, 'x'));

        // A mark set by hand (a split's new range starts at its cut) counts
        // from there.
        writer.setWrittenOffset(1, 4000);
        QCOMPARE(writer.claimOnDisk(chunks)[1].downloadedBytes, qint64(1000));
        writer.resetWrittenOffsets({chunk(0, 0, 2999, 100)});
        QCOMPARE(writer.claimOnDisk(chunks)[0].downloadedBytes, qint64(100));
    }

    // A queue found full says once that it has room again, so a reader that
    // held its transfers goes on at once; a queue nobody found full, or
    // that has not drained to half, says nothing.
    void fullQueueSaysWhenItHasRoom()
    {
        const qint64 block = DiskWriter::BlockSize;
        const int blocks = 24; // 3 MiB of 128 KiB blocks: past the queue's limit
        const QString path = TestProfile::freshDir("room") + "/f.download";
        QVERIFY(makeFile(path, blocks * block));
        DiskWriter writer;
        QVERIFY(writer.openRange(0, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.resetWrittenOffsets({chunk(0, 0, blocks * block - 1, 0)});
        QSignalSpy room(&writer, &DiskWriter::roomAgain);

        writer.start();
        writer.enqueueWrite(0, 0, QByteArray(int(block), 'a'));
        writer.drain();
        QVERIFY(!writer.backlogged());
        QCOMPARE(room.count(), 0);

        // Queued while no thread writes, so the queue is full when asked.
        writer.stop();
        writer.setWriteDelayForTesting(20);
        for (int i = 1; i < blocks; ++i)
            writer.enqueueWrite(0, i * block, QByteArray(int(block), char('a' + i % 26)));
        QVERIFY(writer.backlogged());
        writer.start();
        QTest::qWait(100);
        QCOMPARE(room.count(), 0); // still more than half of the limit queued
        QTRY_COMPARE_WITH_TIMEOUT(room.count(), 1, 5000);
        QVERIFY(!writer.backlogged());
        writer.drain();
        QCOMPARE(room.count(), 1);
        const QByteArray written = readAll(path);
        for (int i = 0; i < blocks; ++i)
            QCOMPARE(written.mid(int(i * block), int(block)), QByteArray(int(block), char('a' + i % 26)));
    }

    // A write that fails in the middle of a range leaves a hole. The failure
    // is reported once, nothing more is written, and the claim stops at the
    // hole, or a resume would skip bytes that never reached the disk.
    void failedWriteLeavesAHole()
    {
        const QString path = TestProfile::freshDir("hole") + "/f.download";
        QVERIFY(makeFile(path, 3000));
        DiskWriter writer;
        int reports = 0;
        QString reported;
        connect(&writer, &DiskWriter::writeFailed, this, [&](const QString &reason) {
            ++reports;
            reported = reason;
        }, Qt::QueuedConnection);
        const QList<ChunkInfo> chunks{chunk(0, 0, 2999)};
        writer.resetWrittenOffsets(chunks);
        writer.start();

        QVERIFY(writer.openRange(0, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.enqueueWrite(0, 0, QByteArray(1000, 'a'));
        writer.drain();
        // The same range's handle can no longer write, as when the file's
        // storage goes away under it.
        QVERIFY(writer.openRange(0, path, QIODevice::ReadOnly));
        writer.enqueueWrite(0, 1000, QByteArray(1000, 'b'));
        writer.drain();
        QVERIFY(writer.openRange(0, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.enqueueWrite(0, 2000, QByteArray(1000, 'c'));
        writer.drain();

        QVERIFY(writer.hasFailed());
        QVERIFY(!writer.failureReason().isEmpty());
        QTRY_COMPARE(reports, 1);
        QCOMPARE(reported, writer.failureReason());
        QList<ChunkInfo> counted = chunks;
        counted[0].downloadedBytes = 3000;
        counted[0].completed = true;
        const ChunkInfo claim = writer.claimOnDisk(counted).first();
        QCOMPARE(claim.downloadedBytes, qint64(1000));
        QVERIFY(!claim.completed);
        writer.closeRanges(false);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(1000), QByteArray(1000, 'a'));
        QCOMPARE(bytes.mid(1000), QByteArray(2000, '\0'));

        // A new run starts clean.
        writer.clearFailure();
        QVERIFY(!writer.hasFailed());
        QVERIFY(writer.failureReason().isEmpty());
    }

    // A checkpoint sees only what was written before it was queued, however
    // much the snapshot counted, and says so with the clean mark.
    void checkpointClaimsOnlyWhatWasWrittenBeforeIt()
    {
        const QString dir = TestProfile::freshDir("checkpoint");
        DownloadTask task;
        task.url = "http://127.0.0.1:1/f.bin";
        task.savePath = dir;
        task.fileName = "f.bin";
        task.filePath = dir + "/f.bin";
        task.fileSize = 3000;
        task.supportsRange = true;
        task.connectionCount = 2;
        task.chunks = {chunk(0, 0, 1499), chunk(1, 1500, 2999)};
        QVERIFY(makeFile(task.tempFilePath(), 3000));

        DiskWriter writer;
        for (int i = 0; i < 2; ++i)
            QVERIFY(writer.openRange(i, task.tempFilePath(), QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.resetWrittenOffsets(task.chunks);
        writer.enqueueWrite(0, 0, QByteArray(1000, 'a'));
        writer.enqueueWrite(1, 1500, QByteArray(500, 'b'));
        QList<ChunkInfo> counted{chunk(0, 0, 1499, 1500, true), chunk(1, 1500, 2999, 1500, true)};
        PendingCheckpoint checkpoint;
        checkpoint.tempPath = task.tempFilePath();
        checkpoint.metaPath = task.metaFilePath();
        checkpoint.chunks = counted;
        checkpoint.meta = task.metaJson(counted);
        QVERIFY(writer.queueCheckpoint(checkpoint));
        // One at a time.
        QVERIFY(!writer.queueCheckpoint(checkpoint));
        writer.enqueueWrite(0, 1000, QByteArray(500, 'a'));
        writer.enqueueWrite(1, 2000, QByteArray(1000, 'b'));
        writer.start();
        QTRY_VERIFY(!writer.checkpointPending());
        writer.drain();

        const QJsonObject meta = readMeta(task.metaFilePath());
        QVERIFY(meta.value("clean").toBool());
        const QJsonArray stored = meta.value("chunks").toArray();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).toObject().value("downloadedBytes").toInteger(), 1000);
        QVERIFY(!stored.at(0).toObject().value("completed").toBool());
        QCOMPARE(stored.at(1).toObject().value("downloadedBytes").toInteger(), 500);
        QVERIFY(!stored.at(1).toObject().value("completed").toBool());
        QCOMPARE(meta.value("fileSize").toInteger(), 3000);

        DownloadTask back;
        QVERIFY(back.loadMeta(task.metaFilePath()));
        QCOMPARE(back.chunks.size(), 2);
        QCOMPARE(back.chunks[0].downloadedBytes, qint64(1000));
        QCOMPARE(back.chunks[1].downloadedBytes, qint64(500));
    }

    // A pause, cancel or new start overtakes a checkpoint still queued: it
    // writes nothing and the previous meta file stands.
    void overtakenCheckpointWritesNothing()
    {
        const QString dir = TestProfile::freshDir("token");
        const QString tempPath = dir + "/f.bin.download";
        const QString metaPath = dir + "/f.bin.meta";
        QVERIFY(makeFile(tempPath, 1000));
        {
            QFile old(metaPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous");
        }
        DiskWriter writer;
        PendingCheckpoint checkpoint;
        checkpoint.tempPath = tempPath;
        checkpoint.metaPath = metaPath;
        checkpoint.chunks = {chunk(0, 0, 999)};
        checkpoint.meta = QJsonObject{{"fileSize", 1000}};
        QVERIFY(writer.queueCheckpoint(checkpoint));
        const std::shared_ptr<CheckpointToken> token = writer.checkpointToken();
        const qint64 before = token->value();
        writer.dropCheckpoints();
        QVERIFY(token->value() != before);
        writer.start();
        QTRY_VERIFY(!writer.checkpointPending());
        writer.drain();
        QCOMPARE(readAll(metaPath), QByteArray("previous"));

        // One queued after the drop is current and is written.
        QVERIFY(writer.queueCheckpoint(checkpoint));
        QTRY_VERIFY(!writer.checkpointPending());
        QVERIFY(readMeta(metaPath).value("clean").toBool());
    }

    // What a crash loses is what arrived since the last checkpoint, so they
    // come often while they cost little, but never eat more than a tenth of
    // the writer's time, and never fewer than one in two seconds.
    void checkpointInterval_data()
    {
        QTest::addColumn<qint64>("costMs");
        QTest::addColumn<qint64>("intervalMs");
        QTest::newRow("free") << qint64(0) << qint64(500);
        QTest::newRow("cheap") << qint64(50) << qint64(500);
        QTest::newRow("a tenth") << qint64(80) << qint64(800);
        QTest::newRow("slow disk") << qint64(200) << qint64(2000);
        QTest::newRow("very slow disk") << qint64(9000) << qint64(2000);
    }
    void checkpointInterval()
    {
        QFETCH(qint64, costMs);
        QFETCH(qint64, intervalMs);
        QCOMPARE(DiskWriter::checkpointInterval(costMs), intervalMs);
    }

    void nextCheckpointIsDueAfterTheInterval()
    {
        const QString dir = TestProfile::freshDir("due");
        QVERIFY(makeFile(dir + "/f.bin.download", 100));
        DiskWriter writer;
        QVERIFY(writer.checkpointDue());
        PendingCheckpoint checkpoint;
        checkpoint.tempPath = dir + "/f.bin.download";
        checkpoint.metaPath = dir + "/f.bin.meta";
        checkpoint.chunks = {chunk(0, 0, 99)};
        checkpoint.meta = QJsonObject{{"fileSize", 100}};
        writer.start();
        QVERIFY(writer.queueCheckpoint(checkpoint));
        QVERIFY(!writer.checkpointDue());
        QTRY_VERIFY_WITH_TIMEOUT(writer.checkpointDue(), 3 * DiskWriter::MaxCheckpointIntervalMs);
        QVERIFY(QFile::exists(checkpoint.metaPath));
    }

    // Whoever waits for a drain waits for the data, not for a disk sync: a
    // checkpoint still queued then is skipped.
    void drainSkipsAQueuedCheckpoint()
    {
        const QString dir = TestProfile::freshDir("drain");
        const QString tempPath = dir + "/f.bin.download";
        const QString metaPath = dir + "/f.bin.meta";
        QVERIFY(makeFile(tempPath, 1000));
        DiskWriter writer;
        QVERIFY(writer.openRange(0, tempPath, QIODevice::ReadWrite | QIODevice::ExistingOnly));
        writer.resetWrittenOffsets({chunk(0, 0, 999)});
        // The write ahead of the checkpoint is still running when the drain
        // begins.
        writer.setWriteDelayForTesting(300);
        writer.start();
        writer.enqueueWrite(0, 0, QByteArray(1000, 'z'));
        PendingCheckpoint checkpoint;
        checkpoint.tempPath = tempPath;
        checkpoint.metaPath = metaPath;
        checkpoint.chunks = {chunk(0, 0, 999, 1000, true)};
        checkpoint.meta = QJsonObject{{"fileSize", 1000}};
        QVERIFY(writer.queueCheckpoint(checkpoint));
        writer.drain();

        QVERIFY(!writer.checkpointPending());
        QVERIFY(!QFile::exists(metaPath));
        QCOMPARE(writer.claimOnDisk(checkpoint.chunks).first().downloadedBytes, qint64(1000));
        writer.closeRanges(false);
        QCOMPARE(readAll(tempPath), QByteArray(1000, 'z'));
    }
};

ORVANE_TEST_MAIN(DiskWriterTest)
#include "tst_diskwriter.moc"
