#include "download/failurepolicy.h"

#include <QLocale>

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
        if (!ok)
            return capMs;
        return seconds > capMs / 1000 ? capMs : seconds * 1000;
    }
    // The IMF-fixdate form HTTP requires ("Sun, 06 Nov 1994 08:49:37 GMT").
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    when.setTimeSpec(Qt::UTC);
    const qint64 wait = now.msecsTo(when);
    return qBound<qint64>(0, wait, capMs);
}
