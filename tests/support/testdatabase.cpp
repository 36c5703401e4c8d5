#include "testdatabase.h"

#include "data/database.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"

namespace TestDatabase {

void clearLibraryAndQueue()
{
    Database *db = Database::instance();
    const QList<GameInfo *> games = db->loadGames();
    for (GameInfo *g : games)
        db->removeGame(g->id);
    qDeleteAll(games);
    const QList<DownloadTask *> tasks = db->loadDownloads();
    for (DownloadTask *t : tasks)
        db->removeDownload(t->id);
    qDeleteAll(tasks);
}

} // namespace TestDatabase
