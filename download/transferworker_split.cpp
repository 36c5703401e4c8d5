#include "download/transferworker.h"

#include "download/chunkconnection.h"
#include "download/chunktable.h"
#include "download/downloadtask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <limits>
#include <vector>

namespace {
constexpr int MaxStaleDelayMs = 10000;
}

bool TransferWorker::checkStale(ChunkConnection &connection, ChunkInfo &chunk, qint64 now)
{
    const ChunkConnection::Stale verdict = connection.checkStale(now, qint64(timeoutSeconds) * 1000);
    if (!verdict.stale)
        return false;

    const int index = chunk.index;
    qWarning() << "Chunk" << index << "stale for" << verdict.idleMs / 1000 << "s, aborting and retrying";
    const int r = connection.retries() + 1;
    dropConnection(&connection);
    chunk.completed = false;

    if (r <= maxRetries) {
        const int delay = qMin(r * 1000, MaxStaleDelayMs);
        qDebug() << "Chunk" << index << "retrying due to stale connection, retry" << r << "after" << delay << "ms";
        scheduleChunkRetry(index, delay, r,
                           QCoreApplication::translate("RetryState", "no data for %1 s").arg(verdict.idleMs / 1000));
    } else {
        failedChunks += 1;
        failDownload(tr("Chunk %1 timed out: no data for %2 seconds").arg(index).arg(timeoutSeconds));
    }
    return true;
}

// Takes the request of one chunk out of the live ones; the caller keeps
// what it needs of it and retires it.
ChunkConnection *TransferWorker::takeConnection(int chunkIndex)
{
    ChunkConnection *found = connectionFor(chunkIndex);
    if (found)
        connections.removeOne(found);
    return found;
}

void TransferWorker::trySplitChunk()
{
    if (!task)
        return;

    const int limit = ChunkTable::connectionLimit(task->connectionCount, settings.maxConnections);

    if (!ChunkTable::mayUseFreeConnection(task->supportsRange, paused || cancelled, liveRangeCount(), limit))
        return;

    // Past the split ceiling, or with every remainder below its minimum, the
    // free slot may still rescue a range stuck on a slow connection.
    const ChunkTable::Split split = ChunkTable::chooseSplit(task->chunks, limit);
    if (split.position < 0) {
        if (!task->chunks.isEmpty())
            tryHandover();
        return;
    }
    const int victimIndex = split.position;

    ChunkInfo *victim = &task->chunks[victimIndex];
    // The victim's request asked for the old end: it is cut off and the
    // range asked for again up to the cut.
    int victimRetries = 0;
    ChunkConnection *found = takeConnection(victim->index);
    const bool wasActive = found != nullptr;
    if (found) {
        victimRetries = found->retries();
        flushPendingWrite();
        discardAvailable(found->reply());
        retireConnection(found);
    }

    // The temporary file was made at full size before any range ran; one
    // missing now was removed behind our back, and a fresh empty file in its
    // place would hide that the bytes before the cut are gone.
    // applySplit numbers the new range after the last one; its handle is
    // opened first, so a failure leaves the ranges as they were.
    ChunkInfo fresh;
    fresh.index = task->chunks.size();
    if (!openChunkHandle(fresh, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, nullptr)) {
        if (wasActive)
            startChunk(*victim, victimRetries);
        return;
    }
    const qint64 oldEnd = victim->endByte;
    const int n = ChunkTable::applySplit(task->chunks, split);
    // applySplit appended: the list's storage may have moved
    victim = &task->chunks[victimIndex];
    qDebug() << "Chunk split: chunk" << victim->index << (wasActive ? "(active)" : "(inactive)") << "split at"
             << split.cut << "orig now" << victim->startByte << "-" << victim->endByte << "new chunk" << n
             << split.cut << "-" << oldEnd;
    diskWriter.setWrittenOffset(n, split.cut);
    if (wasActive)
        startChunk(*victim, victimRetries);
    startChunk(task->chunks[n]);
}

void TransferWorker::sampleChunkRates(qint64 nowMs)
{
    if (!task)
        return;
    if (rateGeneration != startGeneration) {
        chunkRates.clear();
        chunkHandovers.clear();
        rateGeneration = startGeneration;
    }
    // When each chunk's request went out: a window that starts over begins
    // there, with the count the request started from, so a connection is
    // judged on everything since it was asked for (its first burst and its
    // silence after it) rather than from the first tick that saw it.
    for (const ChunkConnection *connection : qAsConst(connections)) {
        const int index = connection->rangeIndex();
        if (index < 0 || index >= task->chunks.size() || task->chunks.at(index).completed)
            continue;
        const ChunkInfo &c = task->chunks.at(index);
        const qint64 requestStart = connection->requestStart();
        RateWindow &w = chunkRates[c.index];
        if (!w.belongsTo(requestStart)) {
            w.restart(requestStart);
            const qint64 sent = connection->sentAt();
            if (sent > 0 && sent < nowMs)
                w.sample(sent, requestStart, requestStart - c.startByte);
        }
        w.sample(nowMs, requestStart, c.downloadedBytes);
    }
}

bool TransferWorker::tryHandover()
{
    if (!task || !task->supportsRange || paused || cancelled || !running)
        return false;
    // Speeds are only known once the progress tick has sampled this attempt.
    if (rateGeneration != startGeneration || chunkRates.isEmpty())
        return false;

    if (liveRangeCount() == 0)
        return false;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<ChunkTable::Rate> rates;
    rates.reserve(task->chunks.size());
    for (int i = 0; i < task->chunks.size(); ++i) {
        const ChunkInfo &c = task->chunks.at(i);
        const auto it = chunkRates.constFind(c.index);
        if (it == chunkRates.constEnd())
            continue;
        ChunkTable::Rate r;
        r.position = i;
        r.live = !c.completed && connectionFor(c.index);
        r.bytesPerSecond = it->rate();
        r.spanMs = it->spanMs();
        r.sinceSampleMs = now - it->lastSampleMs();
        r.handovers = chunkHandovers.value(c.index);
        r.remaining = c.remaining();
        rates.push_back(r);
    }
    // The attempt's own average: the measure for a range left slow on its
    // own once the others have finished unmeasured.
    const qint64 elapsedMs = now - transferStartedMs;
    const qint64 average =
        elapsedMs > 0 ? (task->downloadedBytes - transferBaselineBytes) * 1000 / elapsedMs : 0;
    const std::vector<ChunkTable::Handover> victims = ChunkTable::chooseHandovers(rates, average);

    bool moved = false;
    for (const ChunkTable::Handover &v : victims) {
        if (!task || !running || paused || cancelled)
            break;
        ChunkInfo &victim = task->chunks[v.position];
        ChunkConnection *found = takeConnection(victim.index);
        if (!found)
            continue;
        const int retries = found->retries();
        // Bytes already counted reach the writer before the range is asked
        // for again from its resume position.
        flushPendingWrite();
        discardAvailable(found->reply());
        retireConnection(found);

        const int count = chunkHandovers.value(victim.index) + 1;
        chunkHandovers.insert(victim.index, count);
        qDebug() << "Chunk handover: chunk" << victim.index << "at" << v.bytesPerSecond << "B/s, median"
                 << v.medianBytesPerSecond << "B/s, about"
                 << (v.etaMs == std::numeric_limits<qint64>::max() ? -1 : v.etaMs / 1000)
                 << "s left; remainder" << victim.resumePosition() << "-" << victim.endByte
                 << "goes to a new connection, handover" << count << "of" << ChunkTable::MaxHandoversPerChunk;
        startChunk(victim, retries);
        // The next sample starts the window over at the new request.
        chunkRates[victim.index].restart(-1);
        moved = true;
    }
    return moved;
}
