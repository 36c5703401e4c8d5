#include "games/gameactions.h"

#include "base/config.h"
#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "download/downloadtaskbuilder.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamelauncher.h"
#include "games/gamemanifest.h"
#include "games/gametaskbuilder.h"
#include "games/installprogressrelay.h"
#include "install/gamefolder.h"
#include "install/installmanager.h"
#include "install/pathguard.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// file:, data: and the like name no server: such an address from a catalogue
// would read the user's own files, or fail and be retried for good.
bool hasHttpAddresses(const GameInfo &game)
{
    if (!isHttpUrl(game.downloadUrl))
        return false;
    for (const QString &part : game.partUrls) {
        if (!isHttpUrl(part))
            return false;
    }
    return true;
}

// The parts of a multi-part archive found in `folder`, in part order; empty
// unless every part is there.
QStringList partsIn(const QString &folder, const QStringList &partUrls)
{
    QStringList parts;
    for (const QString &partUrl : partUrls) {
        const QString path = QDir(folder).filePath(fileNameFromUrl(partUrl));
        if (!QFileInfo(path).isFile())
            return {};
        parts.append(path);
    }
    return parts;
}

qint64 totalSize(const QStringList &files)
{
    qint64 total = 0;
    for (const QString &file : files)
        total += QFileInfo(file).size();
    return total;
}

// A multi-part task describes only its last part in fileSize; the game is
// the sum of its parts.
qint64 downloadedSize(const DownloadTask *task)
{
    if (task->completedPartFiles.size() > 1)
        return totalSize(task->completedPartFiles);
    return task->fileSize;
}

void copyInstallFields(GameInfo *to, const GameInfo *from)
{
    to->installType = from->installType;
    to->installDir = from->installDir;
    to->launchExe = from->launchExe;
    to->launchArgs = from->launchArgs;
    to->installerArgs = from->installerArgs;
}

// Puts a multi-part task's finished part files back in its list when a
// restart forgot them, so the installation joins every part.
void recoverPartFiles(DownloadTask *task)
{
    if (task->partUrls.size() < 2 || task->completedPartFiles.size() >= task->partUrls.size())
        return;
    const QStringList parts = partsIn(task->savePath, task->partUrls);
    if (!parts.isEmpty())
        task->completedPartFiles = parts;
}

void removeFile(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

// What the installer needs of the task's file and the game, as values: the
// installation keeps none of the objects.
InstallRequest installRequest(const DownloadTask &task, const GameInfo &game, const QString &verifiedDigest)
{
    InstallRequest request;
    request.gameId = game.id;
    request.gameName = game.name;
    request.installType = game.installType;
    request.installDir = game.installDir;
    request.launchExe = game.launchExe;
    request.installerArgs = game.installerArgs;
    request.file = task.filePath;
    request.downloadFolder = task.savePath;
    if (!task.partUrls.isEmpty() && task.completedPartFiles.size() > 1)
        request.parts = task.completedPartFiles;
    request.fileHash = game.fileHash;
    request.partHashes = game.partHashes;
    request.verifiedDigest = verifiedDigest;
    request.recordedPath = game.filePath;
    return request;
}

} // namespace

GameActions::GameActions(DownloadQueue *queue, GameLibrary *library, GameManifest *manifest,
                         InstallManager *installer, QObject *parent)
    : QObject(parent)
    , queue(queue)
    , library(library)
    , manifest(manifest)
    , installer(installer)
{
    qRegisterMetaType<FileRemoval::Result>();
    connect(installer, &InstallManager::installStarted, this, &GameActions::onInstallStarted);
    // The extractor reports per archive entry; the page hears it at most
    // every 50 ms.
    auto *relay = new InstallProgressRelay(this);
    relay->attach(installer);
    connect(relay, &InstallProgressRelay::installProgress, this, &GameActions::onInstallProgress);
    connect(relay, &InstallProgressRelay::installDetailProgress, this, &GameActions::onInstallDetail);
    connect(installer, &InstallManager::installFinished, this, [this](const InstallResult &result) {
        if (result.succeeded())
            onInstallCompleted(result);
        else
            onInstallFailed(result.gameId, result.error);
    });
}

QList<DownloadTask *> GameActions::tasksFor(const GameInfo *game) const
{
    QList<DownloadTask *> found;
    if (!game)
        return found;
    for (DownloadTask *task : queue->tasks()) {
        if (GameState::belongsTo(*task, *game))
            found.append(task);
    }
    return found;
}

DownloadTask *GameActions::taskFor(const GameInfo *game) const
{
    return game ? GameState::taskOf(*game, queue->tasks()) : nullptr;
}

int GameActions::installProgress(const QString &gameId) const
{
    return progress.value(gameId, -1);
}

QString GameActions::installDetail(const QString &gameId) const
{
    return details.value(gameId);
}

QString GameActions::installError(const QString &gameId) const
{
    return errors.value(gameId);
}

GameState GameActions::stateOf(const GameInfo *game) const
{
    if (!game)
        return {};
    GameState::Facts facts = GameState::facts(*game, taskFor(game), installProgress(game->id),
                                              installDetail(game->id), installError(game->id));
    facts.inCatalogue = inCatalogue(game->id);
    return GameState::compute(facts);
}

// ---- downloads ---------------------------------------------------------------

bool GameActions::startDownload(GameInfo *game, const QString &folder)
{
    if (!game || game->downloadUrl.isEmpty() || taskFor(game))
        return false;
    // A record stored before the catalogue refused such addresses may still
    // carry a file: or data: address; it is never fetched.
    if (!hasHttpAddresses(*game)) {
        qWarning() << "GameActions: refused a download address that is not HTTP(S) for game" << game->id;
        return false;
    }
    const QString target = folder.isEmpty() ? Config::instance()->downloadPath() : folder;
    queue->addTask(GameTaskBuilder::forGame(*game, target, Config::instance()->maxConnections(),
                                            queue->tasks()));
    return true;
}

GameActions::AddResult GameActions::addDownload(const QString &url, const QString &gameId, const QString &name,
                                                const QString &folder, int connections, QString *existingName)
{
    if (url.isEmpty())
        return AddResult::Empty;
    if (!isHttpUrl(url))
        return AddResult::NotHttp;

    // The queue keeps one task per address: a second one would be dropped,
    // with everything it had downloaded, the next time the program starts.
    // And it knows a task by its id, which for a game is the game's id.
    const GameInfo *entry = gameId.isEmpty() ? nullptr : manifest->game(gameId);
    for (const DownloadTask *existing : queue->tasks()) {
        if (existing->url != url && (gameId.isEmpty() || existing->id != gameId))
            continue;
        if (existingName) {
            if (existing->url == url)
                *existingName = !existing->gameName.isEmpty() ? existing->gameName : existing->fileName;
            else
                *existingName = !name.isEmpty() ? name : entry ? entry->name : gameId;
        }
        return AddResult::AlreadyQueued;
    }

    // An empty folder field would otherwise mean the program's working folder.
    const QString target = folder.isEmpty() ? Config::instance()->downloadPath() : folder;
    DownloadTask *task = nullptr;
    if (gameId.isEmpty()) {
        task = DownloadTaskBuilder::forUrl(url, name, target, connections, queue->tasks(),
                                           DownloadTaskBuilder::Naming::FreeName);
    } else if (entry) {
        GameInfo chosen;
        chosen.id = gameId;
        chosen.copyCatalogueFields(*entry);
        chosen.fileHash = entry->fileHash;
        // The digests and parts describe the catalogue's file; an address the
        // user changed in the dialog is a different file.
        if (url != entry->downloadUrl) {
            chosen.fileHash.clear();
            chosen.partUrls.clear();
            chosen.partHashes.clear();
        }
        chosen.downloadUrl = url;
        if (!hasHttpAddresses(chosen))
            return AddResult::NotHttp;
        task = GameTaskBuilder::forGame(chosen, target, connections, queue->tasks());
        task->connectionCount = connections;
        task->gameName = name;
    } else {
        task = DownloadTaskBuilder::forUrl(url, name, target, connections, queue->tasks(),
                                           DownloadTaskBuilder::Naming::FreeName);
        task->id = gameId;
        task->gameName = name;
    }
    queue->addTask(task);
    return AddResult::Added;
}

void GameActions::completeDownload(DownloadTask *task)
{
    if (!task)
        return;
    // The engine checked this very file against the task's digest; the
    // installation need not read it all again.
    if (!task->fileHash.trimmed().isEmpty() && task->partUrls.isEmpty())
        verifiedFiles.insert(QDir::cleanPath(task->filePath), task->fileHash);

    const GameInfo *entry = manifest->game(task->id);
    GameInfo *game = library->game(task->id);

    if (game) {
        if (entry) {
            game->copyCatalogueFields(*entry);
            game->fileHash = entry->fileHash;
        }
        game->filePath = task->filePath;
        game->downloadUrl = task->url;
        game->fileSize = downloadedSize(task);
        game->completedAt = task->completedAt;
        library->updateGame(game);
        if (!entry)
            return;
    } else if (!entry) {
        // A plain download is a file, not a game: it stays on the downloads
        // page until the user adds it to the library (addToLibrary).
        return;
    } else {
        game = new GameInfo(library);
        game->id = task->id;
        game->copyCatalogueFields(*entry);
        game->fileHash = entry->fileHash;
        game->filePath = task->filePath;
        game->downloadUrl = task->url;
        game->fileSize = downloadedSize(task);
        game->addedAt = task->createdAt;
        game->completedAt = task->completedAt;
        library->addGame(game);
    }

    if (!entry->installType.isEmpty())
        startInstall(task, game);
}

void GameActions::recoverInterruptedInstalls()
{
    QStringList interrupted;
    for (const DownloadTask *task : queue->tasks()) {
        if (task->status == DownloadTask::Installing)
            interrupted.append(task->id);
    }
    for (const QString &id : interrupted)
        queue->markInstalled(id);
}

// ---- play and launch ---------------------------------------------------------

GameActions::PlayOutcome GameActions::play(GameInfo *game)
{
    if (!game)
        return PlayOutcome::Done;
    const GameState state = stateOf(game);
    DownloadTask *task = taskFor(game);

    switch (state.play) {
    case GameState::Play::Launch:
        if (game->launchExe.isEmpty())
            return PlayOutcome::OpenFile;
        // A failure has been reported through launchFailed.
        if (!launch(game))
            qWarning() << "GameActions: PLAY did not start" << game->id;
        return PlayOutcome::Done;
    case GameState::Play::AskFolder:
        return PlayOutcome::AskFolder;
    case GameState::Play::Resume:
        queue->resumeTask(task->id);
        return PlayOutcome::Done;
    case GameState::Play::Retry:
        queue->retryTask(task->id);
        return PlayOutcome::Done;
    case GameState::Play::Install: {
        // Without the catalogue (offline, or a failed request) the library
        // still knows how the game installs: its fields came from the
        // catalogue when it was added.
        if (const GameInfo *entry = manifest->game(game->id))
            copyInstallFields(game, entry);
        if (task && (task->status == DownloadTask::Completed || GameState::downloadFinished(*task))) {
            startInstall(task, game);
            return PlayOutcome::Done;
        }
        // A failed reinstall has no task in the queue: install from the file
        // on disk again. When that is gone, a fresh download is the way.
        switch (reinstall(game)) {
        case ReinstallResult::NoArchive:
            return task ? PlayOutcome::NoArchive : PlayOutcome::AskFolder;
        case ReinstallResult::NoCatalogue:
            return PlayOutcome::NoCatalogue;
        case ReinstallResult::Started:
        case ReinstallResult::Busy:
            break;
        }
        return PlayOutcome::Done;
    }
    case GameState::Play::Nothing:
        break;
    }
    return PlayOutcome::Done;
}

bool GameActions::launch(GameInfo *game, QString *error)
{
    if (!game)
        return false;
    QString why;
    if (!GameLauncher::start(*game, &why)) {
        emit launchFailed(game->id, why);
        if (error)
            *error = why;
        return false;
    }
    recordPlayed(game);
    return true;
}

void GameActions::recordPlayed(GameInfo *game)
{
    // "Recently played" in the library and the title bar's row.
    game->lastPlayedAt = QDateTime::currentDateTime();
    if (library->game(game->id) == game)
        library->updateGame(game);
}

// ---- reinstall, redownload, uninstall ----------------------------------------

GameActions::ReinstallResult GameActions::reinstall(GameInfo *game, QString *expectedFile)
{
    if (!game)
        return ReinstallResult::NoArchive;
    // One installation per game at a time: two would extract into one folder.
    if (progress.contains(game->id) || installTasks.contains(game->id))
        return ReinstallResult::Busy;

    const QString fileName = fileNameFromUrl(game->downloadUrl);
    if (expectedFile)
        *expectedFile = fileName;
    const GameInfo *entry = manifest->game(game->id);
    const QStringList partUrls = entry && entry->partUrls.size() > 1 ? entry->partUrls
                                 : game->partUrls.size() > 1        ? game->partUrls
                                                                    : QStringList();

    // The archive (or, for a game in parts, every part) in the first folder
    // that has it.
    QString archive;
    QStringList parts;
    const auto tryFolder = [&](const QString &folder) {
        if (!partUrls.isEmpty()) {
            parts = partsIn(folder, partUrls);
            if (!parts.isEmpty())
                archive = QDir(folder).filePath(fileName);
            return !parts.isEmpty();
        }
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile())
            archive = path;
        return !archive.isEmpty();
    };

    bool found = false;
    for (const DownloadTask *task : tasksFor(game)) {
        if (task->status != DownloadTask::Completed && task->status != DownloadTask::Failed)
            continue;
        if (partUrls.isEmpty()) {
            if (!task->filePath.isEmpty() && QFileInfo(task->filePath).isFile()) {
                archive = task->filePath;
                found = true;
            }
        } else {
            found = tryFolder(task->savePath);
        }
        break;
    }
    if (!found && !game->filePath.isEmpty())
        found = tryFolder(QFileInfo(game->filePath).absolutePath());
    if (!found)
        found = tryFolder(Config::instance()->downloadPath());

    if (!found)
        return ReinstallResult::NoArchive;
    if (!entry)
        return ReinstallResult::NoCatalogue;

    DownloadTask *task = GameTaskBuilder::forLocalFile(*game, archive, partUrls, parts);
    installTasks.insert(game->id, std::shared_ptr<DownloadTask>(task));

    copyInstallFields(game, entry);
    game->fileHash = entry->fileHash;
    game->partHashes = entry->partHashes;

    emit installStateChanged(game->id);
    // A file found on disk is checked again: nothing vouches for it.
    installer->install(installRequest(*task, *game, QString()));
    return ReinstallResult::Started;
}

bool GameActions::redownload(GameInfo *game)
{
    if (!game || game->downloadUrl.isEmpty())
        return false;

    // The files this game's tasks wrote, and only those: another file of the
    // same name in the folder belongs to someone else.
    const QList<DownloadTask *> tasks = tasksFor(game);
    QStringList doomed;
    QStringList ids;
    for (const DownloadTask *task : tasks) {
        ids.append(task->id);
        doomed.append(task->filePath);
        doomed.append(task->tempFilePath());
        for (int i = 0; i < task->partUrls.size(); ++i) {
            doomed.append(task->partFilePath(i));
            doomed.append(task->partTempFilePath(i));
        }
    }
    // Out of the queue first: a running engine must not write into a file
    // that is being deleted, nor recreate it afterwards.
    for (const QString &id : ids)
        queue->removeTask(id);
    for (const QString &path : doomed)
        removeFile(path);
    verifiedFiles.remove(QDir::cleanPath(game->filePath));

    if (const GameInfo *entry = manifest->game(game->id)) {
        copyInstallFields(game, entry);
        game->fileHash = entry->fileHash;
        game->partUrls = entry->partUrls;
        game->partHashes = entry->partHashes;
    }
    errors.remove(game->id);
    emit installStateChanged(game->id);
    return startDownload(game, QString());
}

bool GameActions::inCatalogue(const QString &id) const
{
    if (manifest->game(id))
        return true;
    // Offline the catalogue is not loaded, but a game that installs came
    // from it: only the catalogue gives install steps.
    const GameInfo *game = library->game(id);
    return game && !game->installType.isEmpty();
}

GameActions::Installation GameActions::installationOf(const GameInfo *game) const
{
    Installation found;
    if (!game)
        return found;
    for (const DownloadTask *task : tasksFor(game)) {
        if (task->partUrls.size() > 1) {
            for (int i = 0; i < task->partUrls.size(); ++i) {
                if (QFileInfo(task->partFilePath(i)).isFile())
                    found.archives.append(task->partFilePath(i));
            }
        } else if (QFileInfo(task->filePath).isFile()) {
            found.archives.append(task->filePath);
        }
    }
    found.archives.removeDuplicates();

    // Only a folder of the game's own: an installation lives in a folder it
    // made inside the chosen one. Never a folder the user keeps other things
    // in (the download folder, the folder a task saved into, another game's
    // files, the home folder), nor one above them.
    if (game->installType.isEmpty() || !GameState::isInstalled(*game))
        return found;
    const QString folder = QDir::cleanPath(QFileInfo(game->filePath).absoluteFilePath());
    QStringList kept{Config::instance()->downloadPath(), QDir::homePath(), QDir::rootPath()};
    // Every download's folder, and every other game's, may have gone below
    // this one since it was made.
    for (const DownloadTask *task : queue->tasks())
        kept.append(task->savePath);
    for (const GameInfo *other : library->games()) {
        if (other != game && other->id != game->id && !other->filePath.isEmpty())
            kept.append(other->filePath);
    }
    for (const QString &archive : found.archives)
        kept.append(QFileInfo(archive).absolutePath());
    for (const QString &other : kept) {
        if (other.isEmpty())
            continue;
        if (PathGuard::isInside(QDir::cleanPath(QFileInfo(other).absoluteFilePath()), folder))
            return found;
    }
    // A folder without a marker (an installation of an older version, or a
    // setup program's) is the game's only where Orvane made game folders:
    // below the download folder or the folder the game was downloaded to.
    // An older installation went straight into a catalogue's absolute
    // folder, which may be one the user keeps other things in.
    if (!QFileInfo::exists(QDir(folder).filePath(GameFolder::markerName()))) {
        QStringList roots{Config::instance()->downloadPath()};
        for (const DownloadTask *task : tasksFor(game))
            roots.append(task->savePath);
        const bool below = std::any_of(roots.cbegin(), roots.cend(), [&folder](const QString &root) {
            return !root.isEmpty() && PathGuard::isBelow(folder, QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
        });
        if (!below)
            return found;
    }
    found.folder = folder;
    return found;
}

bool GameActions::uninstall(GameInfo *game, bool deleteArchive)
{
    // An installation under way writes into the folder and records the game
    // as installed when it ends, whatever was deleted meanwhile.
    if (!game || progress.contains(game->id) || installTasks.contains(game->id))
        return false;
    const Installation what = installationOf(game);
    QStringList archives;
    if (deleteArchive) {
        archives = what.archives;
        // The tasks go with their files: a finished row for a file that is
        // gone would offer to install from nothing.
        const QList<DownloadTask *> tasks = tasksFor(game);
        for (const DownloadTask *task : tasks)
            queue->removeTask(task->id);
        for (const QString &archive : what.archives)
            verifiedFiles.remove(QDir::cleanPath(archive));
    }
    if (what.folder.isEmpty() && archives.isEmpty())
        return false;

    // The game stays, as the catalogue describes it, and is not installed
    // any more: its next INSTALL asks for a folder again or installs from
    // the archive that was kept.
    const QString id = game->id;
    if (const GameInfo *entry = manifest->game(id))
        copyInstallFields(game, entry);
    game->filePath = what.archives.isEmpty() || deleteArchive ? QString() : what.archives.first();
    game->completedAt = QDateTime();
    library->updateGame(game);
    errors.remove(id);
    emit installStateChanged(id);

    const QString folder = what.folder;
    const auto work = [folder, id, archives]() {
        if (folder.isEmpty())
            return FileRemoval::removeNow(archives);
        // The marker says what of the folder is the game's; it is read on
        // the pool, as the folder may list many files.
        const QStringList installed = GameFolder::uninstallPaths(folder, id);
        const FileRemoval::Result result = FileRemoval::removeNow(installed + archives);
        GameFolder::removeEmptyFolders(installed, folder);
        return result;
    };
    FileRemoval::run(work, this, [this, id](const FileRemoval::Result &result) {
        emit uninstallFinished(id, result);
        emit installStateChanged(id);
    });
    return true;
}

void GameActions::removeFromLibrary(const QString &gameId)
{
    library->removeGame(gameId);
}

GameInfo *GameActions::addToLibrary(const DownloadTask *task, const QString &program)
{
    if (!task || program.isEmpty() || library->game(task->id))
        return nullptr;
    auto *game = new GameInfo(library);
    game->id = task->id;
    game->name = task->gameName.isEmpty() ? task->fileName : task->gameName;
    game->filePath = task->filePath;
    game->downloadUrl = task->url;
    game->fileSize = downloadedSize(task);
    game->coverUrl = task->coverPath;
    game->launchExe = QFileInfo(program).absoluteFilePath();
    game->addedAt = QDateTime::currentDateTime();
    game->completedAt = task->completedAt;
    library->addGame(game);
    return game;
}

// ---- installation ------------------------------------------------------------

void GameActions::startInstall(DownloadTask *task, GameInfo *game)
{
    recoverPartFiles(task);
    queue->markInstalling(task);
    installer->install(installRequest(*task, *game, verifiedFiles.value(QDir::cleanPath(task->filePath))));
}

void GameActions::onInstallStarted(const QString &gameId)
{
    progress.insert(gameId, 0);
    details.remove(gameId);
    errors.remove(gameId);
    emit installStateChanged(gameId);
}

void GameActions::onInstallProgress(const QString &gameId, int percent)
{
    progress.insert(gameId, percent);
    emit installStateChanged(gameId);
}

void GameActions::onInstallDetail(const QString &gameId, const QString &info)
{
    details.insert(gameId, info);
    emit installStateChanged(gameId);
}

void GameActions::onInstallCompleted(const InstallResult &result)
{
    const QString &gameId = result.gameId;
    progress.remove(gameId);
    details.remove(gameId);

    // The library records the installation (the installer writes nothing)
    // before the task says Completed: whoever hears that looks at the game.
    GameInfo *game = library->game(gameId);
    if (game) {
        game->filePath = result.folder;
        game->launchExe = result.launchPath;
        game->completedAt = QDateTime::currentDateTime();
        library->updateGame(game);
    }
    queue->markInstalled(gameId);
    releaseInstallTask(gameId);

    emit installFinished(gameId, game ? game->name : gameId);
    emit installStateChanged(gameId);

    // The installed game starts once by itself. A setup program that left
    // nothing at the launch path has nothing to start. A start that fails
    // here is only logged: the user did not ask for it, and PLAY (which
    // reports its failure) is right there on the page.
    game = library->game(gameId);
    if (!game || game->launchExe.isEmpty() || !QFileInfo::exists(game->launchExe))
        return;
    QString error;
    if (GameLauncher::start(*game, &error))
        recordPlayed(game);
    else
        qWarning() << "GameActions: the installed game did not start:" << gameId << error;
}

void GameActions::releaseInstallTask(const QString &gameId)
{
    // Let go after this turn of the event loop: whoever heard of the task in
    // its last taskUpdated may still look at it while reacting to this end.
    if (std::shared_ptr<DownloadTask> task = installTasks.take(gameId))
        QMetaObject::invokeMethod(this, [task] { Q_UNUSED(task) }, Qt::QueuedConnection);
}

void GameActions::onInstallFailed(const QString &gameId, const QString &error)
{
    progress.remove(gameId);
    details.remove(gameId);
    errors.insert(gameId, error);

    queue->markInstallFailed(gameId, error);
    releaseInstallTask(gameId);

    emit installFailed(gameId, error);
    emit installStateChanged(gameId);
}
