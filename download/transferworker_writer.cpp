/*
 * Carries received bytes from the network replies to the disk writer's queue and counts them as
 * they arrive. They come in two ways: a sink fills one block per range, while polled reads share a
 * single buffer that belongs to one range at a time. Both add to the chunk and task totals on
 * buffering, before the writer has the bytes, so those totals can run ahead of the queue. Code
 * that drops a connection or takes a checkpoint therefore flushes the buffers first.
 */
#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>

void TransferWorker::flushPendingWrite()
{
    flushReadBlock();
    for (auto it = sinkBlocks.begin(); it != sinkBlocks.end(); ++it) {
        if (it->data.isEmpty())
            continue;
        diskWriter.enqueueWrite(it.key(), it->offset, std::move(it->data));
        // A moved-from QByteArray has no promised content; the explicit empty one keeps the
        // isEmpty() tests true to their meaning.
        it->data = QByteArray();
    }
}

void TransferWorker::flushSinkBlock(int rangeIndex)
{
    auto it = sinkBlocks.find(rangeIndex);
    if (it == sinkBlocks.end() || it->data.isEmpty())
        return;
    diskWriter.enqueueWrite(rangeIndex, it->offset, std::move(it->data));
    it->data = QByteArray();
}

void TransferWorker::attachSink(ChunkConnection &connection)
{
    if (connection.hasSink() || BandwidthLimiter::instance()->isLimited())
        return;
    const int index = connection.rangeIndex();
    if (!task || index < 0 || index >= task->chunks.size() || !diskWriter.hasRange(index))
        return;
    // What the poll tick already holds of this range is written first, so
    // the range's bytes reach the writer in order.
    if (pendingChunkIndex == index)
        flushReadBlock();
    ChunkConnection *c = &connection;
    // The range index is asked for at each call, not fixed here. The lambda holds a bare pointer,
    // so the sink must not outlive its connection.
    connection.setSink([this, c](const char *data, qint64 size) { return takeIntoRange(c->rangeIndex(), data, size); });
}

qint64 TransferWorker::takeIntoRange(int rangeIndex, const char *data, qint64 size)
{
    if (!task || paused || cancelled || rangeIndex < 0 || rangeIndex >= task->chunks.size())
        return 0;
    // A full queue holds the transfer: TCP then slows the sender.
    if (diskWriter.backlogged())
        return -1;
    ChunkInfo &chunk = task->chunks[rangeIndex];
    // Bytes past the range's end are left out: with 100 remaining and 150 offered, 100 are taken
    // and returned.
    const qint64 take = qMin(size, chunk.remaining());
    if (take <= 0)
        return 0;
    SinkBlock &block = sinkBlocks[rangeIndex];
    const qint64 blockBytes = sinkBlockBytes();
    qint64 done = 0;
    while (done < take) {
        if (block.data.isEmpty()) {
            if (block.data.capacity() < DiskWriter::BlockSize)
                block.data = diskWriter.takeBlock();
            // downloadedBytes moves only after the loop, so resumePosition() still marks where
            // this call began. If that is 1000 and the first block fills after 300 bytes, the next
            // block starts at 1300.
            block.offset = chunk.resumePosition() + done;
        }
        const qint64 n = qMin(take - done, blockBytes - qint64(block.data.size()));
        block.data.append(data + done, qsizetype(n));
        done += n;
        if (block.data.size() >= blockBytes) {
            diskWriter.enqueueWrite(rangeIndex, block.offset, std::move(block.data));
            block.data = QByteArray();
        }
    }
    chunk.downloadedBytes += take;
    task->downloadedBytes += take;
    speedMeter.addBytes(take);
    return take;
}

void TransferWorker::flushReadBlock()
{
    if (pendingBuffer.isEmpty() || pendingChunkIndex < 0)
        return;
    const qint64 offset = pendingOffset;
    const int index = pendingChunkIndex;
    QByteArray data = std::move(pendingBuffer);
    pendingBuffer = QByteArray();
    // Without an owner, the next polled read takes its offset afresh from resumePosition(), even
    // for the same range.
    pendingChunkIndex = -1;
    diskWriter.enqueueWrite(index, offset, std::move(data));
}

void TransferWorker::discardAvailable(QNetworkReply *reply)
{
    qint64 avail = reply->bytesAvailable();
    while (avail > 0) {
        const qint64 skipped = reply->skip(avail);
        // No progress ends the loop; otherwise a reply that still reports bytes would spin here
        // for good.
        if (skipped <= 0)
            break;
        avail = reply->bytesAvailable();
    }
}

qint64 TransferWorker::readIntoChunk(ChunkConnection &connection, ChunkInfo &chunk, qint64 maxBytes)
{
    qint64 total = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool hasHandle = diskWriter.hasRange(chunk.index);
    while (total < maxBytes) {
        qint64 got = 0;
        if (hasHandle) {
            if (chunk.index != pendingChunkIndex) {
                flushReadBlock();
                // Bytes the sink gathered for this range lie before those about to be read, so
                // they are queued first.
                flushSinkBlock(chunk.index);
                pendingChunkIndex = chunk.index;
                pendingOffset = chunk.resumePosition();
            }
            if (pendingBuffer.isEmpty() && pendingBuffer.capacity() < DiskWriter::BlockSize)
                pendingBuffer = diskWriter.takeBlock();
            const qint64 old = pendingBuffer.size();
            const qint64 n = qMin(maxBytes - total, DiskWriter::BlockSize - old);
            // Room for n bytes is made, then cut to what arrived: 1000 held, 4000 asked and 1500
            // read leave 2500. An error leaves the old 1000.
            pendingBuffer.resize(old + n);
            got = connection.read(pendingBuffer.data() + old, n, now);
            pendingBuffer.resize(old + qMax<qint64>(got, 0));
        } else {
            got = connection.skip(maxBytes - total, now);
        }
        if (got <= 0)
            break;
        chunk.downloadedBytes += got;
        speedMeter.addBytes(got);
        task->downloadedBytes += got;
        total += got;
        if (pendingBuffer.size() >= DiskWriter::BlockSize)
            flushReadBlock();
    }
    return total;
}

void TransferWorker::onWriteFailure()
{
    if (!task || !running || !diskWriter.hasFailed())
        return;
    const QString reason = diskWriter.failureReason();
    qWarning() << "Download stopped: could not write to the temporary file -" << reason;
    // The meta file keeps the last checkpoint, which claims only bytes that
    // were on disk, so once space is freed a rerun continues from there.
    failDownload(tr("Disk write failed: %1").arg(reason));
}

void TransferWorker::enqueueCheckpoint()
{
    if (!task || task->chunks.isEmpty() || tempFilePath.isEmpty())
        return;
    // One at a time: a slow sync must not gather a queue of them.
    if (diskWriter.checkpointPending())
        return;
    // The snapshot below counts buffered bytes too, so their writes must stand in the queue ahead
    // of the checkpoint that claims them.
    flushPendingWrite();
    PendingCheckpoint checkpoint;
    checkpoint.tempPath = tempFilePath;
    checkpoint.metaPath = task->activeMetaFilePath();
    checkpoint.chunks = task->chunks;
    checkpoint.meta = task->metaJson(checkpoint.chunks);
    diskWriter.queueCheckpoint(std::move(checkpoint));
}
