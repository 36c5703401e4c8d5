/*
 * Measures download speed in two ways. SpeedMeter keeps a running byte total and, when asked,
 * blends the rate since its last sample into a smoothed figure. RateWindow keeps a ring of recent
 * samples and divides the bytes between oldest and newest by the time between them; it does no
 * locking of its own.
 */
#include "download/speedmeter.h"

#include <QMutexLocker>

#include <chrono>
#include <utility>

namespace {
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

SpeedMeter::SpeedMeter(Clock clockToUse)
    : clock(clockToUse ? std::move(clockToUse) : Clock(steadyMilliseconds))
{
    lastTimeMs = clock();
}

void SpeedMeter::reset()
{
    QMutexLocker locker(&lock);
    totalBytes.store(0);
    lastBytes = 0;
    lastTimeMs = clock();
    speed = 0;
}

void SpeedMeter::addBytes(qint64 n)
{
    totalBytes.fetch_add(n);
}

void SpeedMeter::addBaseline(qint64 n)
{
    // Both counts move under the lock, so currentSpeed() cannot see the total raised without
    // lastBytes and report a burst.
    QMutexLocker locker(&lock);
    totalBytes.fetch_add(n);
    lastBytes += n;
}

qint64 SpeedMeter::currentSpeed()
{
    QMutexLocker locker(&lock);
    const qint64 now = clock();
    const qint64 dt = now - lastTimeMs;
    if (dt >= 200) {
        const qint64 total = totalBytes.load();
        const qint64 instant = (total - lastBytes) * 1000 / dt;
        // From 0 the first rate is taken whole; after that, 1000 followed by 2000 gives 1300.
        if (speed == 0)
            speed = instant;
        else
            speed = qint64(0.7 * double(speed) + 0.3 * double(instant));
        lastBytes = total;
        lastTimeMs = now;
    }
    return speed;
}

void RateWindow::restart(qint64 requestStart)
{
    head = 0;
    count = 0;
    request = requestStart;
}

void RateWindow::sample(qint64 nowMs, qint64 requestStart, qint64 bytes)
{
    if (requestStart != request || (count > 0 && bytes < counts[(head + count - 1) % Capacity]))
        restart(requestStart);
    // When full, the oldest sample goes: with head at 0, head becomes 1 and the new sample reuses
    // slot 0.
    if (count == Capacity) {
        head = (head + 1) % Capacity;
        --count;
    }
    const int slot = (head + count) % Capacity;
    times[slot] = nowMs;
    counts[slot] = bytes;
    ++count;
}

qint64 RateWindow::spanMs() const
{
    if (count < 2)
        return 0;
    return times[(head + count - 1) % Capacity] - times[head];
}

qint64 RateWindow::rate() const
{
    const qint64 span = spanMs();
    if (span <= 0)
        return 0;
    const qint64 bytes = counts[(head + count - 1) % Capacity] - counts[head];
    return bytes * 1000 / span;
}
