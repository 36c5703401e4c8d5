#pragma once

#include <QString>
#include <QtGlobal>

// What the file system that holds a path says about its room, asked of the
// file system itself (statvfs; GetDiskFreeSpaceExW on Windows) rather than
// looked up in the mount table: a chroot, a container or a sandbox often
// lists no mount for the folder, although writing there works. Plain value
// type; any thread. Each call asks the system again.
struct FreeSpace
{
    qint64 available = -1; // bytes the current user may still write; -1 unknown
    qint64 total = -1;     // size of the file system; -1 unknown
    qint64 blockSize = -1; // its allocation unit; -1 unknown

    // False where the system gave no figures: callers then skip their
    // checks instead of taking the space for none.
    bool isKnown() const { return available >= 0 && total > 0; }

    // `path` is asked when it exists, else the nearest existing folder above
    // it (the folder a download or install is headed for often does not
    // exist yet; the file system that will hold it is its ancestor's).
    static FreeSpace at(const QString &path);
};
