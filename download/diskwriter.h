#pragma once

#include "download/checkpointtoken.h"
#include "download/chunkinfo.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class QFile;

// A checkpoint on its way through the write queue. The thread that owns the
// task fills it in (it alone may read the task); the writer completes it.
struct PendingCheckpoint
{
    QString tempPath;
    QString metaPath;
    // The meta file as the task would write it for `chunks`, counts still to
    // be cut down to what is on disk.
    QJsonObject meta;
    QList<ChunkInfo> chunks;
    // Stamped by queueCheckpoint; a pause, cancel or new start in the
    // meantime (dropCheckpoints) makes it stale and it is dropped.
    qint64 token = 0;
};

// One queued request for the writer thread: bytes for one range at an
// offset of the temporary file, or a checkpoint.
struct WriteRequest
{
    // The range the bytes belong to: it names the handle they are written
    // through and the mark that records how far that range reached the disk.
    int rangeIndex = -1;
    qint64 offset = 0;
    QByteArray data;
    // Set instead of data: once every write queued before it is done, the
    // writer syncs the temporary file and records this checkpoint.
    std::shared_ptr<PendingCheckpoint> checkpoint;
};

// The disk side of one download: a writer thread with its queue, the pool of
// read blocks, the back-pressure marks, one handle per range on the
// temporary file, the written watermark of each range, and the periodic
// checkpoint, which it runs in queue order so its fsync never blocks the
// thread that reads the network.
//
// Owned by the transfer (one per transfer, reused across its runs). Every
// function is called from the owner's thread, except takeBlock and
// recycleBlock (any thread) and the token the owner hands to its own
// pause checkpoints. The writer thread touches only the queue, the handles,
// the marks and the failure under their locks. Handles are opened, truncated
// and closed only while nothing is queued for them (after drain or stop).
//
// Promises:
// - the bytes of one range reach the file in the order they were queued, so
//   everything below a range's mark is in the file;
// - after the first failed write nothing more is written; the failure is
//   reported once through writeFailed, queued to whoever connects to it;
// - a checkpoint claims for each range only what lay below its mark (and
//   below its first failed write) once the file was synced, and is marked
//   "clean"; a stale one (token) writes nothing, nor does one the owner is
//   waiting to drain past.
class DiskWriter : public QObject
{
    Q_OBJECT

public:
    // The size of one read block, and so of most writes: a block per range
    // is being filled at any time, so this times the connections is what the
    // ranges hold between two writes.
    static constexpr qint64 BlockSize = 131072;
    // Checkpoints come at most this often and at least this often.
    static constexpr qint64 MinCheckpointIntervalMs = 500;
    static constexpr qint64 MaxCheckpointIntervalMs = 2000;

    explicit DiskWriter(QObject *parent = nullptr);
    // Stops the thread like stop().
    ~DiskWriter() override;

    // Starts the writer thread; requests queued before it wait for it.
    void start();
    // Ends the thread. What is still queued is written first, unchecked:
    // no failure is reported and no checkpoint runs (a stop is no time for a
    // disk sync; the last checkpoint stands).
    void stop();
    // Waits until everything queued is written. A checkpoint still queued
    // meanwhile is skipped: the wait is for data, not for a sync. Returns at
    // once when the thread does not run.
    void drain();
    // As in a crash: whatever is queued is dropped unwritten, then the
    // thread stops.
    void abandon();

    // Opens the handle of range `index` on `path` link-safe (LinkSafeFile)
    // and unbuffered, replacing any it had. On failure the range has none
    // and `error` says why.
    bool openRange(int index, const QString &path, QIODevice::OpenMode mode, QString *error = nullptr);
    bool hasRange(int index) const;
    // Cuts the file behind range `index`'s handle to nothing (a single
    // stream fetched again from byte 0).
    bool truncateRange(int index);
    void closeRanges(bool flush);

    // A BlockSize block from the pool, empty; reading a reply allocates
    // nothing per tick. Written blocks come back on their own.
    QByteArray takeBlock();
    void recycleBlock(QByteArray &&block);

    // Queues `data` for range `rangeIndex` at `offset`. Blocks the caller
    // only at the hard ceiling (1000 requests or 32 MiB queued).
    void enqueueWrite(int rangeIndex, qint64 offset, QByteArray data);
    // True while 1000 requests or 2 MiB wait for the disk: the reader
    // stops reading and TCP slows the sender. roomAgain follows once the
    // queue is down to half of that.
    bool backlogged() const;

    // Every range's mark at its resume position; failed offsets forgotten.
    void resetWrittenOffsets(const QList<ChunkInfo> &chunks);
    void setWrittenOffset(int rangeIndex, qint64 offset);
    // `list` with each count cut down to what is on disk.
    QList<ChunkInfo> claimOnDisk(QList<ChunkInfo> list) const;
    // The rule behind claimOnDisk, over plain values: a range is claimed up
    // to its mark (its start when it has none), never past its first failed
    // write, never beyond what it counts; a range cut short is not complete.
    static QList<ChunkInfo> cutToMarks(QList<ChunkInfo> list, const QHash<int, qint64> &written,
                                       const QHash<int, qint64> &failed);

    bool hasFailed() const { return failed.load(); }
    QString failureReason() const;
    // A new run starts without the last one's failure.
    void clearFailure();

    // Queues a checkpoint behind the data queued so far, unless one is
    // still queued (a slow sync must not gather a queue of them); false then.
    bool queueCheckpoint(PendingCheckpoint checkpoint);
    bool checkpointPending() const { return checkpointQueued.load(); }
    // Whether the next periodic checkpoint is due: checkpointInterval after
    // the last one was queued, by what the last one cost.
    bool checkpointDue() const;
    // The wait between periodic checkpoints, from what the last one took
    // (sync and meta write): everything that arrived since the last one is
    // lost in a crash, so they come often while they are cheap, but never
    // take more than a tenth of the writer's time.
    static qint64 checkpointInterval(qint64 lastCostMs);
    // Makes every checkpoint queued or begun so far stale.
    void dropCheckpoints() { token->bump(); }
    // For checkpoints the owner writes elsewhere: stale once its value moves.
    std::shared_ptr<CheckpointToken> checkpointToken() const { return token; }

    // Test hook: the writer sleeps this long before every write.
    void setWriteDelayForTesting(int ms) { writeDelayMs.store(ms); }

signals:
    // The first failed write or sync of this run, with the system's reason.
    // Emitted on the writer thread.
    void writeFailed(QString reason);
    // The queue that backlogged() found full is down to half: a reader that
    // held its transfers goes on at once instead of at its next tick, so a
    // small queue never leaves the disk idle. Emitted on the writer thread.
    void roomAgain();

private:
    void run();
    bool perform(WriteRequest &request, bool check);
    void performCheckpoint(const PendingCheckpoint &checkpoint);
    void recordFailedWrite(int rangeIndex, qint64 offset);
    void reportFailure(const QString &reason);
    std::shared_ptr<QFile> handle(int index) const;

    std::deque<WriteRequest> queue;
    QMutex queueMutex;
    QWaitCondition queueCondition;
    std::thread thread;
    std::atomic<bool> threadRunning{false};
    std::atomic<int> pendingWrites{0};
    // Bytes queued: a slow disk stops reading at a memory ceiling well
    // before the request count's high-water mark.
    std::atomic<qint64> pendingBytes{0};
    std::atomic<int> writeDelayMs{0};
    // backlogged() said yes since the last roomAgain.
    mutable std::atomic<bool> heldBack{false};

    // Shared, so a handle a write still holds outlives a close.
    mutable QMutex handleLock;
    QHash<int, std::shared_ptr<QFile>> handles;

    // Per range index: the offset up to which its bytes are in the file, and
    // the lowest offset of a write that failed. Later writes of the range
    // may succeed, but nothing is claimed past the hole.
    mutable QMutex markLock;
    QHash<int, qint64> writtenOffsets;
    QHash<int, qint64> failedWriteOffsets;
    // The first failure's reason (under markLock).
    QString failure;
    std::atomic<bool> failed{false};

    QMutex blockLock;
    std::vector<QByteArray> freeBlocks;

    std::atomic<bool> checkpointQueued{false};
    // Steady-clock ms when the last checkpoint was queued (-1: none yet),
    // and what the last one that ran took.
    std::atomic<qint64> lastCheckpointQueuedMs{-1};
    std::atomic<qint64> lastCheckpointCostMs{0};
    std::atomic<bool> drainWaiting{false};
    std::shared_ptr<CheckpointToken> token = std::make_shared<CheckpointToken>();
};
