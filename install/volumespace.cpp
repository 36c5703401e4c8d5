#include "install/volumespace.h"

#include "app/textutils.h"

#include <QDir>
#include <QFileInfo>

VolumeSpace::VolumeSpace(const QString &path)
{
    QString probe = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(probe).isDir()) {
        const QString up = QFileInfo(probe).absolutePath();
        if (up == probe)
            break;
        probe = up;
    }
    m_info.setPath(probe);
}

bool VolumeSpace::isKnown() const
{
    return m_info.isValid() && m_info.isReady() && m_info.bytesTotal() > 0;
}

qint64 VolumeSpace::available()
{
    m_info.refresh();
    return m_info.bytesAvailable();
}

qint64 VolumeSpace::margin() const
{
    return marginFor(m_info.bytesTotal());
}

qint64 VolumeSpace::blockSize() const
{
    return m_info.blockSize() > 0 ? m_info.blockSize() : 4096;
}

qint64 VolumeSpace::marginFor(qint64 total)
{
    return qBound(qint64(1) << 20, total / 50, qint64(256) << 20);
}

QString VolumeSpace::notEnoughSpace(qint64 needed, qint64 available)
{
    return tr("Not enough disk space: the archive needs %1, %2 is free")
        .arg(formatSize(needed), formatSize(qMax<qint64>(available, 0)));
}
