/*
 * Moves received bytes to disk without blocking the network side on each write. readIntoChunk
 * gathers the bytes of one chunk at a time in a pending block, flushPendingWrite queues it, and
 * the writer thread seeks, writes and advances that chunk's mark. Checkpoints claim bytes up to
 * those marks rather than up to what was received. Call flushPendingWrite before waiting for a
 * drain or stopping the writer, as neither looks at the pending block.
 */
#include "download/downloadengine.h"

#include "download/downloadtask.h"

#include <QDebug>
#include <QFile>
#include <QNetworkReply>

#include <chrono>

namespace {
// With full blocks the byte ceiling is reached first: it equals 384 blocks of 262144 bytes, so
// this count matters when many small blocks are queued.
constexpr int HighWater = 1000;
constexpr qint64 BlockSize = 262144;
// A producer waits beyond this many queued bytes whatever the request count;
// the poll tick already stops reading at a lower mark.
constexpr qint64 HardByteCeiling = 100663296;
// Blocks kept for reuse; beyond this a written block is freed.
constexpr size_t MaxFreeBlocks = 32;
}

QByteArray DownloadEngine::takeBlock()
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
    // Capacity set by reserve survives the resize(0) in recycleBlock, which is what makes a
    // returned block worth keeping.
    b.reserve(BlockSize);
    return b;
}

void DownloadEngine::recycleBlock(QByteArray &&block)
{
    // A block still shared with another QByteArray would be copied on its next change, so it is
    // let go instead of pooled.
    if (block.capacity() < BlockSize || block.isDetached() == false)
        return;
    block.resize(0);
    QMutexLocker locker(&blockLock);
    if (freeBlocks.size() < MaxFreeBlocks)
        freeBlocks.push_back(std::move(block));
}

void DownloadEngine::enqueueWrite(QFile *file, qint64 offset, QByteArray data, int chunkIndex)
{
    auto full = [this]() {
        return pendingWrites.load() > HighWater - 1 || pendingWriteBytes.load() > HardByteCeiling;
    };
    // Holds the producer back until the writer catches up. The wait is timed, so a missed wake-up
    // costs about 5 ms.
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
    // Counted under the mutex together with the push, so the writer cannot take the request and
    // subtract it before it was added.
    pendingWriteBytes += req.data.size();
    writeQueue.push_back(std::move(req));
    pendingWrites += 1;
    writeCondition.wakeOne();
}

void DownloadEngine::flushPendingWrite()
{
    if (pendingBuffer.isEmpty() || !pendingFile)
        return;
    QFile *file = pendingFile;
    const qint64 offset = pendingOffset;
    const int index = pendingChunkIndex;
    QByteArray data = std::move(pendingBuffer);
    pendingBuffer = QByteArray();
    // Clearing the file makes the next readIntoChunk see a mismatch and take a new offset from
    // resumePosition, which already includes the bytes flushed here.
    pendingFile = nullptr;
    pendingChunkIndex = -1;
    enqueueWrite(file, offset, std::move(data), index);
}

void DownloadEngine::setWrittenOffset(int chunkIndex, qint64 offset)
{
    QMutexLocker locker(&writtenLock);
    writtenOffsets.insert(chunkIndex, offset);
}

void DownloadEngine::recordFailedWrite(int chunkIndex, qint64 offset)
{
    if (chunkIndex < 0)
        return;
    QMutexLocker locker(&writtenLock);
    const auto it = failedWriteOffsets.constFind(chunkIndex);
    // The lowest failed offset wins: after failures at 786432 and 524288 the chunk is trusted up
    // to 524288.
    if (it == failedWriteOffsets.constEnd() || offset < it.value())
        failedWriteOffsets.insert(chunkIndex, offset);
}

void DownloadEngine::resetWrittenOffsets()
{
    QMutexLocker locker(&writtenLock);
    writtenOffsets.clear();
    failedWriteOffsets.clear();
    if (!task)
        return;
    // Marks start at the resume position; without an entry a checkpoint would fall back to
    // startByte and disown the bytes of an earlier run.
    for (const ChunkInfo &c : qAsConst(task->chunks))
        writtenOffsets.insert(c.index, c.resumePosition());
}

void DownloadEngine::writeThreadLoop()
{
    // With check off, as in the final drain, a failure is neither logged nor flagged as a disk
    // error, but its offset is still recorded so the checkpoint stays honest.
    auto perform = [this](WriteRequest &req, bool check) {
        if (!req.file)
            return;
        const int delay = writeDelayMs.load();
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (!req.file->seek(req.offset)) {
            if (check) {
                qWarning() << "Write thread: seek failed offset=" << req.offset;
                diskWriteError = true;
            }
            recordFailedWrite(req.chunkIndex, req.offset);
            return;
        }
        const qint64 written = req.file->write(req.data);
        // A short write counts as a failure of the whole block, and the mark stays where it was.
        if (written != req.data.size()) {
            if (check) {
                qWarning() << "Write thread: write failed, wrote" << written << "of" << req.data.size() << "bytes";
                diskWriteError = true;
            }
            recordFailedWrite(req.chunkIndex, req.offset);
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

        // Runs outside the mutex so that a slow disk does not stop producers from queueing.
        perform(req, true);
        // Subtracted before recycling, which moves the data away and empties it.
        pendingWriteBytes -= req.data.size();
        recycleBlock(std::move(req.data));
        // Decremented and announced under the mutex, so a drain waiting on
        // the condition cannot miss the last wake-up.
        writeMutex.lock();
        pendingWrites -= 1;
        writeCondition.wakeAll();
        writeMutex.unlock();
    }

    // Requests left at shutdown are still written. perform takes writtenLock while this mutex is
    // held, so code needing both must lock in the same order.
    QMutexLocker locker(&writeMutex);
    while (!writeQueue.empty()) {
        WriteRequest req = std::move(writeQueue.front());
        writeQueue.pop_front();
        pendingWrites -= 1;
        perform(req, false);
        pendingWriteBytes -= req.data.size();
    }
    writeCondition.wakeAll();
}

void DownloadEngine::startWriterThread()
{
    if (writeThreadRunning.load())
        return;
    // Set before the thread exists, because the loop tests it at once and would leave if it were
    // still false.
    writeThreadRunning = true;
    // Assigning to a std::thread that is still joinable terminates the program.
    if (writeThread.joinable())
        writeThread.join();
    writeThread = std::thread([this]() { writeThreadLoop(); });
}

void DownloadEngine::stopWriterThread()
{
    writeThreadRunning = false;
    {
        QMutexLocker locker(&writeMutex);
        writeCondition.wakeAll();
    }
    // Returns after the loop has worked through the remaining queue, so no queued request still
    // uses a file handle.
    if (writeThread.joinable())
        writeThread.join();
}

void DownloadEngine::waitForWriterDrain()
{
    while (pendingWrites.load() > 0) {
        QMutexLocker locker(&writeMutex);
        if (pendingWrites.load() > 0)
            writeCondition.wait(&writeMutex, 50);
    }
}

void DownloadEngine::discardAvailable(QNetworkReply *reply)
{
    qint64 avail = reply->bytesAvailable();
    while (avail > 0) {
        const qint64 skipped = reply->skip(avail);
        // Stops when skip makes no progress, which would otherwise spin here. Skipped bytes are
        // not counted, so they are requested again from the resume position.
        if (skipped <= 0)
            break;
        avail = reply->bytesAvailable();
    }
}

qint64 DownloadEngine::readIntoChunk(QNetworkReply *reply, ChunkInfo &chunk, qint64 maxBytes)
{
    qint64 total = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (total < maxBytes) {
        qint64 got = 0;
        if (chunk.file) {
            if (chunk.index != pendingChunkIndex || chunk.file != pendingFile) {
                // The old chunk's block goes out before the pending fields are pointed at the new
                // chunk; otherwise its bytes would land at the wrong offset.
                flushPendingWrite();
                pendingChunkIndex = chunk.index;
                pendingFile = chunk.file;
                pendingOffset = chunk.resumePosition();
            }
            if (pendingBuffer.isEmpty() && pendingBuffer.capacity() < BlockSize)
                pendingBuffer = takeBlock();
            const qint64 old = pendingBuffer.size();
            // Never reads past the block: with 200000 bytes already in it, at most 62144 more are
            // taken.
            const qint64 n = qMin(maxBytes - total, BlockSize - old);
            pendingBuffer.resize(old + n);
            got = reply->read(pendingBuffer.data() + old, n);
            // Trims the unused tail; read returns -1 on error, which must not shorten the bytes
            // already held.
            pendingBuffer.resize(old + qMax<qint64>(got, 0));
        } else {
            got = reply->skip(maxBytes - total);
        }
        if (got <= 0)
            break;
        chunk.lastDataTime = now;
        // Any delivered data clears the count, so the retry limit applies to attempts in a row
        // that bring nothing.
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

QList<ChunkInfo> DownloadEngine::checkpointChunks() const
{
    QList<ChunkInfo> list = task->chunks;
    QMutexLocker locker(&writtenLock);
    for (ChunkInfo &c : list) {
        // Bytes of a chunk reach the file in order, so everything below the
        // writer's mark is on disk; anything counted above it is not claimed.
        qint64 mark = writtenOffsets.value(c.index, c.startByte);
        // A failed write leaves a hole that later writes do not fill.
        mark = qMin(mark, failedWriteOffsets.value(c.index, mark));
        // With startByte 1000, a mark of 1400 and a failed write at 1200, the mark drops to 1200
        // and 200 bytes are claimed, even if 600 were received.
        const qint64 onDisk = qBound<qint64>(0, mark - c.startByte, c.length());
        if (c.downloadedBytes > onDisk) {
            c.downloadedBytes = onDisk;
            if (onDisk < c.length())
                c.completed = false;
        }
    }
    return list;
}

bool DownloadEngine::saveCheckpoint()
{
    if (!task)
        return false;
    dropPendingCleanCheckpoint();
    // Works while writes are still queued, because checkpointChunks lowers the counts to what the
    // writer has reached.
    return task->saveMeta(task->activeMetaFilePath(), checkpointChunks());
}
