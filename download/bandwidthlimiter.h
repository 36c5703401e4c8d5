#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

// The process-wide download speed budget ("download/maxSpeed", KB/s, 0 =
// unlimited), shared by every running engine. A token bucket: engines ask
// for the bytes they would read and get at most what the budget allows now;
// what they do not read stays in the reply's buffer and TCP flow control
// slows the sender. The setting is re-read at use (at most every 200 ms) on
// the window's thread, where DownloadEngine asks at every start and report;
// other threads use the last value read, so a change applies to running
// downloads within a second. Thread-safe.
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

    // Tests and tools: a fixed rate in bytes per second instead of the
    // setting; a negative value goes back to the setting.
    void setRateOverride(qint64 bytesPerSecond);

private:
    BandwidthLimiter();
    void refill(qint64 currentRate);

    QMutex m_lock;
    QElapsedTimer m_clock;
    qint64 m_rate = 0;
    qint64 m_rateReadAt = -1000000;
    qint64 m_override = -1;
    double m_tokens = 0;
    qint64 m_lastRefill = 0;
};
