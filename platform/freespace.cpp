/*
 * Finds how much room a path's file system has. The path is first walked up to something that
 * exists, then the system is asked about that; a query that fails leaves its figures at -1.
 */
#include "platform/freespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <sys/statvfs.h>
#endif

namespace {

// With only /srv present, /srv/games/new is tried first, then /srv/games, and /srv is returned.
QString nearestExisting(const QString &path)
{
    QString probe = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        const QFileInfo info(probe);
        if (info.exists())
            return probe;
        const QString up = info.absolutePath();
        // A root is its own parent, so the climb ends here even when the root does not exist, such
        // as an absent drive.
        if (up == probe)
            return probe;
        probe = up;
    }
}

} // namespace

FreeSpace FreeSpace::at(const QString &path)
{
    const QString probe = nearestExisting(path);
    FreeSpace space;
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(probe).toStdWString();
    ULARGE_INTEGER toCaller, total, totalFree;
    if (GetDiskFreeSpaceExW(native.c_str(), &toCaller, &total, &totalFree)) {
        space.available = static_cast<qint64>(toCaller.QuadPart);
        space.total = static_cast<qint64>(total.QuadPart);
    }
    wchar_t volume[MAX_PATH + 1];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    // GetDiskFreeSpaceW wants the volume's root, not a folder in it. 8 sectors of 512 bytes give a
    // block size of 4096.
    if (GetVolumePathNameW(native.c_str(), volume, MAX_PATH + 1)
        && GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        space.blockSize = qint64(sectorsPerCluster) * bytesPerSector;
#else
    const QByteArray native = QFile::encodeName(probe);
    struct statvfs st {};
    int r;
    do {
        r = ::statvfs(native.constData(), &st);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        // f_frsize is the unit the block counts are in; f_bsize the size
        // writes are best made in, which is what a file's blocks round to.
        const qint64 unit = st.f_frsize > 0 ? qint64(st.f_frsize) : qint64(st.f_bsize);
        // f_bavail leaves out blocks reserved for the superuser. The cast comes first so the
        // product is computed in 64 bits.
        space.available = qint64(st.f_bavail) * unit;
        space.total = qint64(st.f_blocks) * unit;
        space.blockSize = st.f_bsize > 0 ? qint64(st.f_bsize) : -1;
    }
#endif
    return space;
}
