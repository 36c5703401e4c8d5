#include "download/bandwidthlimiter.h"

#include <QMutexLocker>

namespace {
// The bucket holds at most this much of a second's budget, so a pause in
// reading never turns into a burst above the limit.
constexpr double BurstSeconds = 0.05;
constexpr double MinBurstBytes = 16384.0;
}

BandwidthLimiter *BandwidthLimiter::instance()
{
    static BandwidthLimiter limiter;
    return &limiter;
}

BandwidthLimiter::BandwidthLimiter()
{
    m_clock.start();
}

void BandwidthLimiter::setLimitKiBps(int kilobytesPerSecond)
{
    QMutexLocker locker(&m_lock);
    m_limit = qint64(qMax(0, kilobytesPerSecond)) * 1024;
    applyRate();
}

void BandwidthLimiter::setRateOverride(qint64 bytesPerSecond)
{
    QMutexLocker locker(&m_lock);
    m_override = bytesPerSecond;
    applyRate();
}

void BandwidthLimiter::applyRate()
{
    const qint64 newRate = m_override >= 0 ? m_override : m_limit;
    if (newRate == m_rate)
        return;
    // A new rate starts with an empty bucket: what was saved under the old
    // one must not burst out under the new one.
    m_rate = newRate;
    m_tokens = 0;
    m_lastRefill = m_clock.elapsed();
}

qint64 BandwidthLimiter::rate()
{
    QMutexLocker locker(&m_lock);
    return m_rate;
}

void BandwidthLimiter::refill(qint64 currentRate)
{
    const qint64 now = m_clock.elapsed();
    const qint64 dt = now - m_lastRefill;
    if (dt <= 0)
        return;
    m_lastRefill = now;
    const double cap = qMax(MinBurstBytes, double(currentRate) * BurstSeconds);
    m_tokens = qMin(cap, m_tokens + double(currentRate) * double(dt) / 1000.0);
}

qint64 BandwidthLimiter::acquire(qint64 wanted)
{
    const qint64 r = rate();
    if (r <= 0 || wanted <= 0)
        return qMax<qint64>(wanted, 0);
    QMutexLocker locker(&m_lock);
    refill(r);
    const qint64 granted = qMin<qint64>(wanted, qint64(m_tokens));
    m_tokens -= double(granted);
    return granted;
}

void BandwidthLimiter::consume(qint64 bytes)
{
    const qint64 r = rate();
    if (r <= 0 || bytes <= 0)
        return;
    QMutexLocker locker(&m_lock);
    refill(r);
    // At most one second of debt: a single huge tail must not silence the
    // other downloads for longer than that.
    m_tokens = qMax(-double(r), m_tokens - double(bytes));
}
