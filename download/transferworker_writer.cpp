#include "download/transferworker.h"

#include "download/downloadtask.h"
#include "platform/atomicfilewriter.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <chrono>

namespace {
constexpr int HighWater = 1000;
constexpr qint64 BlockSize = 262144;
// A producer waits beyond this many queued bytes whatever the request count;
// the poll tick already stops reading at a lower mark.
constexpr qint64 HardByteCeiling = 33554432;
// Blocks kept for reuse; beyond this a written block is freed.
constexpr size_t MaxFreeBlocks = 16;
}

// A checkpoint on its way through the write queue. The window's thread fills
// it in (it alone may read the task); the writer completes it.
struct PendingCheckpoint
{
    QString tempPath;
    QString metaPath;
    // The meta file as the task would write it for `chunks`, counts still to
    // be cut down to what is on disk.
    QJsonObject meta;
    QList<ChunkInfo> chunks;
    // A pause, cancel or new start in the meantime drops it.
    qint64 token = 0;
};

QByteArray TransferWorker::takeBlock()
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

void TransferWorker::recycleBlock(QByteArray &&block)
{
    if (block.capacity() < BlockSize || block.isDetached() == false)
        return;
    block.resize(0);
    QMutexLocker locker(&blockLock);
    if (freeBlocks.size() < MaxFreeBlocks)
        freeBlocks.push_back(std::move(block));
}

void TransferWorker::enqueueWrite(QFile *file, qint64 offset, QByteArray data, int chunkIndex)
{
    auto full = [this]() {
        return pendingWrites.load() > HighWater - 1 || pendingWriteBytes.load() > HardByteCeiling;
    };
    while (full()) {
        QMutexLocker locker(&writeMutex);
        if (full())
            writeCondition.wait(&writeMutex, 5);
    }
    QMutexLocker locker(&writeMutex);
    WriteRequest req;
    req.file = file;
    req.offset = offset;
    req.data = std::move(data);
    req.chunkIndex = chunkIndex;
    pendingWriteBytes += req.data.size();
    writeQueue.push_back(std::move(req));
    pendingWrites += 1;
    writeCondition.wakeOne();
}

void TransferWorker::flushPendingWrite()
{
    if (pendingBuffer.isEmpty() || !pendingFile)
        return;
    QFile *file = pendingFile;
    const qint64 offset = pendingOffset;
    const int index = pendingChunkIndex;
    QByteArray data = std::move(pendingBuffer);
    pendingBuffer = QByteArray();
    pendingFile = nullptr;
    pendingChunkIndex = -1;
    enqueueWrite(file, offset, std::move(data), index);
}

void TransferWorker::setWrittenOffset(int chunkIndex, qint64 offset)
{
    QMutexLocker locker(&writtenLock);
    writtenOffsets.insert(chunkIndex, offset);
}

void TransferWorker::recordFailedWrite(int chunkIndex, qint64 offset)
{
    if (chunkIndex < 0)
        return;
    QMutexLocker locker(&writtenLock);
    const auto it = failedWriteOffsets.constFind(chunkIndex);
    if (it == failedWriteOffsets.constEnd() || offset < it.value())
        failedWriteOffsets.insert(chunkIndex, offset);
}

void TransferWorker::resetWrittenOffsets()
{
    QMutexLocker locker(&writtenLock);
    writtenOffsets.clear();
    failedWriteOffsets.clear();
    writeFailureReason.clear();
    if (!task)
        return;
    for (const ChunkInfo &c : qAsConst(task->chunks))
        writtenOffsets.insert(c.index, c.resumePosition());
}

void TransferWorker::writeThreadLoop()
{
    auto perform = [this](WriteRequest &req, bool check) {
        if (!req.file)
            return;
        // After the first failure nothing more is written: the download is
        // being stopped, and bytes past a hole could never be claimed anyway.
        if (diskWriteError.load()) {
            recordFailedWrite(req.chunkIndex, req.offset);
            return;
        }
        const int delay = writeDelayMs.load();
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (!req.file->seek(req.offset)) {
            recordFailedWrite(req.chunkIndex, req.offset);
            if (check) {
                qWarning() << "Write thread: seek failed offset=" << req.offset;
                reportWriteFailure(req.file->errorString());
            }
            return;
        }
        // A short write is not yet a failure: the rest is written again, and
        // on a full disk that second write is the one that says why.
        qint64 written = 0;
        while (written < req.data.size()) {
            const qint64 n = req.file->write(req.data.constData() + written, req.data.size() - written);
            if (n <= 0)
                break;
            written += n;
        }
        if (written != req.data.size()) {
            recordFailedWrite(req.chunkIndex, req.offset);
            if (check) {
                qWarning() << "Write thread: write failed, wrote" << written << "of" << req.data.size() << "bytes";
                reportWriteFailure(req.file->errorString());
            }
            return;
        }
        if (req.chunkIndex >= 0)
            setWrittenOffset(req.chunkIndex, req.offset + written);
    };

    while (writeThreadRunning.load()) {
        writeMutex.lock();
        if (writeQueue.empty()) {
            writeCondition.wait(&writeMutex, 100);
            writeMutex.unlock();
            continue;
        }
        WriteRequest req = std::move(writeQueue.front());
        writeQueue.pop_front();
        writeCondition.wakeOne();
        writeMutex.unlock();

        if (req.checkpoint) {
            if (!drainWaiting.load())
                performCheckpoint(*req.checkpoint);
            checkpointQueued = false;
        } else {
            perform(req, true);
        }
        pendingWriteBytes -= req.data.size();
        recycleBlock(std::move(req.data));
        // Decremented and announced under the mutex, so a drain waiting on
        // the condition cannot miss the last wake-up.
        writeMutex.lock();
        pendingWrites -= 1;
        writeCondition.wakeAll();
        writeMutex.unlock();
    }

    QMutexLocker locker(&writeMutex);
    while (!writeQueue.empty()) {
        WriteRequest req = std::move(writeQueue.front());
        writeQueue.pop_front();
        pendingWrites -= 1;
        // A stop is no time for a disk sync; the last checkpoint stands.
        if (!req.checkpoint)
            perform(req, false);
        pendingWriteBytes -= req.data.size();
    }
    checkpointQueued = false;
    writeCondition.wakeAll();
}

void TransferWorker::startWriterThread()
{
    if (writeThreadRunning.load())
        return;
    writeThreadRunning = true;
    if (writeThread.joinable())
        writeThread.join();
    writeThread = std::thread([this]() { writeThreadLoop(); });
}

void TransferWorker::stopWriterThread()
{
    writeThreadRunning = false;
    {
        QMutexLocker locker(&writeMutex);
        writeCondition.wakeAll();
    }
    if (writeThread.joinable())
        writeThread.join();
}

void TransferWorker::waitForWriterDrain()
{
    // Every caller writes or needs no checkpoint of its own once the data is
    // down (a pause writes its own off this thread, completion syncs on the
    // pool); only a sync already running is waited out.
    drainWaiting = true;
    while (pendingWrites.load() > 0) {
        QMutexLocker locker(&writeMutex);
        if (pendingWrites.load() > 0)
            writeCondition.wait(&writeMutex, 50);
    }
    drainWaiting = false;
}

void TransferWorker::discardAvailable(QNetworkReply *reply)
{
    qint64 avail = reply->bytesAvailable();
    while (avail > 0) {
        const qint64 skipped = reply->skip(avail);
        if (skipped <= 0)
            break;
        avail = reply->bytesAvailable();
    }
}

qint64 TransferWorker::readIntoChunk(QNetworkReply *reply, ChunkInfo &chunk, qint64 maxBytes)
{
    qint64 total = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (total < maxBytes) {
        qint64 got = 0;
        if (chunk.file) {
            if (chunk.index != pendingChunkIndex || chunk.file != pendingFile) {
                flushPendingWrite();
                pendingChunkIndex = chunk.index;
                pendingFile = chunk.file;
                pendingOffset = chunk.resumePosition();
            }
            if (pendingBuffer.isEmpty() && pendingBuffer.capacity() < BlockSize)
                pendingBuffer = takeBlock();
            const qint64 old = pendingBuffer.size();
            const qint64 n = qMin(maxBytes - total, BlockSize - old);
            pendingBuffer.resize(old + n);
            got = reply->read(pendingBuffer.data() + old, n);
            pendingBuffer.resize(old + qMax<qint64>(got, 0));
        } else {
            got = reply->skip(maxBytes - total);
        }
        if (got <= 0)
            break;
        chunk.lastDataTime = now;
        chunk.retryCount = 0;
        chunk.downloadedBytes += got;
        speedMeter.addBytes(got);
        task->downloadedBytes += got;
        total += got;
        if (pendingBuffer.size() >= BlockSize)
            flushPendingWrite();
    }
    return total;
}

QList<ChunkInfo> TransferWorker::checkpointChunks() const
{
    return claimOnDisk(task->chunks);
}

QList<ChunkInfo> TransferWorker::claimOnDisk(QList<ChunkInfo> list) const
{
    QMutexLocker locker(&writtenLock);
    for (ChunkInfo &c : list) {
        // Bytes of a chunk reach the file in order, so everything below the
        // writer's mark is on disk; anything counted above it is not claimed.
        qint64 mark = writtenOffsets.value(c.index, c.startByte);
        // A failed write leaves a hole that later writes do not fill.
        mark = qMin(mark, failedWriteOffsets.value(c.index, mark));
        const qint64 onDisk = qBound<qint64>(0, mark - c.startByte, c.length());
        if (c.downloadedBytes > onDisk) {
            c.downloadedBytes = onDisk;
            if (onDisk < c.length())
                c.completed = false;
        }
    }
    return list;
}

void TransferWorker::reportWriteFailure(const QString &reason)
{
    {
        QMutexLocker locker(&writtenLock);
        if (writeFailureReason.isEmpty())
            writeFailureReason = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    }
    // Only the first failure stops the download; the window's thread does it.
    if (!diskWriteError.exchange(true))
        QMetaObject::invokeMethod(this, [this]() { onWriteFailure(); }, Qt::QueuedConnection);
}

void TransferWorker::onWriteFailure()
{
    if (!task || !running || !diskWriteError.load())
        return;
    QString reason;
    {
        QMutexLocker locker(&writtenLock);
        reason = writeFailureReason;
    }
    qWarning() << "Download stopped: could not write to the temporary file -" << reason;
    // The meta file keeps the last checkpoint, which claims only bytes that
    // were on disk, so once space is freed a rerun continues from there.
    failDownload(QStringLiteral("磁盘写入失败：%1").arg(reason));
}

void TransferWorker::enqueueCheckpoint()
{
    if (!task || task->chunks.isEmpty() || tempFilePath.isEmpty())
        return;
    // One at a time: a slow sync must not gather a queue of them.
    if (checkpointQueued.exchange(true))
        return;
    flushPendingWrite();
    auto checkpoint = std::make_shared<PendingCheckpoint>();
    checkpoint->tempPath = tempFilePath;
    checkpoint->metaPath = task->activeMetaFilePath();
    checkpoint->chunks = task->chunks;
    checkpoint->meta = task->metaJson(checkpoint->chunks);
    checkpoint->token = cleanCheckpointToken->load();
    WriteRequest req;
    req.checkpoint = std::move(checkpoint);
    QMutexLocker locker(&writeMutex);
    writeQueue.push_back(std::move(req));
    pendingWrites += 1;
    writeCondition.wakeOne();
}

void TransferWorker::performCheckpoint(const PendingCheckpoint &checkpoint)
{
    if (cleanCheckpointToken->load() != checkpoint.token || diskWriteError.load())
        return;
    // Every write queued before this request is done. Once the file is on
    // stable storage, the writer's marks are bytes that survive a crash or a
    // power cut, and the checkpoint claims exactly those: no roll-back.
    QFile file;
    QString error;
    if (!LinkSafeFile::open(file, checkpoint.tempPath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &error)) {
        qWarning() << "Checkpoint skipped: the temporary file cannot be opened -" << error;
        return;
    }
    if (!syncFileToDisk(file)) {
        reportWriteFailure(QStringLiteral("could not flush the temporary file to disk"));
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
    if (!AtomicFileWriter::write(checkpoint.metaPath, QJsonDocument(meta).toJson(QJsonDocument::Compact), &error))
        qWarning() << "Checkpoint not saved; the previous one stands -" << error;
}
