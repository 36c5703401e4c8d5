#include "download/rangerequests.h"

#include "base/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"
#include "download/requestbuilder.h"
#include "download/runstate.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>
#include <QUrl>

namespace {
constexpr qint64 MaxReplyBuffer = 8388608;
constexpr qint64 MinReplyBuffer = 131072;
// All replies of one download share this much read buffer while their body
// is buffered (under a speed limit, or before the answer was judged): one
// stream gets 6 MiB, sixteen 384 KiB each, from 48 on each has the floor.
constexpr qint64 SharedReplyBudget = 6291456;
constexpr qint64 SharedReceiveBudget = 1048576;
constexpr qint64 MinReceiveBuffer = 16384;
constexpr qint64 MaxReceiveBuffer = 131072;
} // namespace

RangeRequests::RangeRequests(QObject &context, CurlSession &transport, RequestBuilder &requests, RunState &run)
    : context(context)
    , transport(transport)
    , requests(requests)
    , run(run)
{
}

RangeRequests::~RangeRequests()
{
    dropAll();
}

void RangeRequests::setHandlers(Finished finished, Redirected redirected)
{
    onFinished = std::move(finished);
    onRedirected = std::move(redirected);
}

ChunkConnection *RangeRequests::open(const ChunkInfo &chunk, int retries)
{
    const DownloadTask *task = run.task;
    const QString urlText = RequestBuilder::fetchUrl(task->currentUrl());
    requests.applyProxy(&transport);
    transport.setReceiveBufferSize(qBound(MinReceiveBuffer, SharedReceiveBudget / concurrent(), MaxReceiveBuffer));
    const qint64 requestStart = chunk.resumePosition();
    const QNetworkRequest request = requests.chunkRequest(task->currentUrl(), task->supportsRange, requestStart,
                                                          chunk.endByte, task->etag, task->lastModified);
    const QString range = task->supportsRange ? QStringLiteral("%1-%2").arg(requestStart).arg(chunk.endByte)
                                              : QStringLiteral("none");
    qDebug() << "startChunk" << chunk.index << "range:" << range << "url:"
             << RequestBuilder::logSafeUrl(urlText).left(80);

    // On the worker's session: a free connection to the server is reused,
    // else a new one is opened (one per range over HTTP/1.1).
    auto *connection = new ChunkConnection(transport, request, chunk.index, requestStart,
                                           QDateTime::currentMSecsSinceEpoch(), retries);
    // Set before the request goes out (it leaves from the event loop).
    // The socket's receive buffer is left to the kernel, which sizes it to
    // the connection by itself.
    connection->setReadBufferSize(readBufferShare());
    live.append(connection);
    QObject::connect(connection, &ChunkConnection::finished, &context, [this](ChunkConnection *c) {
        if (onFinished)
            onFinished(c);
    }, Qt::DirectConnection);
    QObject::connect(connection, &ChunkConnection::errorOccurred, &context,
                     [this](ChunkConnection *c, QNetworkReply::NetworkError error) {
        // The end of the request decides what happens; this only tells the
        // log. Our own aborts end requests as cancelled.
        if (!c->reply() || run.stopping())
            return;
        const QString text = withUrlsForDisplay(c->reply()->errorString());
        if (error == QNetworkReply::NoError || error == QNetworkReply::OperationCanceledError)
            qWarning("Chunk %d: ignoring benign error: %s", c->rangeIndex(), qUtf8Printable(text));
        else
            qWarning("Chunk %d error: %d (%s), will retry when the request ends", c->rangeIndex(), int(error),
                     qUtf8Printable(text));
    }, Qt::DirectConnection);

    // Sent to the pre-resolved address with its own Host header, which only
    // that server may see.
    if (RequestBuilder::isRouted(request)) {
        QNetworkReply *reply = connection->reply();
        QObject::connect(reply, &QNetworkReply::errorOccurred, &context,
                         [this, reply](QNetworkReply::NetworkError code) { requests.onRoutedRequestError(reply, code); });
        // A redirect to another server drops this request before anything
        // of it is sent or used, and the range asks again by host name.
        const QUrl original(urlText);
        QObject::connect(reply, &QNetworkReply::redirected, &context, [this, connection, original](const QUrl &target) {
            if (requests.onRoutedRedirect(original, target)) {
                emit connection->reply()->redirectAllowed();
                return;
            }
            const int index = connection->rangeIndex();
            const int used = connection->retries();
            drop(connection);
            qDebug() << "Chunk" << index << "redirected to another server - requesting it by host name";
            if (onRedirected)
                onRedirected(index, used);
        });
    }
    rebalance();
    return connection;
}

ChunkConnection *RangeRequests::find(int rangeIndex) const
{
    for (ChunkConnection *c : live) {
        if (c->rangeIndex() == rangeIndex)
            return c;
    }
    return nullptr;
}

ChunkConnection *RangeRequests::take(int rangeIndex)
{
    ChunkConnection *found = find(rangeIndex);
    if (found)
        live.removeOne(found);
    return found;
}

// Cut from the run before the abort, because an aborted reply emits
// finished at once. Deleted later: callers walking a copy of the list may
// still compare the pointer.
void RangeRequests::retire(ChunkConnection *c)
{
    QObject::disconnect(c, nullptr, &context, nullptr);
    if (QNetworkReply *reply = c->reply())
        QObject::disconnect(reply, nullptr, &context, nullptr);
    c->close();
    c->deleteLater();
}

void RangeRequests::drop(ChunkConnection *c)
{
    live.removeOne(c);
    retire(c);
}

void RangeRequests::dropAll()
{
    const QList<ChunkConnection *> all = live;
    live.clear();
    for (ChunkConnection *c : all)
        retire(c);
}

int RangeRequests::liveRanges() const
{
    int count = 0;
    for (const ChunkConnection *c : live) {
        const int index = c->rangeIndex();
        if (run.task && index >= 0 && index < run.task->chunks.size() && !run.task->chunks.at(index).completed)
            ++count;
    }
    return count;
}

int RangeRequests::concurrent() const
{
    int pending = 0;
    if (run.task) {
        for (const ChunkInfo &c : qAsConst(run.task->chunks)) {
            if (!c.completed)
                ++pending;
        }
        const int limit = run.task->connectionCount > 0 ? run.task->connectionCount : pending;
        pending = qMin(pending, limit);
    }
    return qMax(1, qMax(int(live.size()), pending));
}

qint64 RangeRequests::readBufferShare() const
{
    const qint64 n = concurrent();
    qint64 per = qBound(MinReplyBuffer, SharedReplyBudget / n, MaxReplyBuffer);
    // Under a speed limit a reply only needs a fraction of its share of a
    // second; a big buffer would just be read out in one burst at its end.
    const qint64 rate = BandwidthLimiter::instance()->rate();
    if (rate > 0)
        per = qMin(per, qMax<qint64>(65536, rate / n / 8));
    return per;
}

void RangeRequests::rebalance()
{
    for (ChunkConnection *c : qAsConst(live)) {
        if (!run.task || c->rangeIndex() < 0 || c->rangeIndex() >= run.task->chunks.size())
            continue;
        c->setReadBufferSize(readBufferShare());
    }
}
