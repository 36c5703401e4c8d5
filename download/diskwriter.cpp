#include "download/diskwriter.h"

#include "platform/atomicfilewriter.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

namespace {
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int HighWater = 1000;
// Reading pauses while this much waits for the disk (TCP then slows the
// sender); 1000 blocks alone would allow 125 MiB. The writer empties 2 MiB
// into the page cache in about a millisecond, well within the poll tick that
// resumes the held transfers, and the sockets' kernel buffers, not this
// queue, absorb a disk that stalls: memory spent here buys no speed.
constexpr qint64 QueuedByteLimit = 2097152;
// A producer waits beyond this many queued bytes whatever the request count;
// the reader already stops at QueuedByteLimit.
constexpr qint64 HardByteCeiling = 33554432;
// Blocks kept for reuse (about what the queue holds); beyond this a written
// block is freed.
constexpr size_t MaxFreeBlocks = 8;
}

DiskWriter::DiskWriter(QObject *parent)
    : QObject(parent)
{
}

DiskWriter::~DiskWriter()
{
    stop();
}

void DiskWriter::start()
{
    if (threadRunning.load())
        return;
    threadRunning = true;
    if (thread.joinable())
        thread.join();
    thread = std::thread([this]() { run(); });
}

void DiskWriter::stop()
{
    threadRunning = false;
    {
        QMutexLocker locker(&queueMutex);
        queueCondition.wakeAll();
    }
    if (thread.joinable())
        thread.join();
}

void DiskWriter::drain()
{
    // Every caller writes or needs no checkpoint of its own once the data is
    // down (a pause writes its own elsewhere, completion syncs before its
    // rename); only a sync already running is waited out.
    drainWaiting = true;
    while (pendingWrites.load() > 0 && threadRunning.load()) {
        QMutexLocker locker(&queueMutex);
        if (pendingWrites.load() > 0)
            queueCondition.wait(&queueMutex, 50);
    }
    drainWaiting = false;
}

void DiskWriter::abandon()
{
    {
        QMutexLocker locker(&queueMutex);
        pendingWrites -= int(queue.size());
        for (const WriteRequest &r : queue)
            pendingBytes -= r.data.size();
        queue.clear();
        queueCondition.wakeAll();
    }
    stop();
}

bool DiskWriter::openRange(int index, const QString &path, QIODevice::OpenMode mode, QString *error)
{
    auto file = std::make_shared<QFile>();
    // Unbuffered whatever the caller asks: a byte still in Qt's buffer would
    // pass the mark without being in the file the checkpoint syncs.
    const bool ok = LinkSafeFile::open(*file, path, mode | QIODevice::Unbuffered, error);
    QMutexLocker locker(&handleLock);
    if (ok)
        handles.insert(index, std::move(file));
    else
        handles.remove(index);
    return ok;
}

bool DiskWriter::hasRange(int index) const
{
    QMutexLocker locker(&handleLock);
    return handles.contains(index);
}

bool DiskWriter::truncateRange(int index)
{
    const std::shared_ptr<QFile> file = handle(index);
    return file && file->resize(0) && file->seek(0);
}

void DiskWriter::closeRanges(bool flush)
{
    QHash<int, std::shared_ptr<QFile>> closing;
    {
        QMutexLocker locker(&handleLock);
        closing.swap(handles);
    }
    for (const std::shared_ptr<QFile> &file : qAsConst(closing)) {
        if (flush)
            file->flush();
        file->close();
    }
}

std::shared_ptr<QFile> DiskWriter::handle(int index) const
{
    QMutexLocker locker(&handleLock);
    return handles.value(index);
}

QByteArray DiskWriter::takeBlock()
{
    {
        QMutexLocker locker(&blockLock);
        if (!freeBlocks.empty()) {
            QByteArray b = std::move(freeBlocks.back());
            freeBlocks.pop_back();
            return b;
        }
    }
    QByteArray b;
    b.reserve(BlockSize);
    return b;
}

void DiskWriter::recycleBlock(QByteArray &&block)
{
    if (block.capacity() < BlockSize || block.isDetached() == false)
        return;
    block.resize(0);
    QMutexLocker locker(&blockLock);
    if (freeBlocks.size() < MaxFreeBlocks)
        freeBlocks.push_back(std::move(block));
}

void DiskWriter::enqueueWrite(int rangeIndex, qint64 offset, QByteArray data)
{
    auto full = [this]() {
        return pendingWrites.load() > HighWater - 1 || pendingBytes.load() > HardByteCeiling;
    };
    while (full()) {
        QMutexLocker locker(&queueMutex);
        if (full())
            queueCondition.wait(&queueMutex, 5);
    }
    QMutexLocker locker(&queueMutex);
    WriteRequest req;
    req.rangeIndex = rangeIndex;
    req.offset = offset;
    req.data = std::move(data);
    pendingBytes += req.data.size();
    queue.push_back(std::move(req));
    pendingWrites += 1;
    queueCondition.wakeOne();
}

bool DiskWriter::backlogged() const
{
    const bool full = pendingWrites.load() >= HighWater || pendingBytes.load() >= QueuedByteLimit;
    if (full)
        heldBack = true;
    return full;
}

void DiskWriter::resetWrittenOffsets(const QList<ChunkInfo> &chunks)
{
    QMutexLocker locker(&markLock);
    writtenOffsets.clear();
    failedWriteOffsets.clear();
    for (const ChunkInfo &c : chunks)
        writtenOffsets.insert(c.index, c.resumePosition());
}

void DiskWriter::setWrittenOffset(int rangeIndex, qint64 offset)
{
    QMutexLocker locker(&markLock);
    writtenOffsets.insert(rangeIndex, offset);
}

void DiskWriter::recordFailedWrite(int rangeIndex, qint64 offset)
{
    QMutexLocker locker(&markLock);
    const auto it = failedWriteOffsets.constFind(rangeIndex);
    if (it == failedWriteOffsets.constEnd() || offset < it.value())
        failedWriteOffsets.insert(rangeIndex, offset);
}

QList<ChunkInfo> DiskWriter::claimOnDisk(QList<ChunkInfo> list) const
{
    QMutexLocker locker(&markLock);
    return cutToMarks(std::move(list), writtenOffsets, failedWriteOffsets);
}

QList<ChunkInfo> DiskWriter::cutToMarks(QList<ChunkInfo> list, const QHash<int, qint64> &written,
                                        const QHash<int, qint64> &failed)
{
    for (ChunkInfo &c : list) {
        qint64 mark = written.value(c.index, c.startByte);
        mark = qMin(mark, failed.value(c.index, mark));
        const qint64 onDisk = qBound<qint64>(0, mark - c.startByte, c.length());
        if (c.downloadedBytes > onDisk) {
            c.downloadedBytes = onDisk;
            if (onDisk < c.length())
                c.completed = false;
        }
    }
    return list;
}

QString DiskWriter::failureReason() const
{
    QMutexLocker locker(&markLock);
    return failure;
}

void DiskWriter::clearFailure()
{
    QMutexLocker locker(&markLock);
    failure.clear();
    failed = false;
}

void DiskWriter::reportFailure(const QString &reason)
{
    {
        QMutexLocker locker(&markLock);
        if (failure.isEmpty())
            failure = reason.isEmpty() ? tr("unknown error") : reason;
    }
    if (!failed.exchange(true))
        emit writeFailed(failureReason());
}

bool DiskWriter::queueCheckpoint(PendingCheckpoint checkpoint)
{
    if (checkpointQueued.exchange(true))
        return false;
    checkpoint.token = token->value();
    lastCheckpointQueuedMs = steadyMs();
    WriteRequest req;
    req.checkpoint = std::make_shared<PendingCheckpoint>(std::move(checkpoint));
    QMutexLocker locker(&queueMutex);
    queue.push_back(std::move(req));
    pendingWrites += 1;
    queueCondition.wakeOne();
    return true;
}

bool DiskWriter::perform(WriteRequest &req, bool check)
{
    // After the first failure nothing more is written: the download is being
    // stopped, and bytes past a hole could never be claimed anyway.
    if (failed.load()) {
        recordFailedWrite(req.rangeIndex, req.offset);
        return false;
    }
    const int delay = writeDelayMs.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const std::shared_ptr<QFile> file = handle(req.rangeIndex);
    if (!file) {
        recordFailedWrite(req.rangeIndex, req.offset);
        if (check) {
            qWarning() << "Write thread: no open handle for range" << req.rangeIndex;
            reportFailure(tr("the temporary file is not open"));
        }
        return false;
    }
    if (!file->seek(req.offset)) {
        recordFailedWrite(req.rangeIndex, req.offset);
        if (check) {
            qWarning() << "Write thread: seek failed offset=" << req.offset;
            reportFailure(file->errorString());
        }
        return false;
    }
    // A short write is not yet a failure: the rest is written again, and on
    // a full disk that second write is the one that says why.
    qint64 written = 0;
    while (written < req.data.size()) {
        const qint64 n = file->write(req.data.constData() + written, req.data.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != req.data.size()) {
        recordFailedWrite(req.rangeIndex, req.offset);
        if (check) {
            qWarning() << "Write thread: write failed, wrote" << written << "of" << req.data.size() << "bytes";
            reportFailure(file->errorString());
        }
        return false;
    }
    setWrittenOffset(req.rangeIndex, req.offset + written);
    return true;
}

void DiskWriter::run()
{
    while (threadRunning.load()) {
        queueMutex.lock();
        if (queue.empty()) {
            queueCondition.wait(&queueMutex, 100);
            queueMutex.unlock();
            continue;
        }
        WriteRequest req = std::move(queue.front());
        queue.pop_front();
        queueCondition.wakeOne();
        queueMutex.unlock();

        if (req.checkpoint) {
            if (!drainWaiting.load())
                performCheckpoint(*req.checkpoint);
            checkpointQueued = false;
        } else {
            perform(req, true);
        }
        pendingBytes -= req.data.size();
        recycleBlock(std::move(req.data));
        // Decremented and announced under the mutex, so a drain waiting on
        // the condition cannot miss the last wake-up.
        queueMutex.lock();
        pendingWrites -= 1;
        queueCondition.wakeAll();
        queueMutex.unlock();
        if (heldBack.load() && pendingBytes.load() <= QueuedByteLimit / 2 && pendingWrites.load() <= HighWater / 2
            && heldBack.exchange(false))
            emit roomAgain();
    }

    QMutexLocker locker(&queueMutex);
    while (!queue.empty()) {
        WriteRequest req = std::move(queue.front());
        queue.pop_front();
        pendingWrites -= 1;
        if (!req.checkpoint)
            perform(req, false);
        pendingBytes -= req.data.size();
    }
    checkpointQueued = false;
    queueCondition.wakeAll();
}

bool DiskWriter::checkpointDue() const
{
    const qint64 last = lastCheckpointQueuedMs.load();
    return last < 0 || steadyMs() - last >= checkpointInterval(lastCheckpointCostMs.load());
}

qint64 DiskWriter::checkpointInterval(qint64 lastCostMs)
{
    return qBound(MinCheckpointIntervalMs, 10 * lastCostMs, MaxCheckpointIntervalMs);
}

void DiskWriter::performCheckpoint(const PendingCheckpoint &checkpoint)
{
    if (token->value() != checkpoint.token || failed.load())
        return;
    const qint64 began = steadyMs();
    // Every write queued before this request is done. Once the file is on
    // stable storage, the marks are bytes that survive a crash or a power
    // cut, and the checkpoint claims exactly those: no roll-back.
    QFile file;
    QString error;
    if (!LinkSafeFile::open(file, checkpoint.tempPath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &error)) {
        qWarning() << "Checkpoint skipped: the temporary file cannot be opened -" << error;
        return;
    }
    if (!syncFileToDisk(file)) {
        reportFailure(tr("could not flush the temporary file to disk"));
        return;
    }
    file.close();

    const QList<ChunkInfo> claimed = claimOnDisk(checkpoint.chunks);
    QJsonObject meta = checkpoint.meta;
    QJsonArray chunks = meta.value(QStringLiteral("chunks")).toArray();
    for (int i = 0; i < chunks.size() && i < claimed.size(); ++i) {
        QJsonObject c = chunks.at(i).toObject();
        c.insert(QStringLiteral("downloadedBytes"), claimed.at(i).downloadedBytes);
        c.insert(QStringLiteral("completed"), claimed.at(i).completed);
        chunks.replace(i, c);
    }
    meta.insert(QStringLiteral("chunks"), chunks);
    meta.insert(QStringLiteral("clean"), true);
    // A pause or a new start may have overtaken this checkpoint while it
    // synced; it lands only if it has not.
    const std::shared_ptr<CheckpointToken> current = token;
    const qint64 taken = checkpoint.token;
    const auto gate = [current, taken](const std::function<bool()> &rename) { return current->commitIf(taken, rename); };
    if (!AtomicFileWriter::write(checkpoint.metaPath, QJsonDocument(meta).toJson(QJsonDocument::Compact), &error, true,
                                 gate)
        && current->value() == taken)
        qWarning() << "Checkpoint not saved; the previous one stands -" << error;
    lastCheckpointCostMs = steadyMs() - began;
}
