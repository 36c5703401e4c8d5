#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Where a game goes inside the folder the user chose, and whose a folder is.
//
// A game's folder is always one of its own below the chosen folder: its name
// is made from the game's name with everything a file system would read as a
// path, a device or nothing at all taken out, and falls back to the game's id.
// A folder counts as a game's earlier installation when it carries the
// marker file that a finished installation of that game wrote into it (the
// marker also lists every file the installation wrote), or when the library
// records that folder as the game's; only then may an installation replace
// files in it. Any other folder that is not empty belongs to someone else.
//
// Plain functions, any thread; they read the disk but never write it, except
// writeMarker.
namespace GameFolder {

// A folder name for a game: never empty, ".", "..", a reserved device name
// (CON, NUL, COM1...) or anything holding a separator or a control character.
QString cleanName(const QString &name, const QString &id);

enum class Use {
    Fresh,   // missing, or an empty folder
    Own,     // this game's earlier installation
    Foreign, // holds files no installation of this game wrote
};

struct Ownership
{
    Use use = Use::Fresh;
    // Own only: the files the earlier installation wrote, relative to the
    // folder; replaceAny when the library vouches for the folder but no
    // marker lists them (an installation of an older version).
    QSet<QString> files;
    bool replaceAny = false;
    // Own only: the installation went into a folder that already held
    // files of someone else (the user allowed it); only `files` are the
    // game's, never the folder as a whole.
    bool shared = false;
};

// recordedFolder: the folder the library holds for the game, or empty.
Ownership ownership(const QString &folder, const QString &gameId, const QString &recordedFolder);

// `folder` when it is fresh or the game's own, otherwise the first free one
// of "folder (2)", "folder (3)"... Folders in `taken` count as foreign.
QString freeFolder(const QString &folder, const QString &gameId, const QString &recordedFolder,
                   const QSet<QString> &taken);

// The marker's file name inside a game's folder.
QString markerName();

// Records that `folder` holds the installation of `gameId` with these files
// (relative paths), and whether the folder is shared with files that are not
// the game's. Written under a temporary name and renamed into place.
bool writeMarker(const QString &folder, const QString &gameId, const QStringList &files, bool shared);

// What an uninstall of `gameId` deletes in `folder`: the folder itself when
// it is the game's alone (or carries no marker at all: an installation made
// before markers, or by a setup program); in a shared folder only the files
// the marker lists (those that lie below the folder with no link on the way)
// and the marker; nothing when another game's marker is there. Reads the
// disk: call it off the window's thread.
QStringList uninstallPaths(const QString &folder, const QString &gameId);

// After those paths went: the folders below `folder` that held them and are
// empty now. `folder` itself stays.
void removeEmptyFolders(const QStringList &removed, const QString &folder);

} // namespace GameFolder
