#include "platform/preallocate.h"

#include "platform/allocatedsize.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool preAllocateFile(const QString &path, qint64 size)
{
    if (size <= 0)
        return true;

    const QString dir = QFileInfo(path).absolutePath();
    // The file replaced below gives its space back first.
    const qint64 avail = QStorageInfo(dir).bytesAvailable() + allocatedFileSize(path);
    if (avail < size) {
        qWarning("preAllocateFile: insufficient disk space. Need %lld, available %lld",
                 static_cast<long long>(size), static_cast<long long>(avail));
        return false;
    }

    // Removes a link at the name as well (never what it points at); the
    // create below then refuses anything that appears there in between.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink())
        QFile::remove(path);

#ifdef Q_OS_WIN
    const std::wstring wpath = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        qWarning("preAllocateFile: CreateFileW failed, error=%lu, path=%s",
                 static_cast<unsigned long>(GetLastError()), qUtf8Printable(path));
        return false;
    }
    LARGE_INTEGER li;
    li.QuadPart = size;
    if (!SetFilePointerEx(h, li, nullptr, FILE_BEGIN)) {
        qWarning("preAllocateFile: SetFilePointerEx failed, error=%lu",
                 static_cast<unsigned long>(GetLastError()));
        CloseHandle(h);
        return false;
    }
    if (!SetEndOfFile(h)) {
        qWarning("preAllocateFile: SetEndOfFile failed, error=%lu, size=%lld",
                 static_cast<unsigned long>(GetLastError()), static_cast<long long>(size));
        CloseHandle(h);
        return false;
    }
    CloseHandle(h);
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("preAllocateFile: open failed, error=%d, path=%s", errno, qUtf8Printable(path));
        return false;
    }
    // fallocate reserves the blocks without writing them. Where the file
    // system cannot (tmpfs on old kernels, some network mounts) a sparse
    // ftruncate still gives the right length; glibc's posix_fallocate
    // emulation is avoided because it writes every block.
    int rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    if (rc != 0) {
        const int err = errno;
        if (err == ENOSPC) {
            qWarning("preAllocateFile: fallocate failed, no space, size=%lld", static_cast<long long>(size));
            ::close(fd);
            return false;
        }
        rc = ::ftruncate(fd, static_cast<off_t>(size));
        if (rc != 0) {
            qWarning("preAllocateFile: ftruncate failed, error=%d, size=%lld", errno,
                     static_cast<long long>(size));
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
#endif
}
