#include "download/transferworker.h"

#include "app/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>

void TransferWorker::onChunkError(QNetworkReply::NetworkError error)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    int index = -1;
    {
        QMutexLocker locker(&replyLock);
        index = replyChunks.value(reply, -1);
    }
    qDebug() << "onChunkError: chunk" << index << "error" << int(error) << withUrlsForDisplay(reply->errorString());
    if (!task || index < 0 || index >= task->chunks.size())
        return;
    task->chunks[index].active = false;
    if (cancelled || paused)
        return;
    const QString text = withUrlsForDisplay(reply->errorString());
    const bool benign = error == QNetworkReply::NoError || error == QNetworkReply::OperationCanceledError
                        || text.contains(QLatin1String("no longer needed"), Qt::CaseInsensitive);
    if (benign)
        qWarning("Chunk %d: ignoring benign error: %s", index, qUtf8Printable(text));
    else
        qWarning("Chunk %d error: %d (%s), will retry in onChunkFinished", index, int(error), qUtf8Printable(text));
}

void TransferWorker::retryOrFail(ChunkInfo &chunk, const QString &failMessage, const QString &logText)
{
    if (chunk.retryCount < maxRetries) {
        chunk.retryCount += 1;
        qDebug().noquote() << "Chunk" << chunk.index << logText << chunk.retryCount;
        flushPendingWrite();
        scheduleChunkRetry(chunk.index, chunk.retryCount * 1000);
    } else {
        failedChunks += 1;
        failDownload(failMessage);
    }
}

// Drops a chunk request that will not be used any more: out of the reply
// tables, cut from the engine, aborted and released. The lock is let go
// before the abort, because an aborted reply emits finished at once.
// `dropManager` also releases its connection's manager now instead of at
// the end of the download.
void TransferWorker::detachReply(QNetworkReply *reply, bool dropManager)
{
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker locker(&replyLock);
        activeReplies.removeAll(reply);
        replyChunks.remove(reply);
        validatedReplies.remove(reply);
        if (dropManager) {
            manager = replyManagers.take(reply);
            if (manager)
                chunkManagers.removeAll(manager);
        }
    }
    replySentTimes.remove(reply);
    drainingReplies.remove(reply);
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    if (manager)
        manager->deleteLater();
}

void TransferWorker::onChunkFinished()
{
    if (auto *reply = qobject_cast<QNetworkReply *>(sender()))
        handleChunkFinished(reply);
}

bool TransferWorker::finishDrainedReply(QNetworkReply *reply, const ChunkInfo &chunk)
{
    if (!drainingReplies.contains(reply) || (reply->bytesAvailable() > 0 && chunk.remaining() > 0))
        return false;
    drainingReplies.remove(reply);
    handleChunkFinished(reply);
    return true;
}

void TransferWorker::handleChunkFinished(QNetworkReply *reply)
{
    int index = -1;
    bool validated = false;
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker locker(&replyLock);
        index = replyChunks.value(reply, -1);
        validated = validatedReplies.contains(reply);
        activeReplies.removeAll(reply);
        replyChunks.remove(reply);
        validatedReplies.remove(reply);
        manager = replyManagers.take(reply);
        if (manager)
            chunkManagers.removeAll(manager);
    }
    drainingReplies.remove(reply);
    const qint64 sentAt = replySentTimes.take(reply);
    // The manager owns the reply: it goes with the reply, unless the reply's
    // buffered rest is still to be read.
    auto releaseManager = qScopeGuard([manager]() {
        if (manager)
            manager->deleteLater();
    });

    if (!task || index < 0 || index >= task->chunks.size()) {
        qDebug() << "onChunkFinished: invalid chunkIndex" << index;
        reply->deleteLater();
        return;
    }
    ChunkInfo &chunk = task->chunks[index];
    chunk.active = false;

    if (cancelled) {
        reply->deleteLater();
        cleanup();
        return;
    }
    if (paused) {
        reply->deleteLater();
        return;
    }

    const qint64 length = chunk.length();

    // An answer that ended before a poll tick saw it is judged here, by the
    // same rules, before any of its bytes are used.
    if (!validated) {
        const FirstResponse first = checkFirstResponse(reply, chunk);
        if (first == FirstResponse::Dropped || first == FirstResponse::Stop)
            return;
        validated = first == FirstResponse::Ready;
    }

    // Under a speed limit the rest still buffered in the reply is read by
    // the poll tick within the budget; taken here at once, the ends of
    // several ranges finishing together would overshoot the limit.
    if (validated && chunk.remaining() > 0 && reply->bytesAvailable() > 0
        && BandwidthLimiter::instance()->isLimited()) {
        releaseManager.dismiss();
        {
            QMutexLocker locker(&replyLock);
            activeReplies.append(reply);
            replyChunks.insert(reply, index);
            validatedReplies.insert(reply);
            if (manager) {
                replyManagers.insert(reply, manager);
                chunkManagers.append(manager);
            }
        }
        replySentTimes.insert(reply, sentAt);
        drainingReplies.insert(reply);
        chunk.active = true;
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Chunk" << index << "finished with error:"
                 << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
                 << withUrlsForDisplay(reply->errorString());
        // What arrived before the connection broke is still in the reply and
        // is as good as any other byte of the range.
        if (validated && chunk.downloadedBytes < length && reply->bytesAvailable() > 0) {
            BandwidthLimiter::instance()->consume(readIntoChunk(reply, chunk, length - chunk.downloadedBytes));
            flushPendingWrite();
        }
        if (chunk.downloadedBytes < length) {
            const QString errorText = withUrlsForDisplay(reply->errorString());
            discardAvailable(reply);
            reply->deleteLater();
            chunk.completed = false;
            chunk.active = false;
            retryOrFail(chunk,
                        QStringLiteral("Chunk %1 failed after %2 retries: %3").arg(index).arg(maxRetries).arg(errorText),
                        QStringLiteral("retrying after error, retry"));
        } else {
            qDebug() << "Chunk" << index << "completed despite error (all bytes received)";
            discardAvailable(reply);
            reply->deleteLater();
            chunk.completed = true;
            completedChunks += 1;
            startIdleChunks();
            checkCompletion();
        }
        return;
    }

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString cr = QString::fromLatin1(reply->rawHeader("Content-Range"));
    qDebug() << "Chunk" << index << "finished. HTTP" << code << "Content-Range:" << cr
             << "remaining bytes:" << reply->bytesAvailable();

    if (!validated) {
        // Ended without a status that could be judged: nothing of it is used.
        discardAvailable(reply);
        reply->deleteLater();
        chunk.completed = false;
        chunk.active = false;
        retryOrFail(chunk,
                    QStringLiteral("Chunk %1 数据不完整: 已下载 %2 字节, 预期 %3 字节")
                        .arg(index)
                        .arg(chunk.downloadedBytes)
                        .arg(length),
                    QStringLiteral("retrying after an answer without status, retry"));
        return;
    }

    // The last bytes: read in full, the surplus past the range dropped.
    qint64 avail = reply->bytesAvailable();
    if (avail > 0) {
        const qint64 remaining = length - chunk.downloadedBytes;
        if (avail > remaining)
            qDebug() << "Chunk" << index << "received" << avail << "but only needed" << remaining << "- truncating";
        if (remaining > 0) {
            BandwidthLimiter::instance()->consume(readIntoChunk(reply, chunk, remaining));
            flushPendingWrite();
        }
        discardAvailable(reply);
    }

    if (chunk.downloadedBytes == length) {
        reply->deleteLater();
        chunk.completed = true;
        completedChunks += 1;
        startIdleChunks();
        trySplitChunk();
        checkCompletion();
        return;
    }

    qWarning() << "Chunk" << index << "size mismatch: downloaded" << chunk.downloadedBytes << "expected" << length;
    reply->deleteLater();
    chunk.completed = false;
    chunk.active = false;
    retryOrFail(chunk,
                QStringLiteral("Chunk %1 数据不完整: 已下载 %2 字节, 预期 %3 字节")
                    .arg(index)
                    .arg(chunk.downloadedBytes)
                    .arg(length),
                QStringLiteral("retrying due to size mismatch, retry"));
}

void TransferWorker::scheduleChunkRetry(int index, int delayMs)
{
    const qint64 gen = startGeneration;
    retryWaiting.insert(index);
    QTimer::singleShot(delayMs, this, [this, index, gen]() {
        // A timer outliving its attempt (failed, cancelled, finished,
        // restarted) must not revive a chunk whose handle is gone.
        if (gen != startGeneration)
            return;
        retryWaiting.remove(index);
        if (!running || paused || cancelled || !task)
            return;
        if (index < 0 || index >= task->chunks.size())
            return;
        ChunkInfo &chunk = task->chunks[index];
        if (chunk.active || chunk.completed)
            return;
        chunk.lastDataTime = 0;
        startChunk(chunk);
    });
}

bool TransferWorker::restartSingleStreamAtZero(ChunkInfo &chunk)
{
    flushPendingWrite();
    diskWriter.drain();
    task->downloadedBytes -= chunk.downloadedBytes;
    if (task->downloadedBytes < 0)
        task->downloadedBytes = 0;
    chunk.downloadedBytes = 0;
    chunk.completed = false;
    diskWriter.truncateRange(chunk.index);
    diskWriter.setWrittenOffset(chunk.index, chunk.startByte);
    return true;
}

void TransferWorker::switchToSingleStream(QNetworkReply *keepReply)
{
    qWarning() << "Server ignores byte ranges - continuing as a single stream from byte 0";
    flushPendingWrite();

    QList<QNetworkReply *> drop;
    QNetworkAccessManager *keepManager = nullptr;
    {
        QMutexLocker locker(&replyLock);
        for (QNetworkReply *r : qAsConst(activeReplies)) {
            if (r != keepReply)
                drop.append(r);
        }
        keepManager = keepReply ? replyManagers.value(keepReply) : nullptr;
        activeReplies.clear();
        replyChunks.clear();
        validatedReplies.clear();
        replyManagers.clear();
        if (keepReply) {
            activeReplies.append(keepReply);
            replyChunks.insert(keepReply, 0);
            validatedReplies.insert(keepReply);
            if (keepManager)
                replyManagers.insert(keepReply, keepManager);
        }
    }
    const qint64 keepSent = replySentTimes.value(keepReply, QDateTime::currentMSecsSinceEpoch());
    replySentTimes.clear();
    drainingReplies.clear();
    for (QNetworkReply *r : qAsConst(drop)) {
        disconnect(r, &QNetworkReply::finished, this, &TransferWorker::onChunkFinished);
        disconnect(r, &QNetworkReply::errorOccurred, this, &TransferWorker::onChunkError);
        r->abort();
        r->deleteLater();
    }
    for (QNetworkAccessManager *m : qAsConst(chunkManagers)) {
        if (m != keepManager)
            m->deleteLater();
    }
    chunkManagers.clear();
    if (keepManager)
        chunkManagers.append(keepManager);

    diskWriter.drain();
    closeChunkFiles(false);

    task->supportsRange = false;
    task->connectionCount = 1;
    task->chunks.clear();
    ChunkInfo c;
    c.index = 0;
    c.startByte = 0;
    c.endByte = task->fileSize - 1;
    task->chunks.append(c);
    task->downloadedBytes = 0;
    completedChunks = 0;
    diskWriter.resetWrittenOffsets(task->chunks);

    ChunkInfo &only = task->chunks.first();
    // Truncated to start over at byte 0; it was created when the ranges were
    // planned, so it is never created here.
    QString why;
    if (!openChunkHandle(only, QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly, &why)) {
        const QString message = QStringLiteral("无法打开临时文件: %1\n错误: %2").arg(tempFilePath, why);
        if (keepReply) {
            disconnect(keepReply, nullptr, this, nullptr);
            keepReply->abort();
            keepReply->deleteLater();
        }
        failDownload(message);
        return;
    }

    if (keepReply) {
        only.active = true;
        only.requestStart = 0;
        replySentTimes.insert(keepReply, keepSent);
        rebalanceReadBuffers();
    } else {
        startChunk(only);
    }
}
