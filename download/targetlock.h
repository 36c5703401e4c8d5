#pragma once

#include <QString>

#include <memory>

class CheckpointToken;
class DownloadTask;
class FileLock;

// The lock on a download's target (`F.lock`) for one run: no second download
// writes the same target. A pause's clean checkpoint, written off the
// transfer thread, keeps its own reference, so the lock lasts until that
// checkpoint is on disk; the next run of the same task takes it over, on
// this transfer or another one, and makes that checkpoint stale first.
//
// Owned by TransferWorker, used on its thread; the registry of handed-over
// locks is shared by every transfer thread under its own mutex.
class TargetLock
{
public:
    // Takes (or keeps) the lock of t's target; false when another download
    // holds it. A file system without locks still downloads, unguarded.
    // Holding it, a link planted at the temporary or meta name is removed.
    // token: the checkpoints' stamp, for a lock of another target let go.
    bool hold(const DownloadTask &t, const std::shared_ptr<CheckpointToken> &token);
    // Lets go of the lock. While someone else still holds a reference (a
    // pause checkpoint), it is handed to the next run of the same task,
    // which bumps token before it goes on.
    void release(const std::shared_ptr<CheckpointToken> &token);
    const std::shared_ptr<FileLock> &current() const { return m_current; }

private:
    std::shared_ptr<FileLock> m_current;
    // The task the lock is held for.
    QString m_taskId;
    // What the last run held, for a resume on this transfer.
    std::weak_ptr<FileLock> m_last;
};
