#include "platform/filelock.h"
#include "platform/longpath.h"

#include "platform/linksafefile.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

FileLock::FileLock(const QString &path)
    : m_path(path)
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::tryLock(QString *error)
{
    QString why;
    const bool locked = lockFile(why);
    if (!locked && error)
        *error = why;
    return locked;
}

#ifdef Q_OS_WIN

bool FileLock::lockFile(QString &error)
{
    if (isLocked())
        return true;
    m_busy = false;
    if (!LinkSafeFile::removeLink(m_path)) {
        error = qt_error_string(int(GetLastError()));
        return false;
    }
    const std::wstring w = LongPath::forApi(m_path);
    // Delete-on-close: the file goes with the last handle, the holder's or a
    // refused contender's, so none is left beside a finished download.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        m_busy = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
        error = qt_error_string(int(code));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        error = QStringLiteral("a link appeared at the lock file's name");
        return false;
    }
    OVERLAPPED ov = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        m_busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
        error = qt_error_string(int(code));
        return false;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return true;
}

void FileLock::unlock()
{
    if (!isLocked())
        return;
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    OVERLAPPED ov = {};
    UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
    m_handle = -1;
}

#else

bool FileLock::lockFile(QString &error)
{
    if (isLocked())
        return true;
    m_busy = false;
    const QByteArray native = QFile::encodeName(m_path);
    // A holder removes the file while it still holds the lock. Whoever was
    // waiting on that old file then locks a name that is gone, sees that the
    // name no longer leads to its file, and tries again on a fresh one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!LinkSafeFile::removeLink(m_path)) {
            error = qt_error_string(errno);
            return false;
        }
        int fd;
        do {
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ELOOP)
                continue;
            error = qt_error_string(errno);
            return false;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            m_busy = err == EWOULDBLOCK;
            error = qt_error_string(err);
            return false;
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_handle = fd;
            return true;
        }
        ::close(fd);
    }
    error = QStringLiteral("the lock file keeps changing");
    return false;
}

void FileLock::unlock()
{
    if (!isLocked())
        return;
    // Removed before the lock is let go, so nobody can lock a file that is
    // about to vanish from under them.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_handle));
    m_handle = -1;
}

#endif
