#pragma once

#include "base/fileremoval.h"
#include "games/gamestate.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class DownloadQueue;
class DownloadTask;
class GameInfo;
class GameLibrary;
class GameManifest;
class InstallManager;
struct InstallResult;

// The game workflow: starting a game's download, taking a finished download
// into the library, installing, launching (through GameLauncher, also the
// start after an installation), reinstalling, redownloading and
// uninstalling, and each game's install progress. The Session hands it every
// finished download (completeDownload); the window only asks the user
// (folders, confirmations) and shows the outcomes this class reports. Task
// states the workflow changes go through the queue's own calls.
//
// Lives on the GUI thread with the services it is given; none is owned, all
// must outlive it. Games it creates for the library are owned by the library.
class GameActions : public QObject
{
    Q_OBJECT

public:
    GameActions(DownloadQueue *queue, GameLibrary *library, GameManifest *manifest,
                InstallManager *installer, QObject *parent = nullptr);

    // What PLAY does when it does not act at once.
    enum class PlayOutcome {
        Done,      // acted (or there was nothing to do)
        AskFolder, // the caller asks for a folder, then startDownload()
        OpenFile,  // the caller opens the game's file with the desktop's handler
        // INSTALL after a failed reinstall found nothing to install from; the
        // caller says so as reinstall() results are said.
        NoArchive,
        NoCatalogue,
    };

    // The game's task: same id, or the same address as the game's file; the
    // first in queue order.
    DownloadTask *taskFor(const GameInfo *game) const;
    QList<DownloadTask *> tasksFor(const GameInfo *game) const;

    // The state shown for `game` and acted on by play().
    GameState stateOf(const GameInfo *game) const;
    int installProgress(const QString &gameId) const;   // -1 when not installing
    QString installDetail(const QString &gameId) const;
    QString installError(const QString &gameId) const;  // empty unless the last install of this run failed

    PlayOutcome play(GameInfo *game);

    // Queues the game's download into `folder` (the configured download
    // folder when empty). False when the game has no address or already has
    // a task.
    bool startDownload(GameInfo *game, const QString &folder);

    enum class AddResult { Added, Empty, NotHttp, AlreadyQueued };
    // A download from the add-download dialog: a catalogue game when
    // `gameId` is set (its digests and parts come along when the address is
    // the catalogue's), else a plain address. `existingName` receives the
    // name of the task that refused an AlreadyQueued.
    AddResult addDownload(const QString &url, const QString &gameId, const QString &name,
                          const QString &folder, int connections, QString *existingName = nullptr);

    // Starts the game's program through GameLauncher and records when it was
    // played. A failure is also reported through launchFailed.
    bool launch(GameInfo *game, QString *error = nullptr);

    enum class ReinstallResult { Started, Busy, NoArchive, NoCatalogue };
    // Installs the game again from the file already on disk. `expectedFile`
    // receives the file name that was looked for.
    ReinstallResult reinstall(GameInfo *game, QString *expectedFile = nullptr);

    // Takes the game's tasks out of the queue, deletes the files those tasks
    // wrote, and starts a fresh download into the configured folder.
    bool redownload(GameInfo *game);

    // What uninstall(game) would delete: the installed game's folder (only
    // the files the installation wrote, when the user let the game into a
    // folder that held files of their own: GameFolder::uninstallPaths), and
    // the downloaded archive (every part, for a game in parts) that its
    // tasks hold. folder is empty when the game has no installation of its
    // own that may be deleted (not installed, or its files sit in a folder
    // that holds other things, such as the download folder itself).
    struct Installation
    {
        QString folder;
        QStringList archives;
    };
    Installation installationOf(const GameInfo *game) const;

    // Deletes a catalogue game's installed files (and, when asked, its
    // downloaded archive with the tasks that hold it) on the thread pool;
    // the game stays in the library, not installed. uninstallFinished
    // follows. False when there is nothing to uninstall, or the game is
    // being installed.
    bool uninstall(GameInfo *game, bool deleteArchive);

    // Takes an entry out of the library; its files and downloads stay.
    void removeFromLibrary(const QString &gameId);

    // A finished download joins the library at the user's request, as a game
    // started by `program` (a path on disk).
    GameInfo *addToLibrary(const DownloadTask *task, const QString &program);

    // Whether the catalogue lists the game (or the task's game), or listed
    // it: a library game with an install step came from the catalogue.
    bool inCatalogue(const QString &id) const;

    // No installation survives a restart. A task left "installing" would
    // keep its game's play button dead; as a finished download it can be
    // installed again. Run once, after the queue has loaded its tasks.
    void recoverInterruptedInstalls();

    // A finished download becomes (or refreshes) a library game and, for a
    // catalogue game with an install step, is installed.
    void completeDownload(DownloadTask *task);

signals:
    // Install progress, detail or failure of this game changed.
    void installStateChanged(const QString &gameId);
    void installFinished(const QString &gameId, const QString &name);
    void installFailed(const QString &gameId, const QString &error);
    // The game could not be started (also after an installation).
    void launchFailed(const QString &gameId, const QString &message);
    // An uninstall has deleted what it could.
    void uninstallFinished(const QString &gameId, const FileRemoval::Result &result);

private:
    void onInstallStarted(const QString &gameId);
    void onInstallProgress(const QString &gameId, int percent);
    void onInstallDetail(const QString &gameId, const QString &info);
    void onInstallCompleted(const InstallResult &result);
    void onInstallFailed(const QString &gameId, const QString &error);
    // Drops a reinstall's task once the event that ended its installation is over.
    void releaseInstallTask(const QString &gameId);

    void startInstall(DownloadTask *task, GameInfo *game);
    void recordPlayed(GameInfo *game);

    DownloadQueue *queue;
    GameLibrary *library;
    GameManifest *manifest;
    InstallManager *installer;

    QHash<QString, int> progress;
    QHash<QString, QString> details;
    QHash<QString, QString> errors;
    // Tasks made by reinstall: never in the queue, kept until their
    // installation ends.
    QHash<QString, std::shared_ptr<DownloadTask>> installTasks;
    // File path -> digest the engine checked it against in this run.
    QHash<QString, QString> verifiedFiles;
};
