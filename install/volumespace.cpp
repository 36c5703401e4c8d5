#include "install/volumespace.h"

#include "base/textutils.h"

#include <QDebug>
#include <QDir>

VolumeSpace::VolumeSpace(const QString &path)
    : m_path(path)
    , m_space(FreeSpace::at(path))
{
    if (!m_space.isKnown())
        qInfo().noquote() << "Free space of" << QDir::toNativeSeparators(path)
                          << "is unknown; the space check is skipped";
}

bool VolumeSpace::isKnown() const
{
    return m_space.isKnown();
}

qint64 VolumeSpace::available()
{
    // A reading that fails after a good one keeps the last figures: a
    // system that stops answering is no reason to call the disk full.
    const FreeSpace now = FreeSpace::at(m_path);
    if (now.isKnown() || !m_space.isKnown())
        m_space = now;
    return m_space.available;
}

qint64 VolumeSpace::margin() const
{
    return marginFor(m_space.total);
}

qint64 VolumeSpace::blockSize() const
{
    return m_space.blockSize > 0 ? m_space.blockSize : 4096;
}

qint64 VolumeSpace::marginFor(qint64 total)
{
    // 10 GiB gives about 205 MiB; 100 GiB would give 2 GiB and is cut to 256 MiB.
    return qBound(qint64(1) << 20, total / 50, qint64(256) << 20);
}

QString VolumeSpace::notEnoughSpace(qint64 needed, qint64 available)
{
    return tr("Not enough disk space: the archive needs %1, %2 is free")
        .arg(formatSize(needed), formatSize(qMax<qint64>(available, 0)));
}
