#pragma once

#include <QCoreApplication>
#include <QStorageInfo>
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
    explicit VolumeSpace(const QString &path);

    // False where the system gives no figures; the checks are then skipped.
    bool isKnown() const;
    // Asks the system again on every call.
    qint64 available();
    qint64 margin() const;
    qint64 blockSize() const;

    // The margin for a volume of `total` bytes.
    static qint64 marginFor(qint64 total);
    // "Not enough disk space: the archive needs %1, %2 is free".
    static QString notEnoughSpace(qint64 needed, qint64 available);

private:
    QStorageInfo m_info;
};
