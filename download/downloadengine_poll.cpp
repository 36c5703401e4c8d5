/*
 * Moves received data from the network replies into their chunks, one pass per timer tick. Each
 * pass stops early if the disk queue is full, copies the list of replies, checks a reply's status
 * before its first byte is used, and reads no more than the chunk and the speed budget allow.
 * Answers that do not fit the requested range are retried, or turn the download into a single
 * stream.
 */
#include "download/downloadengine.h"

#include "download/bandwidthlimiter.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>

namespace {
// Counts queued writes whatever their size, so many small blocks stop the reading even when their
// bytes stay under the limit below.
constexpr int HighWater = 1000;
// Reading pauses while this much waits for the disk (TCP then slows the
// sender); 1000 blocks alone would allow 250 MiB.
constexpr qint64 QueuedByteLimit = 33554432;
}

void DownloadEngine::onPollTimer()
{
    if (!task || paused || cancelled || pendingWrites.load() >= HighWater
        || pendingWriteBytes.load() >= QueuedByteLimit)
        return;

    // The loop works on a copy because handling a reply can detach it or end the run; the lock is
    // held only for the copying.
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
        // Tested on every turn, since a failure in an earlier turn may have ended the run.
        if (!task || !running)
            break;
        QNetworkReply *reply = snapshot.at((first + k) % count);
        // The snapshot can be older than the map: a reply without an entry is skipped before it is
        // dereferenced.
        const auto it = replyChunks.constFind(reply);
        if (it == replyChunks.constEnd())
            continue;
        const int index = it.value();
        if (index < 0 || index >= task->chunks.size())
            continue;
        ChunkInfo &chunk = task->chunks[index];

        if (checkStale(reply, chunk, now))
            continue;

        if (!validatedReplies.contains(reply)) {
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Code 0 means no status has arrived yet, and 3xx is a redirect; neither says anything
            // about the file, so the reply is looked at again next tick.
            if (code == 0 || (code >= 300 && code <= 399))
                continue;
            // An error page is never file data; the reply's end decides.
            if (code >= 400 && !(task->supportsRange && task->chunks.size() >= 2))
                continue;
            if (task->supportsRange && task->chunks.size() >= 2) {
                QString reason;
                bool offsetMismatch = false;
                bool accepted = false;
                if (code == 206) {
                    const QString cr = QString::fromLatin1(reply->rawHeader("Content-Range"));
                    const int dash = cr.indexOf(QLatin1Char('-'));
                    const int space = cr.indexOf(QLatin1Char(' '));
                    if (cr.isEmpty() || dash < 1 || space < 0 || space >= dash) {
                        accepted = true;
                    } else {
                        // For "bytes 1000-1999/5000" the space is at 5 and the dash at 10, so
                        // mid(6, 4) gives 1000, which must equal the start this request asked for.
                        const qint64 start = cr.mid(space + 1, dash - space - 1).toLongLong();
                        if (start == chunk.requestStart) {
                            accepted = true;
                        } else {
                            reason = QStringLiteral("Content-Range 起始 %1 != 请求 %2").arg(start).arg(chunk.requestStart);
                            offsetMismatch = true;
                        }
                    }
                } else if (code == 200) {
                    // The server ignores ranges: this answer is the whole
                    // file from byte 0, so the download goes on as one stream
                    // on it instead of failing every chunk.
                    qWarning() << "Chunk" << index << "got HTTP 200 instead of 206 - server doesn't support Range";
                    switchToSingleStream(reply);
                    break;
                } else {
                    reason = QStringLiteral("HTTP %1 (期望 206)").arg(code);
                }

                if (!accepted) {
                    qWarning() << "Chunk" << index << "rejected before write:" << reason
                               << "- discarding body and retrying";
                    // Thrown away before the reply is let go, so none of the rejected body reaches
                    // the file.
                    discardAvailable(reply);
                    detachReply(reply, false);
                    chunk.completed = false;
                    chunk.active = false;
                    // Back to what the chunk held before this request: startByte 1000 and
                    // requestStart 1400 leave 400 bytes.
                    if (offsetMismatch)
                        chunk.downloadedBytes = chunk.requestStart - chunk.startByte;
                    // The delay grows with each attempt: with maxRetries 3 it is 1000, 2000, then
                    // 3000, and the next rejection fails the whole download.
                    if (chunk.retryCount < maxRetries) {
                        chunk.retryCount += 1;
                        qDebug() << "Chunk" << index << "retry" << chunk.retryCount << "after reject:" << reason;
                        scheduleChunkRetry(index, chunk.retryCount * 1000);
                    } else {
                        failedChunks += 1;
                        failDownload(QStringLiteral("Chunk %1 响应校验失败(%2)，重试 %3 次后放弃")
                                         .arg(index)
                                         .arg(reason)
                                         .arg(maxRetries));
                    }
                    continue;
                }
                validatedReplies.insert(reply);
            } else if (code == 200 && chunk.requestStart > chunk.startByte && task->supportsRange) {
                // A resumed single range answered with the whole file: its
                // bytes start at 0, not where the range resumes.
                qWarning() << "Chunk" << index << "got HTTP 200 instead of 206 - server doesn't support Range";
                switchToSingleStream(reply);
                break;
            } else {
                validatedReplies.insert(reply);
            }
        }

        const qint64 avail = reply->bytesAvailable();
        if (avail <= 0)
            continue;
        const qint64 remaining = chunk.remaining();
        // The chunk is full; surplus bytes would land in the next chunk's range, so they are
        // dropped.
        if (remaining <= 0) {
            discardAvailable(reply);
            continue;
        }
        // With 5000 bytes available and 3000 remaining, 3000 are wanted; if the limiter grants
        // 1000, the other 2000 stay in the reply for a later tick.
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
    // Also reached after a break, so data read from earlier replies in this pass is still flushed.
    flushPendingWrite();
}
