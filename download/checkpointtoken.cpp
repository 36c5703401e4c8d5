/*
 * Keeps a counter behind a mutex and runs a commit only while the counter still has the expected
 * value.
 */
#include "download/checkpointtoken.h"

#include <QMutexLocker>

qint64 CheckpointToken::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

void CheckpointToken::bump()
{
    QMutexLocker locker(&m_lock);
    ++m_value;
}

bool CheckpointToken::commitIf(qint64 taken, const std::function<bool()> &commit)
{
    QMutexLocker locker(&m_lock);
    if (m_value != taken)
        return false;
    // Runs with the lock held, so the callback must not use this token: QMutex is not recursive by
    // default.
    return commit();
}
