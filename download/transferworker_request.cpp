#include "download/transferworker.h"

#include "app/textutils.h"
#include "download/downloadtask.h"

#include <QDebug>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

QString TransferWorker::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                          "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
}

QString TransferWorker::logSafeUrl(const QString &url)
{
    // Share links carry keys in the query and some addresses carry a login;
    // neither belongs in a log.
    if (!QUrl(url).isValid())
        return QStringLiteral("<invalid url>");
    return urlForDisplay(url);
}

void TransferWorker::dressRequest(QNetworkRequest &request) const
{
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Qt would otherwise ask for compression and inflate silently, and the
    // bytes of a compressed ranged answer would no longer match offsets.
    request.setRawHeader("Accept-Encoding", "identity");
}

void TransferWorker::applyProxy()
{
    networkManager->setProxy(settings.proxy);
}

bool TransferWorker::proxyInUse() const
{
    // applyProxy sets either a proxy or NoProxy; before it ran the manager
    // holds DefaultProxy, which names no proxy of ours.
    const QNetworkProxy::ProxyType type = networkManager->proxy().type();
    return type != QNetworkProxy::NoProxy && type != QNetworkProxy::DefaultProxy;
}

void TransferWorker::applyHostHeader(QNetworkRequest &request)
{
    // Through a proxy the request names the host and the proxy resolves it:
    // an address looked up here may be wrong or unreachable from the proxy,
    // and the lookup itself would leak the name to the local resolver.
    if (proxyInUse())
        return;
    QUrl url = request.url();
    const QString host = url.host();
    if (resolvedAddress.isEmpty() || resolvedAddress == host || addressRoutingOff)
        return;
    if (url.scheme().toLower() == QLatin1String("https"))
        return;
    // The address was looked up for one host; a part on another host must
    // not be sent to it.
    if (!resolvedHost.isEmpty() && resolvedHost.compare(url.host(QUrl::FullyDecoded), Qt::CaseInsensitive) != 0)
        return;
    // The header carries the host as it goes on the wire: an international
    // name in its ASCII (punycode) form.
    QByteArray hostHeader = url.host(QUrl::EncodeUnicode).toLatin1();
    url.setHost(resolvedAddress);
    request.setUrl(url);
    const int port = url.port(-1);
    if (port > 0)
        hostHeader += ':' + QByteArray::number(port);
    request.setRawHeader("Host", hostHeader);
}

void TransferWorker::precacheDns(const QString &host)
{
    if (!resolvedAddress.isEmpty() || dnsPending || host.isEmpty() || proxyInUse())
        return;
    dnsPending = true;
    const int lookup = ++dnsLookupSerial;
    auto answered = [this, host, lookup](const QList<QHostAddress> &addresses) {
        if (!dnsPending || lookup != dnsLookupSerial)
            return;
        dnsPending = false;
        dnsLookupId = -1;
        resolvedAddresses.clear();
        for (const QHostAddress &a : addresses) {
            const QString text = a.toString();
            if (!text.isEmpty() && !resolvedAddresses.contains(text))
                resolvedAddresses.append(text);
        }
        if (!resolvedAddresses.isEmpty()) {
            resolvedAddress = resolvedAddresses.first();
            resolvedHost = host;
            qDebug() << "DNS precache:" << host << resolvedAddresses;
        } else {
            qWarning() << "DNS precache failed for" << host;
        }
        // Whichever attempt is running now waits for this answer (a lookup
        // of an earlier attempt stands in for its own).
        if (running && !paused && !cancelled)
            startPendingChunks();
    };
    // A resolver that never answers must not hold the first requests
    // forever: after the connection time-out the requests go by host name,
    // as after a failed look-up.
    QTimer::singleShot(qMax(1, timeoutSeconds) * 1000, this, [this, host, lookup]() {
        if (!dnsPending || lookup != dnsLookupSerial)
            return;
        if (dnsLookupId >= 0)
            QHostInfo::abortHostLookup(dnsLookupId);
        dnsPending = false;
        dnsLookupId = -1;
        qWarning() << "DNS precache timed out for" << host << "after" << timeoutSeconds << "s";
        if (running && !paused && !cancelled)
            startPendingChunks();
    });
    if (hostLookupForTesting) {
        hostLookupForTesting(host, answered);
        return;
    }
    dnsLookupId = QHostInfo::lookupHost(host, this, [answered](const QHostInfo &info) {
        answered(info.addresses());
    });
}

void TransferWorker::onRoutedRequestError(QNetworkReply *reply, QNetworkReply::NetworkError code)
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
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    // Every request that went to the dead address fails alike; only the
    // first moves the download on, the others just retry on the new one.
    const QString used = reply->request().url().host();
    if (used.isEmpty() || used != resolvedAddress)
        return;
    const int at = resolvedAddresses.indexOf(resolvedAddress);
    if (at >= 0 && at + 1 < resolvedAddresses.size()) {
        resolvedAddress = resolvedAddresses.at(at + 1);
        qWarning() << "Connection to" << used << "failed - trying the next address" << resolvedAddress;
    } else {
        addressRoutingOff = true;
        qWarning() << "Connection to" << used << "failed and no address is left - requesting by host name";
    }
}

QString TransferWorker::fetchUrl()
{
    return rewriteShareLink(task->currentUrl());
}

QString TransferWorker::rewriteShareLink(const QString &url)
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
