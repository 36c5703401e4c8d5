#include "download/transferworker.h"

#include "download/chunkconnection.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>

void TransferWorker::flushPendingWrite()
{
    if (pendingBuffer.isEmpty() || pendingChunkIndex < 0)
        return;
    const qint64 offset = pendingOffset;
    const int index = pendingChunkIndex;
    QByteArray data = std::move(pendingBuffer);
    pendingBuffer = QByteArray();
    pendingChunkIndex = -1;
    diskWriter.enqueueWrite(index, offset, std::move(data));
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

qint64 TransferWorker::readIntoChunk(ChunkConnection &connection, ChunkInfo &chunk, qint64 maxBytes)
{
    qint64 total = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool hasHandle = diskWriter.hasRange(chunk.index);
    while (total < maxBytes) {
        qint64 got = 0;
        if (hasHandle) {
            if (chunk.index != pendingChunkIndex) {
                flushPendingWrite();
                pendingChunkIndex = chunk.index;
                pendingOffset = chunk.resumePosition();
            }
            if (pendingBuffer.isEmpty() && pendingBuffer.capacity() < DiskWriter::BlockSize)
                pendingBuffer = diskWriter.takeBlock();
            const qint64 old = pendingBuffer.size();
            const qint64 n = qMin(maxBytes - total, DiskWriter::BlockSize - old);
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
            flushPendingWrite();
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
    flushPendingWrite();
    PendingCheckpoint checkpoint;
    checkpoint.tempPath = tempFilePath;
    checkpoint.metaPath = task->activeMetaFilePath();
    checkpoint.chunks = task->chunks;
    checkpoint.meta = task->metaJson(checkpoint.chunks);
    diskWriter.queueCheckpoint(std::move(checkpoint));
}
