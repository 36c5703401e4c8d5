#include "gameinfo.h"

#include "base/textutils.h"

#include <QFileInfo>

GameInfo::GameInfo(QObject *parent)
    : QObject(parent)
    , id(QString::number(reinterpret_cast<quintptr>(this), 16))
{
}

bool GameInfo::isInstalled() const
{
    // Asks the disk on every call, so the answer can change while no field does.
    return !filePath.isEmpty() && QFileInfo::exists(filePath);
}

QString GameInfo::sizeText() const
{
    return formatSize(fileSize);
}

void GameInfo::copyCatalogueFields(const GameInfo &from)
{
    if (&from == this)
        return;
    name = from.name;
    version = from.version;
    // Replaces the address and size too; completeDownload() sets the task's own values after this
    // copy.
    downloadUrl = from.downloadUrl;
    partUrls = from.partUrls;
    partHashes = from.partHashes;
    fileSize = from.fileSize;
    coverUrl = from.coverUrl;
    bannerUrl = from.bannerUrl;
    accentColor = from.accentColor;
    description = from.description;
    installType = from.installType;
    installDir = from.installDir;
    // Overwrites the full path an installation stored, until the next one completes.
    launchExe = from.launchExe;
    launchArgs = from.launchArgs;
    installerArgs = from.installerArgs;
    connectionCount = from.connectionCount;
    retryCount = from.retryCount;
}
