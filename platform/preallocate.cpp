#include "platform/preallocate.h"
#include "platform/longpath.h"

#include "platform/allocatedsize.h"
#include "platform/freespace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

#ifndef Q_OS_WIN
// A file system whose blocks are memory (tmpfs, ramfs). Reserving them there
// zeroes the whole size at once and holds it in memory before the first byte
// has come (a third of a second per GiB, on the thread that asks), and there
// is no layout on a disk to keep. The free-space check before a download
// stands in for the reservation; a file system that fills up later stops the
// download with its write error, and it resumes from its checkpoint.
bool inMemory(int fd)
{
#ifdef Q_OS_LINUX
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0)
        return false;
    return st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC;
#else
    Q_UNUSED(fd);
    return false;
#endif
}
#endif

} // namespace

bool preAllocateFile(const QString &path, qint64 size)
{
    if (size <= 0)
        return true;

    // Where the file system gives no figures the reservation below still
    // fails on a full disk (fallocate), or the first write does.
    const FreeSpace space = FreeSpace::at(QFileInfo(path).absolutePath());
    // The file replaced below gives its space back first.
    const qint64 avail = space.available + allocatedFileSize(path);
    if (space.isKnown() && avail < size) {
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
    const std::wstring wpath = LongPath::forApi(path);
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
    // fallocate reserves the blocks without writing them. In memory (see
    // inMemory) and where the file system cannot (some network mounts) a
    // sparse ftruncate gives the right length; glibc's posix_fallocate
    // emulation is avoided because it writes every block.
    const bool reserve = !inMemory(fd);
    if (reserve && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) {
        ::close(fd);
        return true;
    }
    if (reserve && errno == ENOSPC) {
        qWarning("preAllocateFile: fallocate failed, no space, size=%lld", static_cast<long long>(size));
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        qWarning("preAllocateFile: ftruncate failed, error=%d, size=%lld", errno, static_cast<long long>(size));
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
#endif
}
