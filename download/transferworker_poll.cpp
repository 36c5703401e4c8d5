#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>

namespace {
constexpr int HighWater = 1000;
// Reading pauses while this much waits for the disk (TCP then slows the
// sender); 1000 blocks alone would allow 250 MiB. The writer empties 8 MiB
// into the page cache in a few milliseconds, and the sockets' kernel buffers,
// not this queue, absorb a disk that stalls.
constexpr qint64 QueuedByteLimit = 8388608;
}

void TransferWorker::onPollTimer()
{
    if (!task || paused || cancelled || pendingWrites.load() >= HighWater
        || pendingWriteBytes.load() >= QueuedByteLimit)
        return;

    QList<QNetworkReply *> snapshot;
    {
        QMutexLocker locker(&replyLock);
        snapshot = activeReplies;
    }
    const int count = snapshot.size();
    if (count == 0)
        return;

    BandwidthLimiter *limiter = BandwidthLimiter::instance();
    const bool limited = limiter->isLimited();
    // Under a shared budget whoever reads first wins; rotating the order
    // spreads it over every connection.
    const int first = limited ? (pollRotation++ % count) : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    for (int k = 0; k < count; ++k) {
        if (!task || !running)
            break;
        QNetworkReply *reply = snapshot.at((first + k) % count);
        const auto it = replyChunks.constFind(reply);
        if (it == replyChunks.constEnd())
            continue;
        const int index = it.value();
        if (index < 0 || index >= task->chunks.size())
            continue;
        ChunkInfo &chunk = task->chunks[index];

        if (checkStale(reply, chunk, now))
            continue;

        const FirstResponse first = checkFirstResponse(reply, chunk);
        if (first == FirstResponse::Stop)
            break;
        if (first != FirstResponse::Ready)
            continue;
        if (finishDrainedReply(reply, chunk))
            continue;

        const qint64 avail = reply->bytesAvailable();
        if (avail <= 0)
            continue;
        const qint64 remaining = chunk.remaining();
        if (remaining <= 0) {
            discardAvailable(reply);
            continue;
        }
        qint64 want = qMin(avail, remaining);
        if (limited) {
            const qint64 granted = limiter->acquire(want);
            // Data waiting for the budget is a live connection, not a stall.
            if (granted < want)
                chunk.lastDataTime = now;
            want = granted;
            if (want <= 0)
                continue;
        }
        readIntoChunk(reply, chunk, want);
    }
    flushPendingWrite();
}
