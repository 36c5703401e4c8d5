#pragma once

#include <QString>
#include <QtGlobal>

// An exclusive, non-blocking lock on a lock file, held by one download for
// the whole of its run so that a second download of the same target (in this
// process or another) is refused before it touches anything. flock(2) on
// POSIX, LockFileEx on Windows: the system drops the lock when the holder
// dies, so a crash never leaves a stale lock behind. The lock file is opened
// without following links; the holder removes it on unlock.
//
// Owned by one object on one thread at a time.
class FileLock
{
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    QString path() const { return m_path; }

    // Takes the lock without waiting. False when someone else holds it
    // (heldElsewhere()) or the lock file cannot be made; `error` says why,
    // in English, for the log.
    bool tryLock(QString *error = nullptr);
    void unlock();
    bool isLocked() const { return m_handle != -1; }
    bool heldElsewhere() const { return m_busy; }

private:
    bool lockFile(QString &error);

    QString m_path;
    qintptr m_handle = -1;
    bool m_busy = false;
};
