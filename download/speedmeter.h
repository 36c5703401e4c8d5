#pragma once

#include <QMutex>
#include <QtGlobal>

#include <atomic>
#include <functional>

// Thread-safe byte counter behind the speed figure: an exponentially
// smoothed rate over samples of at least 200 ms. Time comes from the clock
// it is given (a steady clock by default), so a test can step it.
class SpeedMeter
{
public:
    // Milliseconds on a clock that never goes back; any origin.
    using Clock = std::function<qint64()>;

    explicit SpeedMeter(Clock clock = {});

    void reset();
    void addBytes(qint64 n);
    qint64 currentSpeed();

    // Counts bytes that were already there before this run (a resume) without
    // letting them show up as speed in the first sample.
    void addBaseline(qint64 n);

private:
    Clock clock;
    std::atomic<qint64> totalBytes{0};
    qint64 lastBytes = 0;
    qint64 lastTimeMs = 0;
    QMutex lock;
    qint64 speed = 0;
};

// Recent speed of one connection: the last few (time, byte count) samples of
// its chunk, taken by the progress tick, so telling a slow connection from a
// fast one costs nothing in the 2 ms poll tick. A new request (a retry, a
// split, a handover) starts a new window: its speed is the new connection's.
class RateWindow
{
public:
    static constexpr int Capacity = 8;

    // Forgets the samples; the next ones belong to the request starting at
    // requestStart.
    void restart(qint64 requestStart);
    // One sample. A different requestStart than the window's, or a count
    // that went backwards, starts the window again first.
    void sample(qint64 nowMs, qint64 requestStart, qint64 bytes);
    // Milliseconds between the oldest and the newest sample.
    qint64 spanMs() const;
    // Bytes per second over the window; 0 with fewer than two samples.
    qint64 rate() const;
    bool belongsTo(qint64 requestStart) const { return count > 0 && request == requestStart; }
    qint64 lastSampleMs() const { return count > 0 ? times[(head + count - 1) % Capacity] : 0; }

private:
    qint64 times[Capacity] = {};
    qint64 counts[Capacity] = {};
    int head = 0;
    int count = 0;
    qint64 request = -1;
};
