#pragma once

#include "ui/framelesswindow.h"

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>

class DownloadPage;
class DownloadQueue;
class DownloadStatusBar;
class DownloadTask;
class FriendsPanel;
class GameDetailPage;
class GameInfo;
class GameLibrary;
class GameManifest;
class InstallManager;
class QMenu;
class QStackedWidget;
class TitleBar;

// The program's tray and window icon: a blue ring around a filled ellipse.
QPixmap makeTrayIcon(int size);

// The program's single top-level window and the place where everything is
// put together: it owns the download queue, the library, the catalogue and
// the install manager, builds the pages, and turns user actions and service
// signals into calls on the services and the pages.
class MainWindow : public FramelessWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onGameSelected(GameInfo *game);
    void onShowDownloads();
    void onShowFriends();
    void onSettings();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onTrayShow();
    void onTrayQuit();

    void onAddDownload();
    void onTaskCompleted(DownloadTask *task);
    void onTaskFailed(DownloadTask *task, const QString &error);
    void onTaskUpdated(DownloadTask *task);

    void onPlayClicked(GameInfo *game);
    void onOpenFolderClicked(GameInfo *game);
    void onUninstallClicked(GameInfo *game);
    void onReinstallClicked(GameInfo *game);
    void onRedownloadClicked(GameInfo *game);
    void onInstallStarted(const QString &gameId);
    void onInstallProgress(const QString &gameId, int percent);
    void onInstallDetailProgress(const QString &gameId, const QString &info);
    void onInstallCompleted(const QString &gameId, const QString &launchPath);
    void onInstallFailed(const QString &gameId, const QString &error);

private:
    void setupUi();
    void setupTray();
    void selectGame(GameInfo *game);
    void syncLibraryWithManifest();
    void onGameRemoved(const QString &id);
    void restoreWindowGeometry();
    void storeWindowGeometry();
    void restoreFromTray();
    // Hiding instead of closing or minimising needs a tray icon the user can
    // see, or the window would vanish with no way back.
    bool hidesToTray() const;

    void addUrlDownload(const QString &url, const QString &gameName, const QString &savePath,
                        int connections);
    void startDownloadForGame(GameInfo *game, const QString &folder);
    // A free target for a new download in `folder`: no file there, and no
    // other task's file, temporary file or resume file on that name.
    QString freeTargetPath(const QString &folder, const QString &fileName) const;
    DownloadTask *matchingTask(const GameInfo *game) const;
    QList<DownloadTask *> matchingTasks(const GameInfo *game) const;
    DownloadTask *queuedTask(const QString &id) const;
    // Puts a multi-part task's finished part files back in its list when a
    // restart forgot them, so the installation joins every part.
    void recoverPartFiles(DownloadTask *task) const;
    void startInstall(DownloadTask *task, GameInfo *game);
    void releaseInstallTask(const QString &gameId);
    void launchGame(GameInfo *game);

    DownloadQueue *downloadQueue = nullptr;
    GameLibrary *gameLibrary = nullptr;
    GameManifest *gameManifest = nullptr;
    InstallManager *installManager = nullptr;
    TitleBar *titleBar = nullptr;
    QStackedWidget *contentStack = nullptr;
    DownloadPage *downloadPage = nullptr;
    GameDetailPage *gameDetailPage = nullptr;
    DownloadStatusBar *statusBar = nullptr;
    FriendsPanel *friendsPanel = nullptr;
    GameInfo *currentGame = nullptr;
    QMap<QString, int> installProgress;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;

    // Tasks made by reinstall: never in the queue, kept until their
    // installation ends.
    QHash<QString, DownloadTask *> installTasks;
    // Set by the tray's Quit: the close that follows must really close.
    bool quitting = false;
};
