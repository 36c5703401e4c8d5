#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>

void TransferWorker::onPollTimer()
{
    if (!task || paused || cancelled || diskWriter.backlogged())
        return;

    // Reading may drop, add or replace requests; the list is walked as it
    // was at the start of the tick.
    const QList<ChunkConnection *> snapshot = connections;
    const int count = snapshot.size();
    if (count == 0)
        return;

    BandwidthLimiter *limiter = BandwidthLimiter::instance();
    const bool limited = limiter->isLimited();
    // Sinks take the data only while nothing limits it: under a limit the
    // body is buffered and read here within the budget. One that the
    // writer's queue held back goes on now that there is room.
    for (ChunkConnection *c : snapshot) {
        if (!c->hasSink())
            continue;
        if (limited) {
            flushSinkBlock(c->rangeIndex());
            c->setSink(nullptr);
        } else {
            c->resume();
        }
    }
    // Under a shared budget whoever reads first wins; rotating the order
    // spreads it over every connection.
    const int first = limited ? (pollRotation++ % count) : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    for (int k = 0; k < count; ++k) {
        if (!task || !running)
            break;
        ChunkConnection *connection = snapshot.at((first + k) % count);
        if (!connections.contains(connection))
            continue;
        const int index = connection->rangeIndex();
        if (index < 0 || index >= task->chunks.size())
            continue;
        ChunkInfo &chunk = task->chunks[index];

        if (checkStale(*connection, chunk, now))
            continue;

        const FirstResponse first = checkFirstResponse(*connection, chunk);
        if (first == FirstResponse::Stop)
            break;
        if (first != FirstResponse::Ready)
            continue;
        if (finishDrainedReply(connection, chunk))
            continue;

        const qint64 avail = connection->bytesAvailable();
        if (avail <= 0)
            continue;
        const qint64 remaining = chunk.remaining();
        if (remaining <= 0) {
            discardAvailable(connection->reply());
            continue;
        }
        qint64 want = qMin(avail, remaining);
        if (limited) {
            const qint64 granted = limiter->acquire(want);
            // Data waiting for the budget is a live connection, not a stall.
            if (granted < want)
                connection->heldByBudget(now);
            want = granted;
            if (want <= 0)
                continue;
        }
        readIntoChunk(*connection, chunk, want);
    }
    flushReadBlock();
    // Often enough that little is left to hash after the last byte.
    if (hashing && now - lastHashAdvanceMs >= 50)
        advanceHashing();
}
