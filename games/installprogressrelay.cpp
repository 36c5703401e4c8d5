/*
 * Holds back install progress per game and sends it on in batches. onProgress() and onDetail()
 * overwrite the game's pending values, then schedule() either flushes at once or starts the timer
 * for the rest of the interval. The interval is shared by all games, counted from the last flush.
 */
#include "games/installprogressrelay.h"

#include "install/installmanager.h"

InstallProgressRelay::InstallProgressRelay(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InstallProgressRelay::flush);
}

void InstallProgressRelay::attach(InstallManager *manager)
{
    connect(manager, &InstallManager::installProgress, this, &InstallProgressRelay::onProgress);
    connect(manager, &InstallManager::installDetailProgress, this, &InstallProgressRelay::onDetail);
    connect(manager, &InstallManager::installStarted, this, &InstallProgressRelay::drop);
    connect(manager, &InstallManager::installFinished, this,
            [this](const InstallResult &result) { drop(result.gameId); });
}

void InstallProgressRelay::setInterval(int milliseconds)
{
    // At 0 nothing is held back: each new value is flushed at once. A timer already running keeps
    // its old delay.
    m_intervalMs = qMax(0, milliseconds);
}

void InstallProgressRelay::onProgress(const QString &gameId, int percent)
{
    Pending &pending = m_pending[gameId];
    pending.hasPercent = true;
    pending.percent = percent;
    // Must follow the writes above, as schedule() may flush right away and empty m_pending.
    schedule();
}

void InstallProgressRelay::onDetail(const QString &gameId, const QString &info)
{
    Pending &pending = m_pending[gameId];
    pending.hasDetail = true;
    pending.detail = info;
    schedule();
}

void InstallProgressRelay::drop(const QString &gameId)
{
    m_pending.remove(gameId);
    if (m_pending.isEmpty())
        m_timer.stop();
}

void InstallProgressRelay::schedule()
{
    if (m_timer.isActive())
        return;
    // Before the first flush the clock is invalid and the interval counts as over. With 50 ms set
    // and 20 ms gone, the timer starts for 30.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : m_intervalMs;
    if (since >= m_intervalMs) {
        flush();
        return;
    }
    m_timer.start(int(m_intervalMs - since));
}

void InstallProgressRelay::flush()
{
    // Restarted before emitting, so values a receiver feeds in meanwhile wait for the timer
    // instead of flushing from within this loop, as long as the interval is above 0.
    m_sinceFlush.start();
    // A receiver may feed the relay again (or drop a game) while we emit.
    const QHash<QString, Pending> batch = std::exchange(m_pending, {});
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        if (it->hasPercent)
            emit installProgress(it.key(), it->percent);
        if (it->hasDetail)
            emit installDetailProgress(it.key(), it->detail);
    }
}
