/*
 * Opens a file only after clearing any link at its name, with one set of functions for Windows and
 * one for POSIX systems. open() calls removeLink(), turns the Qt open mode into the system's own
 * flags, opens the name without following links, and then checks what the handle really refers to,
 * so a name swapped in between is noticed. Only then does the QFile take over the descriptor;
 * until that point each failure path closes what was opened. No state is kept between calls.
 */
#include "platform/linksafefile.h"
#include "platform/longpath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Follows the rule of QFile::open that WriteOnly alone empties the file. ReadOnly, Append or
// NewOnly beside it prevents that unless Truncate is given: WriteOnly gives true, ReadWrite false,
// ReadWrite | Truncate true.
bool truncates(QIODevice::OpenMode mode)
{
    if (mode & QIODevice::Truncate)
        return true;
    return (mode & QIODevice::WriteOnly) && !(mode & (QIODevice::ReadOnly | QIODevice::Append | QIODevice::NewOnly));
}

void setError(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

} // namespace

#ifdef Q_OS_WIN

bool LinkSafeFile::isLink(const QString &path)
{
    const std::wstring w = LongPath::forApi(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing name would
    // count as a link.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool LinkSafeFile::removeLink(const QString &path)
{
    const std::wstring w = LongPath::forApi(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    qWarning() << "Removing a link found at" << QFileInfo(path).fileName();
    // Both calls act on the reparse point itself, not on what it names.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(w.c_str()) != 0;
    // DeleteFileW refuses directories, so a directory link or junction has to take the branch
    // above.
    return DeleteFileW(w.c_str()) != 0;
}

bool LinkSafeFile::open(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error)
{
    if (!removeLink(path)) {
        setError(error, qt_error_string(int(GetLastError())));
        return false;
    }
    DWORD access = 0;
    if (mode & QIODevice::ReadOnly)
        access |= GENERIC_READ;
    if (mode & QIODevice::WriteOnly)
        access |= GENERIC_WRITE;
    // NewOnly is tested first, as it must fail on an existing file whatever else is set. WriteOnly
    // gives CREATE_ALWAYS, ReadWrite OPEN_ALWAYS, WriteOnly | ExistingOnly TRUNCATE_EXISTING, and
    // plain ReadOnly OPEN_EXISTING, which does not create.
    DWORD disposition = OPEN_ALWAYS;
    if (mode & QIODevice::NewOnly)
        disposition = CREATE_NEW;
    else if (mode & QIODevice::ExistingOnly || !(mode & QIODevice::WriteOnly))
        disposition = truncates(mode) ? TRUNCATE_EXISTING : OPEN_EXISTING;
    else if (truncates(mode))
        disposition = CREATE_ALWAYS;
    const std::wstring w = LongPath::forApi(path);
    HANDLE h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        setError(error, qt_error_string(int(GetLastError())));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // The open takes a reparse point as itself, so one that appeared after removeLink() shows in
    // the handle's attributes.
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        setError(error, QStringLiteral("a link appeared at the name"));
        return false;
    }
    int flags = _O_BINARY;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= _O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= _O_WRONLY;
    else
        flags |= _O_RDONLY;
    if (mode & QIODevice::Append)
        flags |= _O_APPEND;
    // From here the descriptor owns the handle and closing it closes both, so the later failure
    // calls _close() alone; when no descriptor was made, CloseHandle() is still needed.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        setError(error, QStringLiteral("no descriptor for the handle"));
        return false;
    }
    if (!file.open(fd, mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly), QFileDevice::AutoCloseHandle)) {
        _close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
}

#else

bool LinkSafeFile::isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LinkSafeFile::removeLink(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    qWarning() << "Removing a link found at" << QFileInfo(path).fileName();
    // ENOENT means the link went away between the two calls, which is the wanted result.
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

bool LinkSafeFile::open(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error)
{
    if (!removeLink(path)) {
        setError(error, qt_error_string(errno));
        return false;
    }
    int flags = O_NOFOLLOW | O_CLOEXEC;
    // ReadWrite is ReadOnly and WriteOnly together, so both bits must be tested before WriteOnly
    // alone.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::WriteOnly) {
        if (mode & QIODevice::NewOnly)
            flags |= O_CREAT | O_EXCL;
        else if (!(mode & QIODevice::ExistingOnly))
            flags |= O_CREAT;
        if (truncates(mode))
            flags |= O_TRUNC;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
    }
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ELOOP: a link was planted between the check and the open.
        setError(error, qt_error_string(errno));
        return false;
    }
    // Asking the descriptor, not the name, describes the very file that was opened; a directory or
    // device is turned away here.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("not a regular file"));
        return false;
    }
    if (!file.open(fd, mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly | QIODevice::Truncate),
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
}

#endif
