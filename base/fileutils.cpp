#include "base/fileutils.h"

#include "platform/allocatedsize.h"
#include "platform/filereplace.h"
#include "platform/freespace.h"
#include "platform/linksafefile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A dangling symbolic link is still an entry in the folder; writing to that
// name would follow the link.
bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString uniqueFilePath(const QString &path)
{
    if (!somethingAt(path))
        return path;
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1; n <= 9999; ++n) {
        // One arg() call each: a folder named like "50%1 off" must not
        // receive the number.
        const QString candidate = suffix.isEmpty()
            ? QStringLiteral("%1/%2 (%3)").arg(dir, base, QString::number(n))
            : QStringLiteral("%1/%2 (%3).%4").arg(dir, base, QString::number(n), suffix);
        if (!somethingAt(candidate))
            return candidate;
    }
    return path;
}

bool ensureDirectory(const QString &path)
{
    if (QDir(path).exists())
        return true;
    return QDir().mkpath(path);
}

qint64 availableDiskSpace(const QString &path)
{
    return FreeSpace::at(path).available;
}

qint64 availableDiskSpaceReclaiming(const QString &path, const QStringList &reclaimable)
{
    qint64 avail = availableDiskSpace(path);
    if (avail < 0)
        return avail;
    for (const QString &file : reclaimable)
        avail += allocatedFileSize(file);
    return avail;
}

bool replaceFile(const QString &source, const QString &destination)
{
    // A link planted at a finished download's temporary name would become
    // the final file and lead to whatever it points at.
    if (LinkSafeFile::isLink(source))
        return false;
    return atomicReplace(source, destination);
}
