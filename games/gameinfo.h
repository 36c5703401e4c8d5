#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One game, either an entry of the catalogue (owned by GameManifest) or the
// user's copy of it in the library (owned by GameLibrary). The two never share
// an object: the library copies what it needs from the catalogue.
class GameInfo : public QObject
{
    Q_OBJECT

public:
    explicit GameInfo(QObject *parent = nullptr);

    // A file or folder exists at filePath. A completed download counts as
    // installed for as long as its file is there.
    bool isInstalled() const;
    // formatSize(fileSize).
    QString sizeText() const;

    // Copies the catalogue fields a library game takes over from the manifest
    // at every merge: name, version, downloadUrl, partUrls, partHashes,
    // fileSize, coverUrl, bannerUrl, accentColor, description, installType,
    // installDir, launchExe, launchArgs, installerArgs, connectionCount and
    // retryCount. id, fileHash, filePath, localCoverPath and the dates stay.
    void copyCatalogueFields(const GameInfo &from);

    QString id;              // defaults to the object's address in hex; every creator overwrites it
    QString name;
    QString filePath;        // the downloaded file (or folder) once its download completed
    QString downloadUrl;
    QStringList partUrls;    // addresses of a game split into archive parts, in download order; not stored
    QStringList partHashes;  // SHA-256 (hex) per entry of partUrls, same order; not stored
    qint64 fileSize = 0;
    QString fileHash;        // expected SHA-256 of the downloaded file, hex; empty = no check
    QString coverUrl;
    QString bannerUrl;
    QString localCoverPath;  // painted by the title-bar icon; not stored
    QString accentColor;
    QString description;
    QString launchExe;       // catalogue: relative program; after install: full launch path
    QString launchArgs;
    QString installType;     // "archive", "installer" or empty
    QString installDir;
    QString installerArgs;
    int connectionCount = 0; // 0 or less: the connection setting applies; not stored
    int retryCount = 0;      // carried with the game; not stored
    QDateTime addedAt;
    QDateTime completedAt;
    QDateTime lastPlayedAt;  // last successful start of the game; invalid when never played
    QString version;
};
