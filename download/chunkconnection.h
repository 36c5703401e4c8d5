#pragma once

#include <QNetworkReply>
#include <QObject>

#include <functional>

class CurlSession;
class QNetworkRequest;

// One live request of one byte range: the reply, the session it runs on, the
// range (by index) it serves and the offset it asked for, when it went out
// and when its data last came, whether its first answer was accepted and
// whether it only drains its buffered rest under a speed limit, the bytes
// read through it and the retries its range has used since data last came.
//
// Owned by whoever starts it (the transfer worker keeps one per live range
// and deletes it with deleteLater once it is done). It judges no answer and
// touches no file: the owner decides from what it holds and reads the body
// through it. Its end and its errors go out as signals, so it knows nothing
// of its owner. After close() it sends nothing more and its reply is aborted
// unless finished, then released; the destructor closes it.
//
// Created, used and destroyed on one thread (the transfer's): the session
// and the reply belong to that thread; the session outlives the connection. Times are milliseconds since the
// epoch, passed in by the caller, so the stale rule gives the same verdict
// for the same moment however late it is asked.
class ChunkConnection : public QObject
{
    Q_OBJECT

public:
    // Sends request on session (it goes out once the event loop runs, so the
    // read buffer may still be set right after). retries: those the range
    // has used since its data last came, carried over from its earlier
    // requests.
    ChunkConnection(CurlSession &session, const QNetworkRequest &request, int rangeIndex, qint64 requestStart,
                    qint64 sentAtMs, int retries = 0, QObject *parent = nullptr);
    ~ChunkConnection() override;

    QNetworkReply *reply() const { return m_reply; }
    int rangeIndex() const { return m_rangeIndex; }
    qint64 requestStart() const { return m_requestStart; }
    qint64 sentAt() const { return m_sentAt; }
    // 0 until a byte was read or the speed budget held data back.
    qint64 lastDataTime() const { return m_lastDataTime; }
    qint64 bytesRead() const { return m_bytesRead; }
    int retries() const { return m_retries; }

    // The answer's head was accepted: its body may be used.
    bool validated() const { return m_validated; }
    void markValidated() { m_validated = true; }
    // The reply has finished, but its buffered rest is still to be read
    // within the speed budget.
    bool draining() const { return m_draining; }
    void setDraining(bool on) { m_draining = on; }

    // The answer turned out to be another range's (the whole file for the
    // first range): it serves that one from now on, as a fresh request
    // whose retries start at 0.
    void rebind(int rangeIndex, qint64 requestStart);

    qint64 bytesAvailable() const;
    bool isFinished() const;
    // Reads or skips up to maxBytes of the body; returns the count, 0 when
    // nothing was there. Anything that arrived is data: it resets the
    // retries and the stale clock.
    qint64 read(char *into, qint64 maxBytes, qint64 nowMs);
    qint64 skip(qint64 maxBytes, qint64 nowMs);
    // Drops whatever the reply holds unread; that is no data of the range,
    // so the clock and the retries stay.
    void discardBuffered();
    // The body from now on goes to sink as it arrives, from inside the
    // transport's call (see CurlReply::setSink: the count kept, or -1 to
    // hold the transfer until resume()); data, as for read(). An empty
    // function buffers the body again for read().
    using Sink = std::function<qint64(const char *data, qint64 size)>;
    void setSink(Sink sink);
    bool hasSink() const { return m_hasSink; }
    void resume();
    // Data is here but the speed limit holds it back: not a stall.
    void heldByBudget(qint64 nowMs);
    // The most the reply holds unread before its transfer pauses.
    void setReadBufferSize(qint64 bytes);

    struct Stale
    {
        bool stale = false;
        qint64 idleMs = 0;
    };
    // Stale once more than timeoutMs passed since the last data, or since
    // the request went out when nothing came yet; never without either.
    Stale checkStale(qint64 nowMs, qint64 timeoutMs) const;

    // Aborts the reply unless it has finished and lets go of it. No signal
    // comes from it after this.
    void close();

signals:
    void finished(ChunkConnection *connection);
    void errorOccurred(ChunkConnection *connection, QNetworkReply::NetworkError code);

private:
    void noteData(qint64 got, qint64 nowMs);

    QNetworkReply *m_reply = nullptr;
    int m_rangeIndex = -1;
    qint64 m_requestStart = 0;
    qint64 m_sentAt = 0;
    qint64 m_lastDataTime = 0;
    qint64 m_bytesRead = 0;
    int m_retries = 0;
    bool m_validated = false;
    bool m_draining = false;
    bool m_hasSink = false;
};
