#include "download/transferworker.h"

#include "base/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/downloadtask.h"
#include "download/retrystate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QScopeGuard>

void TransferWorker::onChunkError(ChunkConnection *connection, QNetworkReply::NetworkError error)
{
    QNetworkReply *reply = connection->reply();
    if (!reply)
        return;
    const int index = connection->rangeIndex();
    qDebug() << "onChunkError: chunk" << index << "error" << int(error) << withUrlsForDisplay(reply->errorString());
    if (!task || index < 0 || index >= task->chunks.size())
        return;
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

void TransferWorker::retryOrFail(ChunkInfo &chunk, int retriesUsed, const QString &failMessage,
                                 const QString &logText, const QString &reason, bool proxyFailure)
{
    if (retriesUsed < maxRetries) {
        const int retries = retriesUsed + 1;
        qDebug().noquote() << "Chunk" << chunk.index << logText << retries;
        flushPendingWrite();
        scheduleChunkRetry(chunk.index, retries * 1000, retries, reason, proxyFailure);
    } else {
        failedChunks += 1;
        failDownload(failMessage);
    }
}

// Drops a chunk request that will not be used any more: out of the live
// ones, cut from this worker, aborted and released.
void TransferWorker::dropConnection(ChunkConnection *connection)
{
    connections.removeOne(connection);
    retireConnection(connection);
}

// Cut from this worker before the abort, because an aborted reply emits
// finished at once. Deleted later: callers walking a copy of the list may
// still compare the pointer.
void TransferWorker::retireConnection(ChunkConnection *connection)
{
    disconnect(connection, nullptr, this, nullptr);
    if (QNetworkReply *reply = connection->reply())
        disconnect(reply, nullptr, this, nullptr);
    connection->close();
    connection->deleteLater();
}

void TransferWorker::onChunkFinished(ChunkConnection *connection)
{
    handleChunkFinished(connection);
}

bool TransferWorker::finishDrainedReply(ChunkConnection *connection, const ChunkInfo &chunk)
{
    if (!connection->draining() || (connection->bytesAvailable() > 0 && chunk.remaining() > 0))
        return false;
    connection->setDraining(false);
    handleChunkFinished(connection);
    return true;
}

void TransferWorker::handleChunkFinished(ChunkConnection *connection)
{
    QNetworkReply *reply = connection->reply();
    const int index = connection->rangeIndex();
    bool validated = connection->validated();
    connections.removeOne(connection);
    connection->setDraining(false);
    // The reply and its manager go with the request, unless the reply's
    // buffered rest is still to be read.
    auto release = qScopeGuard([this, connection]() { retireConnection(connection); });

    if (!reply || !task || index < 0 || index >= task->chunks.size()) {
        qDebug() << "onChunkFinished: invalid chunkIndex" << index;
        return;
    }
    ChunkInfo &chunk = task->chunks[index];

    if (cancelled) {
        cleanup();
        return;
    }
    if (paused)
        return;
    // What its sink gathered of the range is written now, not at the next
    // checkpoint.
    if (connection->hasSink()) {
        connection->setSink(nullptr);
        flushSinkBlock(index);
    }

    const qint64 length = chunk.length();

    // An answer that ended before a poll tick saw it is judged here, by the
    // same rules, before any of its bytes are used.
    if (!validated) {
        const FirstResponse first = checkFirstResponse(*connection, chunk);
        if (first == FirstResponse::Dropped || first == FirstResponse::Stop)
            return;
        validated = first == FirstResponse::Ready;
    }

    // Under a speed limit the rest still buffered in the reply is read by
    // the poll tick within the budget; taken here at once, the ends of
    // several ranges finishing together would overshoot the limit.
    if (validated && chunk.remaining() > 0 && reply->bytesAvailable() > 0
        && BandwidthLimiter::instance()->isLimited()) {
        release.dismiss();
        connection->setDraining(true);
        connections.append(connection);
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Chunk" << index << "finished with error:"
                 << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
                 << withUrlsForDisplay(reply->errorString());
        // What arrived before the connection broke is still in the reply and
        // is as good as any other byte of the range.
        if (validated && chunk.downloadedBytes < length && reply->bytesAvailable() > 0) {
            BandwidthLimiter::instance()->consume(readIntoChunk(*connection, chunk, length - chunk.downloadedBytes));
            flushPendingWrite();
        }
        if (chunk.downloadedBytes < length) {
            const QString errorText = withUrlsForDisplay(reply->errorString());
            discardAvailable(reply);
            chunk.completed = false;
            retryOrFail(chunk, connection->retries(),
                        tr("Chunk %1 failed after %2 retries: %3").arg(index).arg(maxRetries).arg(errorText),
                        QStringLiteral("retrying after error, retry"), RetryState::reasonFor(reply->error(), errorText),
                        RetryState::failsAtProxy(reply->error(), requests.proxyInUse()));
        } else {
            qDebug() << "Chunk" << index << "completed despite error (all bytes received)";
            discardAvailable(reply);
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

    // What the user reads if the range runs out of retries.
    const auto incomplete = [&chunk, index, length]() {
        return tr("Chunk %1 is incomplete: %2 bytes downloaded, %3 bytes expected")
            .arg(index)
            .arg(chunk.downloadedBytes)
            .arg(length);
    };
    const auto brokenOff = []() { return QCoreApplication::translate("RetryState", "the answer broke off"); };
    if (!validated) {
        // Ended without a status that could be judged: nothing of it is used.
        discardAvailable(reply);
        chunk.completed = false;
        retryOrFail(chunk, connection->retries(), incomplete(),
                    QStringLiteral("retrying after an answer without status, retry"), brokenOff());
        return;
    }

    // The last bytes: read in full, the surplus past the range dropped.
    qint64 avail = reply->bytesAvailable();
    if (avail > 0) {
        const qint64 remaining = length - chunk.downloadedBytes;
        if (avail > remaining)
            qDebug() << "Chunk" << index << "received" << avail << "but only needed" << remaining << "- truncating";
        if (remaining > 0) {
            BandwidthLimiter::instance()->consume(readIntoChunk(*connection, chunk, remaining));
            flushPendingWrite();
        }
        discardAvailable(reply);
    }

    if (chunk.downloadedBytes == length) {
        chunk.completed = true;
        completedChunks += 1;
        startIdleChunks();
        trySplitChunk();
        checkCompletion();
        return;
    }

    qWarning() << "Chunk" << index << "size mismatch: downloaded" << chunk.downloadedBytes << "expected" << length;
    chunk.completed = false;
    retryOrFail(chunk, connection->retries(), incomplete(),
                QStringLiteral("retrying due to size mismatch, retry"), brokenOff());
}

void TransferWorker::noteRetry(int attempt, int delayMs, const QString &reason, bool proxyFailure)
{
    if (!task)
        return;
    RetryState state;
    state.attempt = attempt;
    state.maxAttempts = maxRetries;
    state.nextAtMs = QDateTime::currentMSecsSinceEpoch() + delayMs;
    state.reason = reason;
    if (proxyFailure)
        state.proxy = QStringLiteral("%1:%2").arg(settings.proxy.hostName()).arg(settings.proxy.port());
    state.bytesAtFailure = task->downloadedBytes;
    // Of several ranges waiting at once, the one furthest along its retries
    // tells how close the download is to giving up.
    if (task->retry.waiting() && task->retry.attempt > attempt && task->retry.nextAtMs > QDateTime::currentMSecsSinceEpoch())
        return;
    task->retry = state;
    emit statusChanged(task);
}

void TransferWorker::scheduleChunkRetry(int index, int delayMs, int retries, const QString &reason,
                                        bool proxyFailure)
{
    noteRetry(retries, delayMs, reason, proxyFailure);
    const qint64 gen = startGeneration;
    retryWaiting.insert(index);
    QTimer::singleShot(delayMs, this, [this, index, gen, retries]() {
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
        if (chunk.completed || connectionFor(index))
            return;
        startChunk(chunk, retries);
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
    restartHashing();
    return true;
}

void TransferWorker::switchToSingleStream(ChunkConnection *keep)
{
    qWarning() << "Server ignores byte ranges - continuing as a single stream from byte 0";
    flushPendingWrite();

    const QList<ChunkConnection *> drop = connections;
    connections.clear();
    for (ChunkConnection *c : drop) {
        if (c != keep)
            retireConnection(c);
    }
    if (keep) {
        // The whole file from byte 0: the one range of the new layout.
        keep->rebind(0, 0);
        keep->markValidated();
        keep->setDraining(false);
        connections.append(keep);
    }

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
    restartHashing();

    ChunkInfo &only = task->chunks.first();
    // Truncated to start over at byte 0; it was created when the ranges were
    // planned, so it is never created here.
    QString why;
    if (!openChunkHandle(only, QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly, &why)) {
        const QString message = tr("Cannot open the temporary file: %1\nError: %2").arg(tempFilePath, why);
        if (keep)
            dropConnection(keep);
        failDownload(message);
        return;
    }

    if (keep) {
        rebalanceReadBuffers();
    } else {
        startChunk(only);
    }
}
