#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DownloadTask;
class GameInfo;

// The one place where a new DownloadTask is filled in: for a catalogue game
// (its id, addresses, parts and digests travel with the task) and for a plain
// address. Used by the window's workflow and by orvane-get alike.
//
// Plain functions on the calling thread; the caller owns the new task.
class DownloadTaskBuilder
{
public:
    // How the target file is named.
    enum class Naming {
        // A free name in the folder: never an existing file, nor a name that
        // another task, a temporary file or a resume file holds already.
        FreeName,
        // Exactly <folder>/<file name>, so that a run started again resumes
        // into the same file (orvane-get).
        ExactName,
    };

    // A task for `game` into `folder` (absolute form taken). Its id is the
    // game's id. connectionCount is the game's own count when above 0, else
    // `defaultConnections`.
    static DownloadTask *forGame(const GameInfo &game, const QString &folder, int defaultConnections,
                                 const QList<DownloadTask *> &existing);

    // A task for a plain address; its id is its own new one. gameName is
    // `name`, or the file name when `name` is empty.
    static DownloadTask *forUrl(const QString &url, const QString &name, const QString &folder,
                                int connections, const QList<DownloadTask *> &existing,
                                Naming naming = Naming::FreeName);

    // A task for a plain address into exactly `targetPath` (orvane-get's -O and
    // -o): a run started again resumes into the same file.
    static DownloadTask *forUrlToFile(const QString &url, const QString &targetPath, int connections);

    // A task for a game's file that is on disk already (a reinstall): never
    // queued, it hands the file to the installer. `parts`: the part files of
    // a game in parts, in order (then `partUrls` are the game's), else empty.
    static DownloadTask *forLocalFile(const GameInfo &game, const QString &file, const QStringList &partUrls,
                                      const QStringList &parts);

    // A free target for `fileName` in `folder`, as Naming::FreeName describes.
    static QString freeTargetPath(const QString &folder, const QString &fileName,
                                  const QList<DownloadTask *> &existing);
};
