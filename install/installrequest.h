#pragma once

#include <QString>
#include <QStringList>

// Everything one installation needs, as plain values: the game workflow
// fills it from the finished download and the library's game, the installer
// reads nothing else. Copied into the installation, so the caller may drop
// or change its task and game while it runs.
struct InstallRequest
{
    QString gameId;
    // Names the game's folder when installDir is empty.
    QString gameName;
    // "archive", "installer", or empty: an archive by the file's suffix
    // (ArchiveFormat), a setup program otherwise. Compared exactly.
    QString installType;
    // The folder to install into: empty for the cleaned game name, relative
    // for a folder below downloadFolder, absolute for a place of its own.
    QString installDir;
    // The program to start, relative to the game's folder or absolute.
    QString launchExe;
    // A setup program's command line, split at spaces.
    QString installerArgs;

    // The downloaded file: the archive, the setup program, or (for a game in
    // parts) the name the joined archive is read as.
    QString file;
    // The folder the download went to; the game's folder is made in it.
    QString downloadFolder;
    // A game in parts: its part files in order (more than one); else empty.
    QStringList parts;

    // The digest the file (the joined archive, for parts) must have; empty
    // for none.
    QString fileHash;
    // Each part's digest, checked while the parts are joined.
    QStringList partHashes;
    // The digest the download already checked the file against in this run;
    // when it is fileHash, the file is not hashed again. Empty for a file
    // picked up from disk.
    QString verifiedDigest;

    // Where the library has the game now: the folder of an earlier
    // installation, whose own files this one may replace. Empty for none.
    QString recordedPath;
};
