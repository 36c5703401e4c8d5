#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// `path` itself when nothing exists there, otherwise the first free
// "dir/base (n).suffix" for n = 1..9999 (absolute); `path` when all are taken.
QString uniqueFilePath(const QString &path);

// Makes sure the directory exists, creating missing parents. True when it
// exists afterwards.
bool ensureDirectory(const QString &path);

// Bytes available to the current user on the volume holding `path` (or that
// will hold it: see FreeSpace::at); -1 when the system cannot tell, which
// callers take as unknown, never as a full disk.
qint64 availableDiskSpace(const QString &path);

// availableDiskSpace(path) plus the space the files in `reclaimable` occupy
// now (allocated blocks, not length; links and missing files count 0): for a
// check before those files are replaced on the same volume. -1 when unknown.
qint64 availableDiskSpaceReclaiming(const QString &path, const QStringList &reclaimable);

// Puts `source` in place of `destination` (replacing what is there) and
// removes the source name. Atomic where the file system allows it: the old
// destination is never deleted before the new file is in place, so a failed
// call leaves both files as they were. A source that is a link is refused.
// True on success.
bool replaceFile(const QString &source, const QString &destination);
