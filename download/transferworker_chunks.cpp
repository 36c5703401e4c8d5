#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunktable.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace {
constexpr qint64 MaxReplyBuffer = 8388608;
constexpr qint64 MinReplyBuffer = 524288;
// All replies of one download share this much read buffer: one fast stream
// still gets the full 8 MiB, sixteen get 1 MiB each. Large per-reply buffers are
// what the allocator keeps after a download ends.
constexpr qint64 SharedReplyBudget = 16777216;
}

void TransferWorker::planChunks()
{
    if (!task)
        return;
    int connections = task->connectionCount;
    if (connections <= 0)
        connections = settings.maxConnections;
    task->chunks = ChunkTable::plan(task->fileSize, connections, task->supportsRange);
    task->connectionCount = task->chunks.size();
}

qint64 TransferWorker::replyReadBufferShare() const
{
    // The requests that will run side by side: those in flight now, or the
    // unfinished ranges up to the connection count when a start or resume
    // is about to open them one after the other.
    int pending = 0;
    if (task) {
        for (const ChunkInfo &c : qAsConst(task->chunks)) {
            if (!c.completed)
                ++pending;
        }
        const int limit = task->connectionCount > 0 ? task->connectionCount : pending;
        pending = qMin(pending, limit);
    }
    int live = 0;
    {
        QMutexLocker locker(const_cast<QMutex *>(&replyLock));
        live = activeReplies.size();
    }
    const qint64 concurrent = qMax<qint64>(1, qMax(live, pending));
    qint64 per = qBound(MinReplyBuffer, SharedReplyBudget / concurrent, MaxReplyBuffer);
    // Under a speed limit a reply only needs a fraction of its share of a
    // second; a big buffer would just be read out in one burst at its end.
    const qint64 rate = BandwidthLimiter::instance()->rate();
    if (rate > 0)
        per = qMin(per, qMax<qint64>(65536, rate / concurrent / 8));
    return per;
}

qint64 TransferWorker::replyReadBufferFor(const ChunkInfo &chunk) const
{
    const qint64 share = replyReadBufferShare();
    // Qt's SOCKS5 socket layer loses its wake-up when the HTTP layer leaves
    // bytes unread on the socket, which it does whenever a reply's buffer is
    // full: the reply then sits, with its data already here, until the stale
    // check restarts it (sixteen connections of 1 MiB each froze for a
    // minute at a time). A buffer as large as the rest of the range is never
    // full. It costs no memory of its own: that layer reads the proxy
    // connection into an unbounded buffer of its own whatever the reply's
    // limit says.
    if (networkManager->proxy().type() == QNetworkProxy::Socks5Proxy)
        return qMax(share, chunk.remaining());
    return share;
}

void TransferWorker::rebalanceReadBuffers()
{
    QList<QPair<QNetworkReply *, int>> replies;
    {
        QMutexLocker locker(&replyLock);
        for (QNetworkReply *r : qAsConst(activeReplies))
            replies.append(qMakePair(r, replyChunks.value(r, -1)));
    }
    for (const auto &entry : qAsConst(replies)) {
        if (!task || entry.second < 0 || entry.second >= task->chunks.size())
            continue;
        const qint64 per = replyReadBufferFor(task->chunks.at(entry.second));
        // Every change is a message to Qt's network thread; most ticks change
        // nothing.
        if (entry.first->readBufferSize() != per)
            entry.first->setReadBufferSize(per);
    }
}

void TransferWorker::startChunk(ChunkInfo &chunk)
{
    if (paused || cancelled || !task)
        return;

    // Without ranges the server always starts at byte 0, so a retry or a
    // resume starts the stream, its count and the file over at 0.
    if (!task->supportsRange && chunk.downloadedBytes > 0) {
        if (!restartSingleStreamAtZero(chunk))
            return;
    }

    chunk.active = true;
    const QString urlText = RequestBuilder::fetchUrl(task->currentUrl());
    requests.applyProxy(networkManager);
    chunk.requestStart = chunk.resumePosition();
    const QNetworkRequest request = requests.chunkRequest(task->currentUrl(), task->supportsRange, chunk.requestStart,
                                                          chunk.endByte, task->etag, task->lastModified);
    const QString range = task->supportsRange
                              ? QStringLiteral("%1-%2").arg(chunk.requestStart).arg(chunk.endByte)
                              : QStringLiteral("none");
    qDebug() << "startChunk" << chunk.index << "range:" << range << "url:"
             << RequestBuilder::logSafeUrl(urlText).left(80);

    // Sent to the pre-resolved address with its own Host header, which only
    // that server may see.
    const bool routed = RequestBuilder::isRouted(request);

    auto *manager = new QNetworkAccessManager;
    requests.applyProxy(manager);
    QNetworkReply *reply = manager->get(request);
    // Set before the request goes out (Qt sends it from the event loop).
    // The socket's receive buffer is left to the kernel: Qt opens the socket
    // later on its own thread and offers no hook to reach it, and Linux
    // sizes the buffer to the connection by itself.
    reply->setReadBufferSize(replyReadBufferFor(chunk));

    {
        QMutexLocker locker(&replyLock);
        activeReplies.append(reply);
        replyChunks.insert(reply, chunk.index);
        replyManagers.insert(reply, manager);
        chunkManagers.append(manager);
    }
    replySentTimes.insert(reply, QDateTime::currentMSecsSinceEpoch());
    connect(reply, &QNetworkReply::finished, this, &TransferWorker::onChunkFinished, Qt::DirectConnection);
    connect(reply, &QNetworkReply::errorOccurred, this, &TransferWorker::onChunkError, Qt::DirectConnection);
    if (routed) {
        connect(reply, &QNetworkReply::errorOccurred, this,
                [this, reply](QNetworkReply::NetworkError code) { requests.onRoutedRequestError(reply, code); });
        // A redirect to another server drops this request before anything
        // of it is sent or used, and the chunk asks again by host name.
        const QUrl original(urlText);
        connect(reply, &QNetworkReply::redirected, this, [this, reply, original](const QUrl &target) {
            if (requests.onRoutedRedirect(original, target)) {
                emit reply->redirectAllowed();
                return;
            }
            int index = -1;
            {
                QMutexLocker locker(&replyLock);
                index = replyChunks.value(reply, -1);
            }
            detachReply(reply, true);
            qDebug() << "Chunk" << index << "redirected to another server - requesting it by host name";
            if (!task || index < 0 || index >= task->chunks.size())
                return;
            ChunkInfo &chunk = task->chunks[index];
            chunk.active = false;
            if (running && !paused && !cancelled && !chunk.completed)
                startChunk(chunk);
        });
    }
    rebalanceReadBuffers();
}
