#include "download/requestbuilder.h"

#include "base/textutils.h"
#include "download/curlsession.h"
#include "download/responsecheck.h"

#include <QDebug>
#include <QHostInfo>
#include <QHttp2Configuration>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

RequestBuilder::RequestBuilder(QObject *parent)
    : QObject(parent)
{
}

RequestBuilder::~RequestBuilder()
{
    if (m_dnsLookupId >= 0)
        QHostInfo::abortHostLookup(m_dnsLookupId);
}

QString RequestBuilder::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                          "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
}

QString RequestBuilder::logSafeUrl(const QString &url)
{
    // Share links carry keys in the query and some addresses carry a login;
    // neither belongs in a log.
    if (!QUrl(url).isValid())
        return QStringLiteral("<invalid url>");
    return urlForDisplay(url);
}

QString RequestBuilder::rewriteShareLink(const QString &url)
{
    const QUrl u(url);
    const QString host = u.host(QUrl::FullyDecoded).toLower();
    if (host.contains(QLatin1String("1drv.ms")) || host.contains(QLatin1String("onedrive.live.com")))
        return url;
    if (host.contains(QLatin1String("sharepoint.com"))) {
        const QString path = u.path(QUrl::FullyDecoded);
        const QString key = QUrlQuery(u).queryItemValue(QStringLiteral("e"), QUrl::FullyDecoded);
        if (!key.isEmpty())
            return QStringLiteral("https://%1/download?resId=%2&authkey=%3").arg(host, path, key);
    }
    return url;
}

QString RequestBuilder::fetchUrl(const QString &taskUrl)
{
    return rewriteShareLink(taskUrl);
}

void RequestBuilder::setProxy(const QNetworkProxy &proxy)
{
    m_proxy = proxy;
}

bool RequestBuilder::proxyInUse() const
{
    // DefaultProxy would mean the system's choice, which names no proxy of
    // ours; the run's setting is either a proxy or NoProxy.
    const QNetworkProxy::ProxyType type = m_proxy.type();
    return type != QNetworkProxy::NoProxy && type != QNetworkProxy::DefaultProxy;
}

void RequestBuilder::applyProxy(CurlSession *session) const
{
    session->setProxy(m_proxy);
}

void RequestBuilder::dressRequest(QNetworkRequest &request, bool http2Allowed)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Qt would otherwise ask for compression and inflate silently, and the
    // bytes of a compressed ranged answer would no longer match offsets.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHttp2Configuration(QHttp2Configuration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2Allowed);
}

QNetworkRequest RequestBuilder::headProbe(const QString &taskUrl, int timeoutMs) const
{
    QNetworkRequest request{QUrl(fetchUrl(taskUrl))};
    dressRequest(request, true);
    request.setRawHeader("Accept", "*/*");
    request.setTransferTimeout(timeoutMs);
    return request;
}

QNetworkRequest RequestBuilder::getProbe(const QString &taskUrl, int timeoutMs) const
{
    QNetworkRequest request{QUrl(fetchUrl(taskUrl))};
    dressRequest(request, true);
    request.setRawHeader("Range", "bytes=0-0");
    request.setTransferTimeout(timeoutMs);
    return request;
}

QNetworkRequest RequestBuilder::chunkRequest(const QString &taskUrl, bool ranged, qint64 from, qint64 to,
                                             const QString &etag, const QString &lastModified) const
{
    QNetworkRequest request{QUrl(fetchUrl(taskUrl))};
    dressRequest(request, true);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Connection", "keep-alive");
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
    applyHostHeader(request);
    if (ranged) {
        request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(from).arg(to).toLatin1());
        // The bytes already held belong to one version of the file; a server
        // that has another answers 200 with the whole new file instead.
        const QByteArray ifRange = ResponseCheck::ifRangeValue(etag, lastModified);
        if (!ifRange.isEmpty())
            request.setRawHeader("If-Range", ifRange);
    }
    // A redirect must not be followed blindly: it would carry the Host
    // header to another server, which would then answer for the wrong site.
    if (isRouted(request))
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

void RequestBuilder::applyHostHeader(QNetworkRequest &request) const
{
    // Through a proxy the request names the host and the proxy resolves it:
    // an address looked up here may be wrong or unreachable from the proxy,
    // and the lookup itself would leak the name to the local resolver.
    if (proxyInUse())
        return;
    QUrl url = request.url();
    const QString host = url.host();
    if (m_resolvedAddress.isEmpty() || m_resolvedAddress == host || m_addressRoutingOff)
        return;
    if (url.scheme().toLower() == QLatin1String("https"))
        return;
    // The address was looked up for one host; a part on another host must
    // not be sent to it.
    if (!m_resolvedHost.isEmpty()
        && m_resolvedHost.compare(url.host(QUrl::FullyDecoded), Qt::CaseInsensitive) != 0)
        return;
    // The header carries the host as it goes on the wire: an international
    // name in its ASCII (punycode) form.
    QByteArray hostHeader = url.host(QUrl::EncodeUnicode).toLatin1();
    url.setHost(m_resolvedAddress);
    request.setUrl(url);
    const int port = url.port(-1);
    if (port > 0)
        hostHeader += ':' + QByteArray::number(port);
    request.setRawHeader("Host", hostHeader);
}

bool RequestBuilder::isRouted(const QNetworkRequest &request)
{
    return request.hasRawHeader("Host");
}

bool RequestBuilder::onRoutedRedirect(const QUrl &originalUrl, const QUrl &target)
{
    // The same server by name, or a relative redirect, which comes back with
    // the address as its host, keeps the header it expects.
    const bool sameServer = (target.host().compare(originalUrl.host(), Qt::CaseInsensitive) == 0
                             || target.host() == m_resolvedAddress)
                            && target.port(-1) == originalUrl.port(-1);
    if (!sameServer)
        m_addressRoutingOff = true;
    return sameServer;
}

void RequestBuilder::onRoutedRequestError(const QNetworkReply *reply, QNetworkReply::NetworkError code)
{
    onRoutedRequestError(reply->request().url().host(), code,
                         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

void RequestBuilder::onRoutedRequestError(const QString &usedHost, QNetworkReply::NetworkError code,
                                          bool serverAnswered)
{
    // Only a connection that never came up says anything about the address;
    // an HTTP error or a broken transfer is the server's, not the route's.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
        break;
    default:
        return;
    }
    if (serverAnswered)
        return;
    // Every request that went to the dead address fails alike; only the
    // first moves the download on, the others just retry on the new one.
    if (usedHost.isEmpty() || usedHost != m_resolvedAddress)
        return;
    const int at = m_resolvedAddresses.indexOf(m_resolvedAddress);
    if (at >= 0 && at + 1 < m_resolvedAddresses.size()) {
        m_resolvedAddress = m_resolvedAddresses.at(at + 1);
        qWarning() << "Connection to" << usedHost << "failed - trying the next address" << m_resolvedAddress;
    } else {
        m_addressRoutingOff = true;
        qWarning() << "Connection to" << usedHost << "failed and no address is left - requesting by host name";
    }
}

void RequestBuilder::precacheDns(const QString &host, int timeoutSeconds)
{
    if (!m_resolvedAddress.isEmpty() || m_dnsPending || host.isEmpty() || proxyInUse())
        return;
    m_dnsPending = true;
    const int lookup = ++m_dnsLookupSerial;
    // A resolver that never answers must not hold the first requests
    // forever: after the connection time-out the requests go by host name,
    // as after a failed look-up.
    const int waitSeconds = qMax(1, timeoutSeconds);
    QTimer::singleShot(waitSeconds * 1000, this,
                       [this, host, lookup, waitSeconds]() { giveUpLookup(host, lookup, waitSeconds); });
    if (m_hostLookupForTesting) {
        // The hook may keep the callback past this builder's life.
        QPointer<RequestBuilder> self(this);
        m_hostLookupForTesting(host, [self, host, lookup](const QList<QHostAddress> &addresses) {
            if (self)
                self->takeAnswer(host, lookup, addresses);
        });
        return;
    }
    const int id = QHostInfo::lookupHost(host, this, [this, host, lookup](const QHostInfo &info) {
        takeAnswer(host, lookup, info.addresses());
    });
    // A resolver answering at once may already have delivered.
    if (m_dnsPending && lookup == m_dnsLookupSerial)
        m_dnsLookupId = id;
}

void RequestBuilder::takeAnswer(const QString &host, int lookup, const QList<QHostAddress> &addresses)
{
    if (!m_dnsPending || lookup != m_dnsLookupSerial)
        return;
    m_dnsPending = false;
    m_dnsLookupId = -1;
    m_resolvedAddresses.clear();
    for (const QHostAddress &a : addresses) {
        const QString text = a.toString();
        if (!text.isEmpty() && !m_resolvedAddresses.contains(text))
            m_resolvedAddresses.append(text);
    }
    if (!m_resolvedAddresses.isEmpty()) {
        m_resolvedAddress = m_resolvedAddresses.first();
        m_resolvedHost = host;
        qDebug() << "DNS precache:" << host << m_resolvedAddresses;
    } else {
        qWarning() << "DNS precache failed for" << host;
    }
    emit dnsFinished();
}

void RequestBuilder::giveUpLookup(const QString &host, int lookup, int timeoutSeconds)
{
    if (!m_dnsPending || lookup != m_dnsLookupSerial)
        return;
    if (m_dnsLookupId >= 0)
        QHostInfo::abortHostLookup(m_dnsLookupId);
    m_dnsPending = false;
    m_dnsLookupId = -1;
    qWarning() << "DNS precache timed out for" << host << "after" << timeoutSeconds << "s";
    emit dnsFinished();
}
