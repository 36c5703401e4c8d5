#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CurlSession;
class QUrl;

// Builds every request of one download and decides where it goes: the
// headers all of them carry (browser user agent, no compression, the HTTP/2
// choice), the Range and If-Range of a chunk request, the proxy, share links
// turned into direct addresses, and routing of plain-HTTP chunk requests to
// an address resolved once, with the Host header naming the site.
//
// Owned by one transfer (a member of TransferWorker) and used on that
// transfer's thread only; it knows nothing of the transfer. It hands out
// finished QNetworkRequests and says through dnsFinished when the host
// look-up that the first chunk requests wait for has ended. Nothing here
// blocks: the look-up is asynchronous and gives up after a time-out.
//
// Promises: a request through a proxy always names the host (the proxy
// resolves it); an https request always keeps its host name, so the
// certificate is checked against it; an address looked up for one host is
// never used for another; once a routed request met another server, or
// every address refused the connection, requests go by host name for good.
class RequestBuilder : public QObject
{
    Q_OBJECT

public:
    // Test hook: a look-up of host that answers through the callback (at
    // once, later, or never) instead of the system resolver.
    using HostLookup = std::function<void(const QString &host,
                                          std::function<void(const QList<QHostAddress> &)> answer)>;

    explicit RequestBuilder(QObject *parent = nullptr);
    ~RequestBuilder() override;

    static QString userAgent();
    // Scheme, host and path of an address: what log lines may show.
    static QString logSafeUrl(const QString &url);
    // A business share link as its direct download address; any other
    // address unchanged.
    static QString rewriteShareLink(const QString &url);
    // The address every request for the task's address goes to, so the size
    // the probe learns is the size of the bytes the ranges fetch.
    static QString fetchUrl(const QString &taskUrl);

    // The proxy of the run (NoProxy for none). Set before its first request.
    void setProxy(const QNetworkProxy &proxy);
    QNetworkProxy proxy() const { return m_proxy; }
    bool proxyInUse() const;
    // Puts the run's proxy on the transport; NoProxy overrides whatever the
    // environment's proxy settings say.
    void applyProxy(CurlSession *session) const;

    // The probes, by host name: HEAD with Accept, or GET of the first byte.
    // HTTP/2 is allowed; timeoutMs bounds the whole request.
    QNetworkRequest headProbe(const QString &taskUrl, int timeoutMs) const;
    QNetworkRequest getProbe(const QString &taskUrl, int timeoutMs) const;
    // One range (over a connection of its own with HTTP/1.1, as a stream of
    // a shared connection with HTTP/2; never pipelined), to the resolved address where that is allowed. ranged: bytes from..to
    // (inclusive), with If-Range naming the version of the bytes already
    // held; without it the whole file is asked for.
    QNetworkRequest chunkRequest(const QString &taskUrl, bool ranged, qint64 from, qint64 to,
                                 const QString &etag, const QString &lastModified) const;

    // Sends a plain-HTTP request to the resolved address with a Host header.
    void applyHostHeader(QNetworkRequest &request) const;
    // Went to an address rather than the host name: its redirects and
    // connection failures are to be handed back here.
    static bool isRouted(const QNetworkRequest &request);
    // A routed request of originalUrl is redirected to target. True: it may
    // follow with its Host header (same server). False: another server,
    // which must not get that header; from now on requests go by host name.
    bool onRoutedRedirect(const QUrl &originalUrl, const QUrl &target);
    // A routed request failed. A connection that never came up to the
    // address in use moves on to the next address, after the last to the
    // host name; anything the server answered says nothing about the route.
    void onRoutedRequestError(const QNetworkReply *reply, QNetworkReply::NetworkError code);
    void onRoutedRequestError(const QString &usedHost, QNetworkReply::NetworkError code, bool serverAnswered);

    QString resolvedAddress() const { return m_resolvedAddress; }
    QStringList resolvedAddresses() const { return m_resolvedAddresses; }
    // The host resolvedAddress belongs to.
    QString resolvedHost() const { return m_resolvedHost; }
    bool addressRoutingOff() const { return m_addressRoutingOff; }

    // Looks host up once for the lifetime of this builder (nothing while an
    // address is known, a look-up runs, or a proxy is in use). dnsFinished
    // follows when it answers, or after timeoutSeconds when it does not.
    void precacheDns(const QString &host, int timeoutSeconds);
    bool dnsPending() const { return m_dnsPending; }
    void setHostLookupForTesting(HostLookup lookup) { m_hostLookupForTesting = std::move(lookup); }

signals:
    // The look-up ended (answered, failed or timed out); requests built from
    // now on use its result.
    void dnsFinished();

private:
    static void dressRequest(QNetworkRequest &request, bool http2Allowed);
    void takeAnswer(const QString &host, int lookup, const QList<QHostAddress> &addresses);
    void giveUpLookup(const QString &host, int lookup, int timeoutSeconds);

    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QString m_resolvedAddress;
    // Every address the host resolved to, in the resolver's order;
    // m_resolvedAddress is the one in use.
    QStringList m_resolvedAddresses;
    QString m_resolvedHost;
    bool m_addressRoutingOff = false;
    bool m_dnsPending = false;
    int m_dnsLookupId = -1;
    // Numbers the look-ups, so a late answer or time-out of an earlier one
    // is recognised.
    int m_dnsLookupSerial = 0;
    HostLookup m_hostLookupForTesting;
};
