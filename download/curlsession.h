#pragma once

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class CurlReply;
class QNetworkRequest;
class QSocketNotifier;

typedef void CURLM;
typedef void CURL;
typedef void CURLSH;

// The transport of the download engine: one libcurl multi handle, driven by
// this thread's event loop (a QSocketNotifier per socket curl watches, one
// QTimer for curl's time-outs). It hands out CurlReply objects for HEAD and
// GET requests described as QNetworkRequests. Every request of one session
// shares its connection cache, DNS cache and TLS sessions, so the probe, the
// ranges and the next file on the same host reuse open connections, and
// several requests to an HTTP/2 server share one connection.
//
// Owned by one transfer (the worker) and used on its thread only; no thread
// of its own. The replies are its children. It outlives none of them: its
// destructor aborts the replies still open. A reply reports only from the
// event loop, never from inside a libcurl call, so its signal handlers may
// abort or delete any reply.
//
// TLS: peers are verified against the system's store plus the certificates in
// SSL_CERT_FILE and SSL_CERT_DIR (as OpenSSL programs take them) and the
// session's extra CA file.
class CurlSession : public QObject
{
    Q_OBJECT

public:
    explicit CurlSession(QObject *parent = nullptr);
    ~CurlSession() override;

    // Applies to requests started from now on. NoProxy (or DefaultProxy)
    // means a direct connection, whatever the environment names.
    void setProxy(const QNetworkProxy &proxy) { m_proxy = proxy; }
    QNetworkProxy proxy() const { return m_proxy; }
    // A PEM file of certificate authorities trusted besides the system's;
    // empty for none. Applies to connections opened from now on.
    void setExtraCaFile(const QString &path);
    QString extraCaFile() const { return m_extraCaFile; }

    // libcurl's receive buffer of requests started from now on.
    void setReceiveBufferSize(qint64 bytes) { m_receiveBuffer = bytes; }
    qint64 receiveBufferSize() const { return m_receiveBuffer; }

    CurlReply *get(const QNetworkRequest &request);
    CurlReply *head(const QNetworkRequest &request);

    // Connections opened since the session began (a reused one not
    // counted again). For tests and benchmarks.
    qint64 connectionsOpened() const { return m_connectionsOpened; }

private:
    friend class CurlReply;
    struct Socket;
    struct TrustedCerts;

    // CurlReply's side.
    void start(CurlReply *reply, CURL *easy);
    void stop(CurlReply *reply, CURL *easy);
    void noteData(CurlReply *reply);
    void noteConnection() { ++m_connectionsOpened; }
    // The TLS sessions every request of this session resumes from (libcurl
    // keeps them per request otherwise, so each range would pay a full
    // handshake). Held by the replies too: it must outlive every handle
    // that uses it, and a reply may outlive the session.
    struct Share;
    std::shared_ptr<Share> share() const { return m_share; }
    // Passed to every easy handle: adds the extra authorities to the TLS
    // context of a new connection.
    static int addTrustedCerts(CURL *easy, void *sslContext, void *session);

    static int onSocket(CURL *easy, int fd, int what, void *session, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *session);
    void action(int fd, int mask);
    void deliver();
    void dropSocket(int fd);

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<int, Socket *> m_sockets;
    QSet<CurlReply *> m_replies;
    // Replies that got data or a head during the last libcurl call; told
    // once it has returned.
    QList<QPointer<CurlReply>> m_dirty;
    bool m_delivering = false;
    bool m_deliverQueued = false;
    bool m_inAction = false;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QString m_extraCaFile;
    std::shared_ptr<TrustedCerts> m_trusted;
    std::shared_ptr<Share> m_share;
    qint64 m_connectionsOpened = 0;
    qint64 m_receiveBuffer = 131072;
};
