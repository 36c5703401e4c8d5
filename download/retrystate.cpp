/*
 * Turns a pending retry and the Qt network error behind it into words for the user. reasonFor()
 * and failsAtProxy() classify the same error separately, one for its wording and one for whose
 * failure it is. text() works from the stored fields and the caller's clock, and a non-empty proxy
 * takes precedence over the countdown.
 */
#include "download/retrystate.h"

#include <QCoreApplication>

QString RetryState::text(qint64 nowMs) const
{
    if (!waiting())
        return {};
    if (!proxy.isEmpty())
        return QCoreApplication::translate("RetryState", "Waiting for the proxy %1 (%2)").arg(proxy, reason);
    // Rounded up: "next in 0 s" would be shown for most of the last second.
    const qint64 leftMs = nextAtMs - nowMs;
    if (leftMs <= 0)
        return QCoreApplication::translate("RetryState", "Reconnecting (try %1 of %2)").arg(attempt).arg(maxAttempts);
    // 7200 ms left gives (7200 + 999) / 1000 = 8, and 1 ms still gives 1.
    return QCoreApplication::translate("RetryState", "Reconnecting (try %1 of %2, next in %3 s)")
        .arg(attempt)
        .arg(maxAttempts)
        .arg((leftMs + 999) / 1000);
}

bool RetryState::failsAtProxy(QNetworkReply::NetworkError error, bool proxyInUse)
{
    if (!proxyInUse)
        return false;
    // TimeoutError and OperationCanceledError are left to the default, so a plain time-out is not
    // put down to the proxy even when one is in use.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

QString RetryState::reasonFor(QNetworkReply::NetworkError error, const QString &errorString)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QCoreApplication::translate("RetryState", "connection refused");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return QCoreApplication::translate("RetryState", "connection closed");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    // Qt ends a request that overran its transfer timeout with this code, hence the time-out
    // wording.
    case QNetworkReply::OperationCanceledError:
        return QCoreApplication::translate("RetryState", "no answer");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QCoreApplication::translate("RetryState", "host not found");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QCoreApplication::translate("RetryState", "the proxy wants a password");
    default:
        return errorString;
    }
}
