#include "games/cataloguesync.h"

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
    queue->setSourceLookup(sourcesIn(manifest));
}

DownloadQueue::SourceLookup CatalogueSync::sourcesIn(const GameManifest *manifest)
{
    return [manifest = QPointer<const GameManifest>(manifest)](const QString &taskId) -> std::optional<DownloadSource> {
        const GameInfo *game = manifest ? manifest->game(taskId) : nullptr;
        if (!game)
            return std::nullopt;
        DownloadSource source;
        source.url = game->downloadUrl;
        source.partUrls = game->partUrls;
        source.partHashes = game->partHashes;
        source.fileSize = game->fileSize;
        source.fileHash = game->fileHash;
        return source;
    };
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
