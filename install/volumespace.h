#pragma once

#include "platform/freespace.h"

#include <QCoreApplication>
#include <QString>

// Free space on the volume that holds a path (or would hold it: the nearest
// existing folder above it is asked), and the room the installer keeps free
// there for the rest of the system: 2 % of the volume, at least 1 MiB and at
// most 256 MiB. Used before and while writing large amounts of data, so that
// an archive can never fill the user's disk. Plain value type; any thread.
class VolumeSpace
{
    Q_DECLARE_TR_FUNCTIONS(VolumeSpace)

public:
    // Logs once when the system gives no figures for `path`.
    explicit VolumeSpace(const QString &path);

    // False where the system gives no figures; the checks are then skipped
    // and a full disk stops the work at its first failed write.
    bool isKnown() const;
    // Asks the system again on every call; a failed reading after a good
    // one keeps the last figures.
    qint64 available();
    qint64 margin() const;
    qint64 blockSize() const;

    // The margin for a volume of `total` bytes.
    static qint64 marginFor(qint64 total);
    // "Not enough disk space: the archive needs %1, %2 is free".
    static QString notEnoughSpace(qint64 needed, qint64 available);

private:
    QString m_path;
    FreeSpace m_space;
};
