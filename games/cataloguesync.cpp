#include "games/cataloguesync.h"

#include "download/downloadqueue.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "games/gametaskbuilder.h"

#include <QDateTime>

CatalogueSync::CatalogueSync(GameManifest *manifest, GameLibrary *library, DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , manifest(manifest)
    , library(library)
    , queue(queue)
{
    queue->setSourceLookup(GameTaskBuilder::catalogueSources(manifest));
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
    queue->applyManifest();
}
