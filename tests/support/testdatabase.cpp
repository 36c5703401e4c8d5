/*
 * Clears, writes and reads back rows through the shared Database instance. The load calls hand
 * over raw objects, so the code here frees each one it does not return.
 */
#include "testdatabase.h"

#include "data/database.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"

#include <QDateTime>
#include <QFileInfo>

namespace TestDatabase {

void clearLibraryAndQueue()
{
    Database *db = Database::instance();
    // Rows are removed one by one by id, and the loaded objects are freed only after the loop that
    // reads their ids.
    const QList<GameInfo *> games = db->loadGames();
    for (GameInfo *g : games)
        db->removeGame(g->id);
    qDeleteAll(games);
    const QList<DownloadTask *> tasks = db->loadDownloads();
    for (DownloadTask *t : tasks)
        db->removeDownload(t->id);
    qDeleteAll(tasks);
}

bool storeDownload(const QString &id, const QString &url, const QString &filePath, DownloadTask::Status status, qint64 fileSize,
                   const QString &error)
{
    DownloadTask task;
    task.id = id;
    task.url = url;
    // "/d/a.zip" is stored as the name "a.zip" and the folder "/d"; a relative path gets an
    // absolute folder, while filePath stays as given.
    task.fileName = QFileInfo(filePath).fileName();
    task.savePath = QFileInfo(filePath).absolutePath();
    task.filePath = filePath;
    task.fileSize = fileSize;
    task.gameName = id;
    task.status = status;
    task.errorMessage = error;
    task.createdAt = QDateTime::currentDateTime();
    return Database::instance()->saveDownload(&task);
}

std::unique_ptr<GameInfo> storedGame(const QString &id)
{
    std::unique_ptr<GameInfo> found;
    const QList<GameInfo *> games = Database::instance()->loadGames();
    for (GameInfo *game : games) {
        // The first match passes to the caller; the rest, a second match included, are deleted
        // here.
        if (game->id == id && !found)
            found.reset(game);
        else
            delete game;
    }
    return found;
}

} // namespace TestDatabase
