#include "download/targetlock.h"

#include "base/fileutils.h"
#include "download/checkpointtoken.h"
#include "download/downloadtask.h"
#include "platform/filelock.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
// Locks that a paused run left to its clean checkpoint, still being written
// on the pause pool, by lock path: the next run of the same task takes the
// lock over even on another engine (the queue lets a paused task's engine
// go), and makes that checkpoint stale first, as a start on the same engine
// does. Any transfer thread.
struct HandedLock
{
    std::weak_ptr<FileLock> lock;
    std::weak_ptr<CheckpointToken> token;
    QString taskId;
};

QMutex &handedLocksMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, HandedLock> &handedLocks()
{
    static QHash<QString, HandedLock> locks;
    return locks;
}

std::shared_ptr<FileLock> takeHandedLock(const QString &lockPath, const QString &taskId)
{
    QMutexLocker locker(&handedLocksMutex());
    const HandedLock handed = handedLocks().take(lockPath);
    std::shared_ptr<FileLock> lock = handed.lock.lock();
    if (!lock || handed.taskId != taskId || !lock->isLocked())
        return nullptr;
    if (const std::shared_ptr<CheckpointToken> token = handed.token.lock())
        token->bump();
    return lock;
}

void handOverLock(const std::shared_ptr<FileLock> &lock, const std::shared_ptr<CheckpointToken> &token,
                  const QString &taskId)
{
    QMutexLocker locker(&handedLocksMutex());
    QHash<QString, HandedLock> &locks = handedLocks();
    // Entries whose checkpoint has finished have nothing left to hand over.
    for (auto it = locks.begin(); it != locks.end();)
        it = it->lock.expired() ? locks.erase(it) : std::next(it);
    locks.insert(lock->path(), {lock, token, taskId});
}

} // namespace

bool TargetLock::hold(const DownloadTask &t, const std::shared_ptr<CheckpointToken> &token)
{
    const QString lockPath = t.lockFilePath();
    if (m_current && m_current->path() != lockPath)
        release(token);
    if (!m_current) {
        const std::shared_ptr<FileLock> held = m_last.lock();
        if (held && held->path() == lockPath && held->isLocked())
            m_current = held;
    }
    if (!m_current)
        m_current = takeHandedLock(lockPath, t.id);
    if (!m_current)
        m_current = std::make_shared<FileLock>(lockPath);
    m_taskId = t.id;
    // The folder may not exist before the first download into it; the lock
    // file has to live there.
    ensureDirectory(t.savePath);
    QString lockError;
    if (!m_current->tryLock(&lockError)) {
        if (m_current->heldElsewhere())
            return false;
        // A file system without locks (some network mounts) still downloads;
        // it only loses the guard against a second run.
        qWarning() << "Could not lock" << t.fileName << "-" << lockError;
    }
    // Holding the lock, the names beside the target are ours: a link planted
    // there goes before anything reads or writes through it.
    LinkSafeFile::removeLink(t.activeTempFilePath());
    LinkSafeFile::removeLink(t.activeMetaFilePath());
    return true;
}

void TargetLock::release(const std::shared_ptr<CheckpointToken> &token)
{
    // The last reference lets go of the lock (FileLock unlocks when deleted);
    // until then, a pause checkpoint still holding it hands it to the next
    // run of the task.
    if (m_current && token && m_current.use_count() > 1)
        handOverLock(m_current, token, m_taskId);
    m_last = m_current;
    m_current.reset();
}
