/*
 * Sorts failed requests by HTTP status and network error, and turns the result into a retry limit,
 * a yes or no, or a wait in milliseconds. Probe requests and range requests have separate rules,
 * because a range that was answered earlier in the run gets another chance.
 */
#include "download/failurepolicy.h"

#include <QLocale>

FailurePolicy::ProbeFailure FailurePolicy::probeFailureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ProbeFailure::Refused;
    // The transfer time-out ends a reply as cancelled; a cancel or pause of
    // ours never reaches the probe's failure.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return ProbeFailure::TimedOut;
    default:
        return ProbeFailure::Other;
    }
}

bool FailurePolicy::probeFailureIsTransient(int status, QNetworkReply::NetworkError error)
{
    // An HTTP status decides alone. Qt reports a network error for HTTP error answers too, so the
    // error is consulted only when no status came.
    if (status > 0)
        return (status >= 500 && status <= 599) || status == 429;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// With maxRetries 10, a refusal gets 3 rounds, a time-out 0 and anything else 10; with maxRetries
// 2, a refusal gets 2.
int FailurePolicy::probeRetryLimit(ProbeFailure kind, int maxRetries)
{
    switch (kind) {
    case ProbeFailure::Refused:
        return qMin(maxRetries, 3);
    case ProbeFailure::TimedOut:
        return 0;
    case ProbeFailure::Other:
        break;
    }
    return maxRetries;
}

bool FailurePolicy::rangeErrorIsFinal(int status, bool rangeAnsweredBefore)
{
    if (status < 400 || status > 499 || status == 408 || status == 425 || status == 429)
        return false;
    return !rangeAnsweredBefore;
}

qint64 FailurePolicy::retryAfterMs(const QByteArray &value, const QDateTime &now, qint64 capMs)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool digits = true;
    for (const char c : v)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        bool ok = false;
        const qint64 seconds = v.toLongLong(&ok);
        // Only digits reach this point, so a failed conversion means a number too large for 64
        // bits: a very long wait, hence the cap.
        if (!ok)
            return capMs;
        // Comparing in seconds first keeps the multiplication from overflowing. With capMs 60000,
        // 30 gives 30000 and 120 gives 60000.
        return seconds > capMs / 1000 ? capMs : seconds * 1000;
    }
    // The IMF-fixdate form HTTP requires ("Sun, 06 Nov 1994 08:49:37 GMT").
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    // GMT is matched as plain text, so the parsed time counts as local until this call; without it
    // the wait would be off by the zone's offset. A date already past gives 0.
    when.setTimeSpec(Qt::UTC);
    const qint64 wait = now.msecsTo(when);
    return qBound<qint64>(0, wait, capMs);
}
