#pragma once

#include "download/downloadqueue.h"
#include "download/downloadsource.h"

#include <QList>
#include <QString>
#include <QStringList>

class DownloadTask;
class GameInfo;
class GameManifest;

// The download side of a game: a new task for a game's file (its id,
// addresses, parts and digests travel with the task), a task for a game's
// file already on disk, and the catalogue's current addresses as the queue
// takes them. Plain tasks for an address are DownloadTaskBuilder's.
//
// Plain functions on the calling thread; the caller owns a new task.
class GameTaskBuilder
{
public:
    // A task for `game` into `folder` (absolute form taken), on a free name
    // (DownloadTaskBuilder::Naming::FreeName). Its id is the game's id.
    // connectionCount is the game's own count when above 0, else
    // `defaultConnections`.
    static DownloadTask *forGame(const GameInfo &game, const QString &folder, int defaultConnections,
                                 const QList<DownloadTask *> &existing);

    // A task for a game's file that is on disk already (a reinstall): never
    // queued, it hands the file to the installer. `parts`: the part files of
    // a game in parts, in order (then `partUrls` are the game's), else empty.
    static DownloadTask *forLocalFile(const GameInfo &game, const QString &file, const QStringList &partUrls,
                                      const QStringList &parts);

    // Where the game's file comes from.
    static DownloadSource sourceOf(const GameInfo &game);
    // The catalogue's entries as the queue looks them up. The manifest is
    // not owned and must outlive every use of the lookup; null gives a
    // lookup that knows no task.
    static DownloadQueue::SourceLookup catalogueSources(const GameManifest *manifest);
};
