#include "download/downloadengine.h"

#include "app/config.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <limits>
#include <vector>

namespace {
constexpr qint64 MinSplitRemainder = 4194304;
constexpr int MaxStaleDelayMs = 10000;

// Slow-connection handover. A connection is judged only on a window of at
// least this long, so a request still opening is not mistaken for a slow one.
constexpr qint64 MinJudgedSpanMs = 600;
// A speed it is compared with may be shorter: a fast connection often
// finishes its range before a longer window exists.
constexpr qint64 MinReferenceSpanMs = 300;
// The speeds a connection is compared with: those of the running connections
// and of any that delivered within this long (the fast ones often have just
// finished when a slow one is left alone).
constexpr qint64 RecentRateMs = 10000;
// Clearly slow: below a quarter of the median of the others, and not about to
// finish anyway.
constexpr int SlowFactor = 4;
constexpr qint64 MinHandoverEtaMs = 1500;
// A chunk goes to a fresh connection at most this often: a new connection
// can be slow again (on a server that throttles by client port about every
// other one is), but a range is never thrown around without end.
constexpr int MaxHandoversPerChunk = 5;
}

bool DownloadEngine::checkStale(QNetworkReply *reply, ChunkInfo &chunk, qint64 now)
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
QNetworkReply *DownloadEngine::takeChunkReply(int chunkIndex)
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

void DownloadEngine::trySplitChunk()
{
    if (!task || !task->supportsRange || paused || cancelled)
        return;

    int limit = task->connectionCount;
    if (limit <= 0)
        limit = Config::instance()->maxConnections();

    int busy = 0;
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (c.active && !c.completed)
            ++busy;
    }
    if (busy >= limit)
        return;

    const int n = task->chunks.size();
    if (n == 0)
        return;
    // The split rule is done here: past its ceiling, or with every remainder
    // below its minimum, the free slot may still rescue a range stuck on a
    // slow connection.
    if (n >= 2 * limit) {
        tryHandover();
        return;
    }

    int victimIndex = -1;
    qint64 best = 0;
    for (int i = 0; i < n; ++i) {
        const ChunkInfo &c = task->chunks.at(i);
        if (c.completed)
            continue;
        const qint64 rem = c.remaining();
        if (rem >= MinSplitRemainder && rem > best) {
            best = rem;
            victimIndex = i;
        }
    }
    if (victimIndex < 0) {
        tryHandover();
        return;
    }

    ChunkInfo *victim = &task->chunks[victimIndex];
    const bool wasActive = victim->active;
    if (wasActive) {
        QNetworkReply *found = takeChunkReply(victim->index);
        if (found) {
            replySentTimes.remove(found);
            disconnect(found, &QNetworkReply::finished, this, &DownloadEngine::onChunkFinished);
            disconnect(found, &QNetworkReply::errorOccurred, this, &DownloadEngine::onChunkError);
            flushPendingWrite();
            discardAvailable(found);
            found->abort();
            found->deleteLater();
        }
    }

    const qint64 remaining = victim->remaining();
    const qint64 split = victim->resumePosition() + remaining / 2;
    const qint64 oldEnd = victim->endByte;

    ChunkInfo fresh;
    fresh.index = n;
    fresh.startByte = split;
    fresh.endByte = oldEnd;
    // The temporary file was made at full size before any range ran; one
    // missing now was removed behind our back, and a fresh empty file in its
    // place would hide that the bytes before the cut are gone.
    if (!openChunkHandle(fresh, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, nullptr)) {
        delete fresh.file;
        if (wasActive) {
            victim->active = false;
            startChunk(*victim);
        }
        return;
    }
    fresh.file->seek(split);

    victim->endByte = split - 1;
    qDebug() << "Chunk split: chunk" << victim->index << (wasActive ? "(active)" : "(inactive)") << "split at"
             << split << "orig now" << victim->startByte << "-" << victim->endByte << "new chunk" << n << split
             << "-" << oldEnd;
    task->chunks.append(fresh);
    setWrittenOffset(n, split);
    // append may have moved the list's storage
    victim = &task->chunks[victimIndex];
    if (wasActive) {
        victim->active = false;
        startChunk(*victim);
    }
    startChunk(task->chunks[n]);
}

void DownloadEngine::sampleChunkRates(qint64 nowMs)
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

bool DownloadEngine::tryHandover()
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
    std::vector<qint64> rates;
    rates.reserve(task->chunks.size());
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        const auto it = chunkRates.constFind(c.index);
        if (it == chunkRates.constEnd() || it->spanMs() < MinReferenceSpanMs)
            continue;
        const bool live = c.active && !c.completed;
        if (live || now - it->lastSampleMs() <= RecentRateMs)
            rates.push_back(it->rate());
    }
    // Slow is only relative: with nothing to compare against there is nothing
    // to gain from a new connection.
    if (rates.size() < 2)
        return false;
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    const qint64 median = rates[rates.size() / 2];
    if (median <= 0)
        return false;

    // Every clearly slow range moves, the longest wait first: one per tick
    // would leave the others crawling while the fast connections run dry.
    struct Victim
    {
        int position;
        qint64 eta;
        qint64 rate;
    };
    std::vector<Victim> victims;
    for (int i = 0; i < task->chunks.size(); ++i) {
        const ChunkInfo &c = task->chunks.at(i);
        if (!c.active || c.completed || chunkHandovers.value(c.index) >= MaxHandoversPerChunk)
            continue;
        const auto it = chunkRates.constFind(c.index);
        if (it == chunkRates.constEnd() || it->spanMs() < MinJudgedSpanMs)
            continue;
        const qint64 rate = it->rate();
        if (rate * SlowFactor >= median)
            continue;
        const qint64 eta = rate > 0 ? c.remaining() * 1000 / rate : std::numeric_limits<qint64>::max();
        if (eta > MinHandoverEtaMs)
            victims.push_back({i, eta, rate});
    }
    std::sort(victims.begin(), victims.end(), [](const Victim &a, const Victim &b) { return a.eta > b.eta; });

    bool moved = false;
    for (const Victim &v : victims) {
        if (!task || !running || paused || cancelled)
            break;
        ChunkInfo &victim = task->chunks[v.position];
        QNetworkReply *found = takeChunkReply(victim.index);
        // A chunk marked active without a request is waiting for something
        // else (a retry timer); that path restarts it.
        if (!found)
            continue;
        replySentTimes.remove(found);
        disconnect(found, &QNetworkReply::finished, this, &DownloadEngine::onChunkFinished);
        disconnect(found, &QNetworkReply::errorOccurred, this, &DownloadEngine::onChunkError);
        // Bytes already counted reach the writer before the range is asked
        // for again from its resume position.
        flushPendingWrite();
        discardAvailable(found);
        found->abort();
        found->deleteLater();

        const int count = chunkHandovers.value(victim.index) + 1;
        chunkHandovers.insert(victim.index, count);
        qDebug() << "Chunk handover: chunk" << victim.index << "at" << v.rate << "B/s, median" << median
                 << "B/s, about" << (v.eta == std::numeric_limits<qint64>::max() ? -1 : v.eta / 1000)
                 << "s left; remainder" << victim.resumePosition() << "-" << victim.endByte
                 << "goes to a new connection, handover" << count << "of" << MaxHandoversPerChunk;
        victim.active = false;
        startChunk(victim);
        // The next sample starts the window over at the new request.
        chunkRates[victim.index].restart(-1);
        moved = true;
    }
    return moved;
}
