#include "platform/allocatedsize.h"
#include "platform/longpath.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

qint64 allocatedFileSize(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring w = LongPath::forApi(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return 0;
    // The compressed size is the space on disk for sparse and compressed
    // files alike, and the length for any other.
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(w.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    return (qint64(high) << 32) | low;
#else
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // st_blocks is in 512-byte units whatever the file system's block size.
    return qint64(st.st_blocks) * 512;
#endif
}
