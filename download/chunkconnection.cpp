/*
 * Wraps one network reply and keeps the record of its progress. Bytes taken by read, skip or a
 * sink pass through noteData, which moves the stale clock and clears the retries; discarded bytes
 * bypass it. The reply's end and errors are passed on with the connection as argument. After
 * close() there is no reply: reads return 0 and isFinished() is true.
 */
#include "download/chunkconnection.h"

#include "download/curlreply.h"
#include "download/curlsession.h"

#include <QDateTime>
#include <QNetworkRequest>

ChunkConnection::ChunkConnection(CurlSession &session, const QNetworkRequest &request, int rangeIndex,
                                 qint64 requestStart, qint64 sentAtMs, int retries, QObject *parent)
    : QObject(parent)
    , m_rangeIndex(rangeIndex)
    , m_requestStart(requestStart)
    , m_sentAt(sentAtMs)
    , m_retries(retries)
{
    m_reply = session.get(request);
    // Direct: the owner may read the reply's rest at once, before any other
    // event can change it.
    connect(m_reply, &QNetworkReply::finished, this, [this]() { emit finished(this); }, Qt::DirectConnection);
    connect(m_reply, &QNetworkReply::errorOccurred, this,
            [this](QNetworkReply::NetworkError code) { emit errorOccurred(this, code); }, Qt::DirectConnection);
}

ChunkConnection::~ChunkConnection()
{
    close();
}

void ChunkConnection::rebind(int rangeIndex, qint64 requestStart)
{
    // The send time, last data time, byte count, flags and sink carry over; only the range, its
    // start and the retries change.
    m_rangeIndex = rangeIndex;
    m_requestStart = requestStart;
    m_retries = 0;
}

qint64 ChunkConnection::bytesAvailable() const
{
    return m_reply ? m_reply->bytesAvailable() : 0;
}

bool ChunkConnection::isFinished() const
{
    return !m_reply || m_reply->isFinished();
}

void ChunkConnection::discardBuffered()
{
    if (!m_reply)
        return;
    qint64 avail = m_reply->bytesAvailable();
    while (avail > 0) {
        // Stops when nothing could be skipped although bytes were reported, which would otherwise
        // loop forever.
        if (m_reply->skip(avail) <= 0)
            break;
        avail = m_reply->bytesAvailable();
    }
}

void ChunkConnection::noteData(qint64 got, qint64 nowMs)
{
    if (got <= 0)
        return;
    m_bytesRead += got;
    m_lastDataTime = nowMs;
    m_retries = 0;
}

qint64 ChunkConnection::read(char *into, qint64 maxBytes, qint64 nowMs)
{
    if (!m_reply || maxBytes <= 0)
        return 0;
    // -1 at the end of the body is nothing read, like 0.
    const qint64 got = qMax<qint64>(0, m_reply->read(into, maxBytes));
    noteData(got, nowMs);
    return got;
}

qint64 ChunkConnection::skip(qint64 maxBytes, qint64 nowMs)
{
    if (!m_reply || maxBytes <= 0)
        return 0;
    const qint64 got = qMax<qint64>(0, m_reply->skip(maxBytes));
    noteData(got, nowMs);
    return got;
}

void ChunkConnection::setSink(Sink sink)
{
    auto *reply = qobject_cast<CurlReply *>(m_reply);
    // Another kind of reply keeps buffering and hasSink() stays false, so the body must still be
    // fetched with read().
    if (!reply)
        return;
    m_hasSink = bool(sink);
    if (!sink) {
        reply->setSink(nullptr);
        return;
    }
    reply->setSink([this, sink = std::move(sink)](const char *data, qint64 size) {
        const qint64 kept = sink(data, size);
        // A refusal (0) or a hold (-1) is no data: the stale clock keeps running and the retries
        // stay.
        if (kept > 0)
            noteData(kept, QDateTime::currentMSecsSinceEpoch());
        return kept;
    });
}

void ChunkConnection::resume()
{
    if (auto *reply = qobject_cast<CurlReply *>(m_reply))
        reply->resume();
}

void ChunkConnection::heldByBudget(qint64 nowMs)
{
    // Only the clock moves; the retries are kept, since no byte was taken.
    m_lastDataTime = nowMs;
}

void ChunkConnection::setReadBufferSize(qint64 bytes)
{
    if (m_reply && m_reply->readBufferSize() != bytes)
        m_reply->setReadBufferSize(bytes);
}

ChunkConnection::Stale ChunkConnection::checkStale(qint64 nowMs, qint64 timeoutMs) const
{
    // A request that has not delivered anything yet is measured from the
    // moment it went out, so a server that accepts and never answers cannot
    // hold a range forever.
    const qint64 baseline = m_lastDataTime != 0 ? m_lastDataTime : m_sentAt;
    Stale verdict;
    if (baseline == 0)
        return verdict;
    verdict.idleMs = nowMs - baseline;
    // Exactly the timeout is not yet stale: with a limit of 30000, an idle time of 30000 passes
    // and 30001 does not.
    verdict.stale = verdict.idleMs > timeoutMs;
    return verdict;
}

void ChunkConnection::close()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared before the abort, so a second close(), such as the destructor's, returns at the
    // check above.
    m_reply = nullptr;
    // Cut first: an abort emits finished at once.
    disconnect(reply, nullptr, this, nullptr);
    // The cast holds because m_hasSink is set only after setSink found a CurlReply. The sink goes
    // before the abort, as its callback uses this connection and the reply outlives this call.
    if (m_hasSink)
        static_cast<CurlReply *>(reply)->setSink(nullptr);
    m_hasSink = false;
    if (!reply->isFinished())
        reply->abort();
    // Deferred, because close() may be reached from one of the reply's own signals, which are
    // delivered directly.
    reply->deleteLater();
}
