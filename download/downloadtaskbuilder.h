#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DownloadTask;

// Where a new DownloadTask for a plain address is filled in, and the free
// target names every new task takes. Used by the game workflow and by
// orvane-get alike; a game's tasks are GameTaskBuilder's (games/), which
// takes its names from here.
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

    // A task for a plain address; its id is its own new one. gameName is
    // `name`, or the file name when `name` is empty.
    static DownloadTask *forUrl(const QString &url, const QString &name, const QString &folder,
                                int connections, const QList<DownloadTask *> &existing,
                                Naming naming = Naming::FreeName);

    // A task for a plain address into exactly `targetPath` (orvane-get's -O and
    // -o): a run started again resumes into the same file.
    static DownloadTask *forUrlToFile(const QString &url, const QString &targetPath, int connections);

    // A free target for `fileName` in `folder`, as Naming::FreeName describes.
    static QString freeTargetPath(const QString &folder, const QString &fileName,
                                  const QList<DownloadTask *> &existing);
};
