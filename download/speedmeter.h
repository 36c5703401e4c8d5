#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

#include <atomic>

// Thread-safe byte counter behind the speed figure: an exponentially
// smoothed rate over samples of at least 200 ms.
class SpeedMeter
{
public:
    SpeedMeter();

    void reset();
    void addBytes(qint64 n);
    qint64 currentSpeed();

    // Counts bytes that were already there before this run (a resume) without
    // letting them show up as speed in the first sample.
    void addBaseline(qint64 n);

private:
    QElapsedTimer timer;
    std::atomic<qint64> totalBytes{0};
    qint64 lastBytes = 0;
    qint64 lastTimeMs = 0;
    QMutex lock;
    qint64 speed = 0;
};
