#include "download/downloadengine.h"

#include "app/config.h"
#include "download/downloadtask.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>

namespace {
constexpr qint64 MinSplitRemainder = 4194304;
constexpr int MaxStaleDelayMs = 10000;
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
    {
        QMutexLocker locker(&replyLock);
        activeReplies.removeAll(reply);
        replyChunks.remove(reply);
        validatedReplies.remove(reply);
    }
    replySentTimes.remove(reply);
    disconnect(reply, &QNetworkReply::finished, this, &DownloadEngine::onChunkFinished);
    disconnect(reply, &QNetworkReply::errorOccurred, this, &DownloadEngine::onChunkError);
    reply->abort();
    reply->deleteLater();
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
    if (n == 0 || n >= 2 * limit)
        return;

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
    if (victimIndex < 0)
        return;

    ChunkInfo *victim = &task->chunks[victimIndex];
    const bool wasActive = victim->active;
    if (wasActive) {
        QNetworkReply *found = nullptr;
        {
            QMutexLocker locker(&replyLock);
            for (auto it = replyChunks.cbegin(); it != replyChunks.cend(); ++it) {
                if (it.value() == victim->index) {
                    found = it.key();
                    break;
                }
            }
            if (found) {
                activeReplies.removeAll(found);
                replyChunks.remove(found);
                validatedReplies.remove(found);
                QNetworkAccessManager *manager = replyManagers.take(found);
                if (manager) {
                    chunkManagers.removeAll(manager);
                    manager->deleteLater();
                }
            }
        }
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
    fresh.file = new QFile(tempFilePath);
    if (!fresh.file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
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
