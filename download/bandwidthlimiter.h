#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

// The process-wide download speed budget, shared by every running engine. A
// token bucket: engines ask for the bytes they would read and get at most
// what the budget allows now; what they do not read stays in the reply's
// buffer and TCP flow control slows the sender.
//
// The limiter never reads the settings. Whoever owns them tells it the
// user's limit ("download/maxSpeed") when they are read at start and again
// whenever the user changes it; running downloads follow at their next read.
// Tools and tests may fix a rate of their own over it. Thread-safe.
class BandwidthLimiter
{
public:
    static BandwidthLimiter *instance();

    // Bytes per second now; 0 = unlimited.
    qint64 rate();
    bool isLimited() { return rate() > 0; }
    // Grants up to `wanted` bytes (all of them when unlimited).
    qint64 acquire(qint64 wanted);
    // Charges bytes that had to be taken without asking (the tail of a
    // finished reply): the budget goes into debt, so the other connections
    // wait until the average is back at the limit.
    void consume(qint64 bytes);

    // The user's limit in KiB/s, as the setting holds it; 0 or less is
    // unlimited.
    void setLimitKiBps(int kilobytesPerSecond);

    // Tests and tools: a fixed rate in bytes per second in place of the
    // user's limit; a negative value goes back to that limit.
    void setRateOverride(qint64 bytesPerSecond);

private:
    BandwidthLimiter();
    // Caller holds m_lock.
    void applyRate();
    void refill(qint64 currentRate);

    QMutex m_lock;
    QElapsedTimer m_clock;
    qint64 m_rate = 0;
    qint64 m_limit = 0;
    qint64 m_override = -1;
    double m_tokens = 0;
    qint64 m_lastRefill = 0;
};
