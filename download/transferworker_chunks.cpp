#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunktable.h"
#include "download/downloadtask.h"
#include "download/responsecheck.h"

#include <QDateTime>
#include <QDebug>
#include <QHttp2Configuration>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace {
constexpr qint64 MaxReplyBuffer = 8388608;
constexpr qint64 MinReplyBuffer = 131072;
// All replies of one download share this much read buffer: one stream gets
// 6 MiB, sixteen 384 KiB each, from 48 on each has the floor. Qt holds up to
// about three times a reply's limit (its own read, the batch on its way, the
// reply's buffer), so this budget (past 48 connections, the floor) sets most
// of the peak memory, whatever the file's size; emptied every poll tick it
// still carries well over a gigabyte per second. The floor keeps the HTTP
// threads from waking for every few kilobytes at 128 connections.
constexpr qint64 SharedReplyBudget = 6291456;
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
    const QString urlText = fetchUrl();
    QNetworkRequest request{QUrl(urlText)};
    dressRequest(request);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Connection", "keep-alive");
    request.setHttp2Configuration(QHttp2Configuration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
    applyProxy();
    applyHostHeader(request);

    chunk.requestStart = chunk.resumePosition();
    if (task->supportsRange) {
        request.setRawHeader("Range", QStringLiteral("bytes=%1-%2")
                                          .arg(chunk.requestStart)
                                          .arg(chunk.endByte)
                                          .toLatin1());
        // The bytes already held belong to one version of the file; a server
        // that has another answers 200 with the whole new file instead.
        const QByteArray ifRange = ResponseCheck::ifRangeValue(task->etag, task->lastModified);
        if (!ifRange.isEmpty())
            request.setRawHeader("If-Range", ifRange);
    }
    const QString range = task->supportsRange
                              ? QStringLiteral("%1-%2").arg(chunk.requestStart).arg(chunk.endByte)
                              : QStringLiteral("none");
    qDebug() << "startChunk" << chunk.index << "range:" << range << "url:" << logSafeUrl(urlText).left(80);

    // Sent to the pre-resolved address with its own Host header: a redirect
    // must not be followed blindly, since it would carry that header to
    // another server, which would then answer for the wrong site.
    const bool routed = request.hasRawHeader("Host");
    if (routed)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    auto *manager = new QNetworkAccessManager;
    manager->setProxy(networkManager->proxy());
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
                [this, reply](QNetworkReply::NetworkError code) { onRoutedRequestError(reply, code); });
        // The same server (by name, or a relative redirect, which comes back
        // with the address as its host) keeps the header it expects; any
        // other drops this request before anything of it is sent or used,
        // and the chunk asks again by host name.
        const QUrl original(urlText);
        connect(reply, &QNetworkReply::redirected, this, [this, reply, original](const QUrl &target) {
            const bool sameServer = (target.host().compare(original.host(), Qt::CaseInsensitive) == 0
                                     || target.host() == resolvedAddress)
                                    && target.port(-1) == original.port(-1);
            if (sameServer) {
                emit reply->redirectAllowed();
                return;
            }
            addressRoutingOff = true;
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
