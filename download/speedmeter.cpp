#include "download/speedmeter.h"

#include <QMutexLocker>

SpeedMeter::SpeedMeter()
{
    timer.start();
}

void SpeedMeter::reset()
{
    QMutexLocker locker(&lock);
    timer.restart();
    totalBytes.store(0);
    lastBytes = 0;
    lastTimeMs = 0;
    speed = 0;
}

void SpeedMeter::addBytes(qint64 n)
{
    totalBytes.fetch_add(n);
}

void SpeedMeter::addBaseline(qint64 n)
{
    QMutexLocker locker(&lock);
    totalBytes.fetch_add(n);
    lastBytes += n;
}

qint64 SpeedMeter::currentSpeed()
{
    QMutexLocker locker(&lock);
    const qint64 now = timer.elapsed();
    const qint64 dt = now - lastTimeMs;
    if (dt >= 200) {
        const qint64 total = totalBytes.load();
        const qint64 instant = (total - lastBytes) * 1000 / dt;
        if (speed == 0)
            speed = instant;
        else
            speed = qint64(0.7 * double(speed) + 0.3 * double(instant));
        lastBytes = total;
        lastTimeMs = now;
    }
    return speed;
}
