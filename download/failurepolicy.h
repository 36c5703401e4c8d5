#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>

// When a failed request is worth asking again, and how long to wait first.
// A failure that will not change by asking again ends the download at once
// instead of after every retry and its growing wait.
//
// Plain functions without state; usable from any thread.
class FailurePolicy
{
public:
    enum class ProbeFailure {
        Refused,  // nothing listens at the address
        TimedOut, // connected (or not), and no answer within the time-out
        Other,    // a broken connection, a 5xx, a 429: may be gone a moment later
    };

    // What kind of failure a probe's error is.
    static ProbeFailure probeFailureKind(QNetworkReply::NetworkError error);

    // A probe failure that may be gone a moment later: the server's own
    // trouble (5xx), "too many requests", or a connection that could not be
    // made, broke or timed out. Any other HTTP answer (a 4xx above all)
    // will not change by asking again. status: the HTTP status, 0 for none.
    static bool probeFailureIsTransient(int status, QNetworkReply::NetworkError error);

    // How many more probe rounds a failure of this kind gets, of the
    // download's `maxRetries`. A refused connection gets a few quick ones
    // (a server being restarted); a time-out has already waited its full
    // time and gets none.
    static int probeRetryLimit(ProbeFailure kind, int maxRetries);

    // An HTTP error status on a range request: true when it ends the
    // download at once. A client error (4xx, except those that mean "later":
    // 408, 425, 429) is final unless the same range was answered well before
    // in this run (a server that lost it for a moment).
    static bool rangeErrorIsFinal(int status, bool rangeAnsweredBefore);

    // A Retry-After value (seconds, or an HTTP date) as a wait from `now`,
    // at most capMs; -1 when absent or unreadable.
    static qint64 retryAfterMs(const QByteArray &value, const QDateTime &now, qint64 capMs);
};
