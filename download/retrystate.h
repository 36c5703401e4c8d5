#pragma once

#include <QNetworkReply>
#include <QString>
#include <QtGlobal>

// Why a download is not moving and when it tries again: set by the transfer
// each time it schedules another try of a range or of the size probe, and
// carried with the task to the window, which shows it on the row, the game
// page and the status bar instead of a download that looks at work.
// Cleared once new bytes arrive or the run ends. Plain value type, any
// thread; not stored.
struct RetryState
{
    int attempt = 0;       // the try that comes next, from 1; 0 = not waiting
    int maxAttempts = 0;   // the retry setting of the run
    qint64 nextAtMs = 0;   // wall clock (ms since the epoch) of that try
    QString reason;        // short and in the user's words: "connection refused"
    QString proxy;         // "host:port" when it is the proxy that fails
    qint64 bytesAtFailure = 0; // the task's count when the try was scheduled

    bool waiting() const { return attempt > 0; }

    // "Reconnecting (try 3 of 30, next in 8 s)", or "Waiting for the proxy
    // 127.0.0.1:9 (connection refused)"; empty when not waiting.
    QString text(qint64 nowMs) const;

    // The short reason for a failed request.
    static QString reasonFor(QNetworkReply::NetworkError error, const QString &errorString);
    // Whether that failure is the proxy's rather than the server's. Through
    // a proxy every connection goes to the proxy, so one that cannot be made
    // or breaks is the proxy's too (Qt reports a dead HTTP proxy as a plain
    // refused connection); the server's own trouble comes back as an answer.
    static bool failsAtProxy(QNetworkReply::NetworkError error, bool proxyInUse);
};
