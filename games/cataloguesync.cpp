#include "games/cataloguesync.h"

#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"

#include <QDateTime>
#include <QPointer>

CatalogueSync::CatalogueSync(GameManifest *manifest, GameLibrary *library, DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , manifest(manifest)
    , library(library)
    , queue(queue)
{
    // Either may go first: a check after this object is gone does nothing.
    queue->setSourceCheck([sync = QPointer<CatalogueSync>(this)](const QString &taskId) {
        if (sync)
            sync->refreshTask(taskId);
    });
}

void CatalogueSync::apply()
{
    applyToLibrary();
    applyToTasks();
    emit applied();
}

void CatalogueSync::applyToLibrary()
{
    library->setCatalogueOrder(manifest->order());
    QList<GameInfo *> updated;
    QList<GameInfo *> added;
    for (const GameInfo *entry : manifest->games()) {
        if (GameInfo *game = library->game(entry->id)) {
            game->copyCatalogueFields(*entry);
            // The catalogue's digest belongs to the file it lists now; an old
            // one kept here would fail every check of a changed file.
            game->fileHash = entry->fileHash;
            updated.append(game);
            continue;
        }
        auto *game = new GameInfo(library);
        game->id = entry->id;
        game->copyCatalogueFields(*entry);
        game->fileHash = entry->fileHash;
        game->addedAt = QDateTime::currentDateTime();
        added.append(game);
    }
    library->updateGames(updated);
    library->addGames(added);
}

void CatalogueSync::applyToTasks()
{
    QStringList ids;
    for (const DownloadTask *task : queue->tasks())
        ids.append(task->id);
    // By id: a slot reacting to a refresh may change the list.
    for (const QString &id : ids)
        refreshTask(id);
}

void CatalogueSync::refreshTask(const QString &taskId)
{
    const DownloadTask *task = queue->findTask(taskId);
    const GameInfo *game = task ? manifest->game(taskId) : nullptr;
    if (!game)
        return;
    const bool urlChanged = !game->downloadUrl.isEmpty() && game->downloadUrl != task->url;
    const bool partsChanged = !game->partUrls.isEmpty() && game->partUrls != task->partUrls;
    if (!urlChanged && !partsChanged)
        return;

    DownloadQueue::Source source;
    source.url = game->downloadUrl;
    source.partUrls = game->partUrls;
    source.partHashes = game->partHashes;
    source.fileSize = game->fileSize;
    source.fileHash = game->fileHash;
    queue->retargetTask(taskId, source);
}
