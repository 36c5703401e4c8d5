#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>
#include <memory>

class CurlSession;
typedef void CURL;

// One HEAD or GET of a CurlSession, read like any QNetworkReply: status and
// headers as attributes and raw headers, the body through read() and skip(),
// finished() and errorOccurred() at the end, the errors and their texts as
// Qt names them, so the rules that judge answers do not care which transport
// carried them.
//
// What the request description says is done through libcurl's options: its
// raw headers are sent as they stand (the user agent, Accept-Encoding, a
// Host header naming the site of a request sent to an address), the
// Http2AllowedAttribute allows HTTP/2 where the server offers it, a transfer
// time-out ends a request that connects or moves nothing for that long, and
// the redirect policy is kept (at most maximumRedirectsAllowed, never from
// https to http, only once redirectAllowed() was emitted under
// UserVerifiedRedirectPolicy). Redirects are followed here rather than by
// libcurl, so the headers are always the final answer's alone.
//
// Back-pressure: once a body holds readBufferSize() unread bytes (when that
// is set), the transfer is paused until it is read below it; the server is
// then slowed by TCP (or HTTP/2 flow control). Until the body is first read,
// skipped or sunk, the pause comes at the session's receive buffer size
// already (when the read buffer is larger): an answer not yet looked at
// holds one receive buffer.
//
// A sink, once set, takes the body straight from libcurl's buffer instead:
// no copy is kept here, and the sink's answer holds the transfer back.
//
// Owned by its session (a child of it) until deleted; one thread, the
// session's. Signals come only from the event loop.
class CurlReply : public QNetworkReply
{
    Q_OBJECT

public:
    ~CurlReply() override;

    void abort() override;
    void setReadBufferSize(qint64 size) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    // Takes the body as it arrives, from inside libcurl's call: the count it
    // keeps (the rest of that piece is dropped), or -1 to be handed the same
    // bytes again after resume(). It must not start, abort or delete any
    // reply. What is buffered already goes to it at once, in order, and a
    // transfer paused meanwhile goes on (as with resume()). Cleared with an
    // empty function; the body is buffered again then.
    using Sink = std::function<qint64(const char *data, qint64 size)>;
    void setSink(Sink sink);
    // A transfer its sink held back goes on.
    void resume();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 skipData(qint64 maxSize) override;

private:
    friend class CurlSession;
    CurlReply(CurlSession *session, QNetworkAccessManager::Operation operation, const QNetworkRequest &request);

    void begin();
    void configure();
    void followRedirect();
    // libcurl has ended the transfer with this code.
    void done(int code);
    void finish(QNetworkReply::NetworkError error, const QString &text);
    // The session's calls after the libcurl call that changed us returned.
    void tell();
    void detach();
    // Hands over (or, with no destination, drops) up to maxSize unread bytes.
    qint64 takeBody(char *to, qint64 maxSize);
    void resumeIfRoom();
    // The unread body at which the transfer pauses (no limit without a read
    // buffer size).
    qint64 heldLimit() const;
    // Gives the sink what is buffered; false when it held the bytes back.
    bool handBodyToSink();

    static size_t onHeader(char *data, size_t size, size_t count, void *reply);
    static size_t onBody(char *data, size_t size, size_t count, void *reply);
    void takeHeaderLine(const QByteArray &line);
    void publishHead();

    CurlSession *m_session = nullptr;
    // The session's TLS sessions, let go only once the handle is cleaned up.
    std::shared_ptr<void> m_share;
    CURL *m_easy = nullptr;
    struct curl_slist *m_headerList = nullptr;
    QUrl m_current;
    int m_redirects = 0;
    // The head of the answer now arriving: reset by every status line, so
    // a redirect's or an interim answer's headers never mix in.
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    bool m_headComplete = false;
    bool m_headPublished = false;
    bool m_metaToTell = false;
    bool m_dataToTell = false;
    bool m_redirectPending = false;
    bool m_redirectAllowed = false;
    bool m_waitingForVerdict = false;
    QUrl m_redirectTarget;
    bool m_running = false;
    bool m_paused = false;
    bool m_done = false;
    // The body not yet read: m_body from m_bodyRead on.
    QByteArray m_body;
    qint64 m_bodyRead = 0;
    // The owner has read, skipped or sunk the body at least once.
    bool m_bodyClaimed = false;
    qint64 m_receiveBuffer = 0;
    char m_errorText[256] = {};
    Sink m_sink;
};
