/*
 * Pushes a QFile's data to the disk in two stages, Qt's buffer and then the system's cache; a
 * failure in either one gives false.
 */
#include "platform/filesync.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

bool syncFileToDisk(QFile &file)
{
    if (!file.isOpen() || !file.flush())
        return false;
    const int fd = file.handle();
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return false;
    return FlushFileBuffers(h) != 0;
#else
    int rc;
    // A signal can interrupt fsync, so EINTR alone leads to another try.
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#endif
}
