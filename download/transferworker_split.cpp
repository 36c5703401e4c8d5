#include "download/transferworker.h"

#include "download/chunktable.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>

#include <limits>
#include <vector>

namespace {
constexpr int MaxStaleDelayMs = 10000;
}

bool TransferWorker::checkStale(QNetworkReply *reply, ChunkInfo &chunk, qint64 now)
{
    // A request that has not delivered anything yet is measured from the
    // moment it went out, so a server that accepts and never answers cannot
    // hold a chunk forever.
    qint64 baseline = chunk.lastDataTime;
    if (baseline == 0)
        baseline = replySentTimes.value(reply, 0);
    if (baseline == 0)
        return false;
    const qint64 idle = now - baseline;
    if (idle <= qint64(timeoutSeconds) * 1000)
        return false;

    const int index = chunk.index;
    qWarning() << "Chunk" << index << "stale for" << idle / 1000 << "s, aborting and retrying";
    detachReply(reply, false);
    chunk.active = false;
    chunk.completed = false;

    if (chunk.retryCount < maxRetries) {
        chunk.retryCount += 1;
        const int r = chunk.retryCount;
        const int delay = qMin(r * 1000, MaxStaleDelayMs);
        qDebug() << "Chunk" << index << "retrying due to stale connection, retry" << r << "after" << delay << "ms";
        scheduleChunkRetry(index, delay);
    } else {
        failedChunks += 1;
        failDownload(QStringLiteral("Chunk %1 超时无数据: %2 秒").arg(index).arg(timeoutSeconds));
    }
    return true;
}

// Takes the request of one chunk out of the reply tables and releases its
// connection's manager; the caller detaches and aborts the reply itself,
// outside the lock.
QNetworkReply *TransferWorker::takeChunkReply(int chunkIndex)
{
    QMutexLocker locker(&replyLock);
    QNetworkReply *found = nullptr;
    for (auto it = replyChunks.cbegin(); it != replyChunks.cend(); ++it) {
        if (it.value() == chunkIndex) {
            found = it.key();
            break;
        }
    }
    if (!found)
        return nullptr;
    drainingReplies.remove(found);
    activeReplies.removeAll(found);
    replyChunks.remove(found);
    validatedReplies.remove(found);
    if (QNetworkAccessManager *manager = replyManagers.take(found)) {
        chunkManagers.removeAll(manager);
        manager->deleteLater();
    }
    return found;
}

void TransferWorker::trySplitChunk()
{
    if (!task || !task->supportsRange || paused || cancelled)
        return;

    int limit = task->connectionCount;
    if (limit <= 0)
        limit = settings.maxConnections;

    int busy = 0;
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (c.active && !c.completed)
            ++busy;
    }
    if (busy >= limit)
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
    const bool wasActive = victim->active;
    if (wasActive) {
        QNetworkReply *found = takeChunkReply(victim->index);
        if (found) {
            replySentTimes.remove(found);
            disconnect(found, &QNetworkReply::finished, this, &TransferWorker::onChunkFinished);
            disconnect(found, &QNetworkReply::errorOccurred, this, &TransferWorker::onChunkError);
            flushPendingWrite();
            discardAvailable(found);
            found->abort();
            found->deleteLater();
        }
    }

    // The temporary file was made at full size before any range ran; one
    // missing now was removed behind our back, and a fresh empty file in its
    // place would hide that the bytes before the cut are gone.
    // applySplit numbers the new range after the last one; its handle is
    // opened first, so a failure leaves the ranges as they were.
    ChunkInfo fresh;
    fresh.index = task->chunks.size();
    if (!openChunkHandle(fresh, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, nullptr)) {
        if (wasActive) {
            victim->active = false;
            startChunk(*victim);
        }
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
    if (wasActive) {
        victim->active = false;
        startChunk(*victim);
    }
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
    QHash<int, qint64> sentAt;
    {
        QMutexLocker locker(&replyLock);
        for (auto it = replyChunks.cbegin(); it != replyChunks.cend(); ++it)
            sentAt.insert(it.value(), replySentTimes.value(it.key(), 0));
    }
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (!c.active || c.completed)
            continue;
        RateWindow &w = chunkRates[c.index];
        if (!w.belongsTo(c.requestStart)) {
            w.restart(c.requestStart);
            const qint64 sent = sentAt.value(c.index, 0);
            if (sent > 0 && sent < nowMs)
                w.sample(sent, c.requestStart, c.requestStart - c.startByte);
        }
        w.sample(nowMs, c.requestStart, c.downloadedBytes);
    }
}

bool TransferWorker::tryHandover()
{
    if (!task || !task->supportsRange || paused || cancelled || !running)
        return false;
    // Speeds are only known once the progress tick has sampled this attempt.
    if (rateGeneration != startGeneration || chunkRates.isEmpty())
        return false;

    int busy = 0;
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (c.active && !c.completed)
            ++busy;
    }
    if (busy == 0)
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
        r.live = c.active && !c.completed;
        r.bytesPerSecond = it->rate();
        r.spanMs = it->spanMs();
        r.sinceSampleMs = now - it->lastSampleMs();
        r.handovers = chunkHandovers.value(c.index);
        r.remaining = c.remaining();
        rates.push_back(r);
    }
    const std::vector<ChunkTable::Handover> victims = ChunkTable::chooseHandovers(rates);

    bool moved = false;
    for (const ChunkTable::Handover &v : victims) {
        if (!task || !running || paused || cancelled)
            break;
        ChunkInfo &victim = task->chunks[v.position];
        QNetworkReply *found = takeChunkReply(victim.index);
        // A chunk marked active without a request is waiting for something
        // else (a retry timer); that path restarts it.
        if (!found)
            continue;
        replySentTimes.remove(found);
        disconnect(found, &QNetworkReply::finished, this, &TransferWorker::onChunkFinished);
        disconnect(found, &QNetworkReply::errorOccurred, this, &TransferWorker::onChunkError);
        // Bytes already counted reach the writer before the range is asked
        // for again from its resume position.
        flushPendingWrite();
        discardAvailable(found);
        found->abort();
        found->deleteLater();

        const int count = chunkHandovers.value(victim.index) + 1;
        chunkHandovers.insert(victim.index, count);
        qDebug() << "Chunk handover: chunk" << victim.index << "at" << v.bytesPerSecond << "B/s, median"
                 << v.medianBytesPerSecond << "B/s, about"
                 << (v.etaMs == std::numeric_limits<qint64>::max() ? -1 : v.etaMs / 1000)
                 << "s left; remainder" << victim.resumePosition() << "-" << victim.endByte
                 << "goes to a new connection, handover" << count << "of" << ChunkTable::MaxHandoversPerChunk;
        victim.active = false;
        startChunk(victim);
        // The next sample starts the window over at the new request.
        chunkRates[victim.index].restart(-1);
        moved = true;
    }
    return moved;
}
