#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/chunktable.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>

namespace {
constexpr qint64 MaxReplyBuffer = 8388608;
constexpr qint64 MinReplyBuffer = 131072;
// All replies of one download share this much read buffer while their body
// is buffered (under a speed limit, or before the answer was judged): one
// stream gets 6 MiB, sixteen 384 KiB each, from 48 on each has the floor.
constexpr qint64 SharedReplyBudget = 6291456;
// Without a limit the body goes straight into the ranges' blocks; their
// fill level and the transport's receive buffers are what the ranges hold
// between two writes. Shared out like the read buffers: sixteen ranges
// write whole 128 KiB blocks from 64 KiB reads, 128 ranges 64 KiB blocks
// from 16 KiB reads.
constexpr qint64 SharedSinkBudget = 8388608;
constexpr qint64 MinSinkBlock = 65536;
constexpr qint64 SharedReceiveBudget = 1048576;
constexpr qint64 MinReceiveBuffer = 16384;
constexpr qint64 MaxReceiveBuffer = 131072;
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

int TransferWorker::concurrentRequests() const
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
    const int live = connections.size();
    return qMax(1, qMax(live, pending));
}

qint64 TransferWorker::sinkBlockBytes() const
{
    return qBound(MinSinkBlock, SharedSinkBudget / concurrentRequests(), DiskWriter::BlockSize);
}

qint64 TransferWorker::replyReadBufferShare() const
{
    const qint64 concurrent = concurrentRequests();
    qint64 per = qBound(MinReplyBuffer, SharedReplyBudget / concurrent, MaxReplyBuffer);
    // Under a speed limit a reply only needs a fraction of its share of a
    // second; a big buffer would just be read out in one burst at its end.
    const qint64 rate = BandwidthLimiter::instance()->rate();
    if (rate > 0)
        per = qMin(per, qMax<qint64>(65536, rate / concurrent / 8));
    return per;
}

void TransferWorker::rebalanceReadBuffers()
{
    for (ChunkConnection *c : qAsConst(connections)) {
        if (!task || c->rangeIndex() < 0 || c->rangeIndex() >= task->chunks.size())
            continue;
        c->setReadBufferSize(replyReadBufferShare());
    }
}

ChunkConnection *TransferWorker::connectionFor(int chunkIndex) const
{
    for (ChunkConnection *c : connections) {
        if (c->rangeIndex() == chunkIndex)
            return c;
    }
    return nullptr;
}

int TransferWorker::liveRangeCount() const
{
    int live = 0;
    for (const ChunkConnection *c : connections) {
        const int index = c->rangeIndex();
        if (task && index >= 0 && index < task->chunks.size() && !task->chunks.at(index).completed)
            ++live;
    }
    return live;
}

void TransferWorker::startChunk(ChunkInfo &chunk, int retries)
{
    if (paused || cancelled || !task)
        return;

    // Without ranges the server always starts at byte 0, so a retry or a
    // resume starts the stream, its count and the file over at 0.
    if (!task->supportsRange && chunk.downloadedBytes > 0) {
        if (!restartSingleStreamAtZero(chunk))
            return;
    }

    const QString urlText = RequestBuilder::fetchUrl(task->currentUrl());
    requests.applyProxy(transport);
    transport->setReceiveBufferSize(
        qBound(MinReceiveBuffer, SharedReceiveBudget / concurrentRequests(), MaxReceiveBuffer));
    const qint64 requestStart = chunk.resumePosition();
    const QNetworkRequest request = requests.chunkRequest(task->currentUrl(), task->supportsRange, requestStart,
                                                          chunk.endByte, task->etag, task->lastModified);
    const QString range = task->supportsRange
                              ? QStringLiteral("%1-%2").arg(requestStart).arg(chunk.endByte)
                              : QStringLiteral("none");
    qDebug() << "startChunk" << chunk.index << "range:" << range << "url:"
             << RequestBuilder::logSafeUrl(urlText).left(80);

    // Sent to the pre-resolved address with its own Host header, which only
    // that server may see.
    const bool routed = RequestBuilder::isRouted(request);

    // On the worker's session: a free connection to the server is reused,
    // else a new one is opened (one per range over HTTP/1.1).
    auto *connection = new ChunkConnection(*transport, request,
                                           chunk.index, requestStart, QDateTime::currentMSecsSinceEpoch(), retries);
    QNetworkReply *reply = connection->reply();
    // Set before the request goes out (it leaves from the event loop).
    // The socket's receive buffer is left to the kernel, which sizes it to
    // the connection by itself.
    connection->setReadBufferSize(replyReadBufferShare());

    connections.append(connection);
    connect(connection, &ChunkConnection::finished, this, &TransferWorker::onChunkFinished, Qt::DirectConnection);
    connect(connection, &ChunkConnection::errorOccurred, this, &TransferWorker::onChunkError, Qt::DirectConnection);
    if (routed) {
        connect(reply, &QNetworkReply::errorOccurred, this,
                [this, reply](QNetworkReply::NetworkError code) { requests.onRoutedRequestError(reply, code); });
        // A redirect to another server drops this request before anything
        // of it is sent or used, and the chunk asks again by host name.
        const QUrl original(urlText);
        connect(reply, &QNetworkReply::redirected, this, [this, connection, original](const QUrl &target) {
            if (requests.onRoutedRedirect(original, target)) {
                emit connection->reply()->redirectAllowed();
                return;
            }
            const int index = connection->rangeIndex();
            const int retries = connection->retries();
            dropConnection(connection);
            qDebug() << "Chunk" << index << "redirected to another server - requesting it by host name";
            if (!task || index < 0 || index >= task->chunks.size())
                return;
            ChunkInfo &chunk = task->chunks[index];
            if (running && !paused && !cancelled && !chunk.completed)
                startChunk(chunk, retries);
        });
    }
    rebalanceReadBuffers();
}
