/*
 * Copies what a game entry says into download tasks and sources. forGame() starts from the general
 * task builder and adds the game's own data, while forLocalFile() fills a bare task for files
 * already present. Both give the task the game's id, which is the key catalogueSources() looks up
 * later and GameState matches on.
 */
#include "games/gametaskbuilder.h"

#include "download/downloadtask.h"
#include "download/downloadtaskbuilder.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"

#include <QDir>
#include <QFileInfo>

DownloadTask *GameTaskBuilder::forGame(const GameInfo &game, const QString &folder, int defaultConnections,
                                       const QList<DownloadTask *> &existing)
{
    DownloadTask *task =
        DownloadTaskBuilder::forUrl(game.downloadUrl, game.name, folder,
                                    game.connectionCount > 0 ? game.connectionCount : defaultConnections, existing,
                                    DownloadTaskBuilder::Naming::FreeName);
    task->id = game.id;
    task->partUrls = game.partUrls;
    task->partHashes = game.partHashes;
    task->gameName = game.name;
    task->coverPath = game.coverUrl;
    task->fileHash = game.fileHash;
    // For a game in parts the total is taken from the catalogue entry.
    if (game.partUrls.size() > 1)
        task->totalSize = game.fileSize;
    return task;
}

DownloadTask *GameTaskBuilder::forLocalFile(const GameInfo &game, const QString &file, const QStringList &partUrls,
                                            const QStringList &parts)
{
    const QFileInfo info(file);
    auto *task = new DownloadTask;
    task->id = game.id;
    task->url = game.downloadUrl;
    task->filePath = info.absoluteFilePath();
    task->savePath = info.absolutePath();
    task->fileName = info.fileName();
    task->gameName = game.name;
    // In the parts case the size is the sum over the part files, so parts of 700 and 300 bytes add
    // 1000; the size of `file` is not used.
    if (parts.isEmpty()) {
        task->fileSize = info.size();
    } else {
        task->partUrls = partUrls;
        task->completedPartFiles = parts;
        for (const QString &part : parts)
            task->fileSize += QFileInfo(part).size();
    }
    // GameState counts this status as busy, so an install error from an earlier attempt is not
    // shown for it.
    task->status = DownloadTask::Installing;
    return task;
}

DownloadSource GameTaskBuilder::sourceOf(const GameInfo &game)
{
    DownloadSource source;
    source.url = game.downloadUrl;
    source.partUrls = game.partUrls;
    source.partHashes = game.partHashes;
    source.fileSize = game.fileSize;
    source.fileHash = game.fileHash;
    return source;
}

DownloadQueue::SourceLookup GameTaskBuilder::catalogueSources(const GameManifest *manifest)
{
    // The manifest is asked on every call, so entries loaded later are found too. The answer is a
    // copy and keeps no pointer into the manifest.
    return [manifest](const QString &taskId) -> std::optional<DownloadSource> {
        const GameInfo *game = manifest ? manifest->game(taskId) : nullptr;
        if (!game)
            return std::nullopt;
        return sourceOf(*game);
    };
}
