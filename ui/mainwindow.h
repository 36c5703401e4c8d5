#pragma once

#include "games/gameactions.h"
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
class LibraryPage;
class QAction;
class QMenu;
class QStackedWidget;
class TitleBar;

// The program's tray and window icon: a blue ring around a filled ellipse.
QPixmap makeTrayIcon(int size);

// The program's single top-level window and the place where everything is
// put together: it owns the download queue, the library, the catalogue, the
// install manager and the game workflow (GameActions), builds the pages, and
// wires them. It asks the user what the workflow needs (folders,
// confirmations) and shows what it reports; the workflow itself lives in
// GameActions.
class MainWindow : public FramelessWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onGameSelected(GameInfo *game);
    void onShowDownloads();
    void onShowLibrary();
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
    void onRemoveFromLibraryClicked(GameInfo *game);
    void onFinishedAction(DownloadTask *task);
    void onAddToLibrary(DownloadTask *task);

private:
    void setupUi();
    void setupTray();
    void selectGame(GameInfo *game);
    void syncLibraryWithManifest();
    // The title bar's short row and search list follow the library; a burst
    // of changes is folded into one refresh on the next turn of the loop.
    void refreshTitleRow();
    void scheduleTitleRow();
    void setupShortcuts();
    void onGameRemoved(const QString &id);
    void restoreWindowGeometry();
    void storeWindowGeometry();
    void restoreFromTray();
    // Hiding instead of closing or minimising needs a tray icon the user can
    // see, or the window would vanish with no way back.
    bool hidesToTray() const;

    // Outcomes of the workflow that the user sees.
    void showInstallState(const QString &gameId);
    void onInstallFinished(const QString &gameId, const QString &name);
    void onInstallFailed(const QString &gameId, const QString &error);
    void onLaunchFailed(const QString &gameId, const QString &message);
    void onUninstallFinished(const QString &gameId, const FileRemoval::Result &result);
    void showReinstallProblem(GameActions::ReinstallResult result, const GameInfo *game);

    DownloadQueue *downloadQueue = nullptr;
    GameLibrary *gameLibrary = nullptr;
    GameManifest *gameManifest = nullptr;
    InstallManager *installManager = nullptr;
    GameActions *gameActions = nullptr;
    TitleBar *titleBar = nullptr;
    QStackedWidget *contentStack = nullptr;
    DownloadPage *downloadPage = nullptr;
    LibraryPage *libraryPage = nullptr;
    GameDetailPage *gameDetailPage = nullptr;
    DownloadStatusBar *statusBar = nullptr;
    FriendsPanel *friendsPanel = nullptr;
    GameInfo *currentGame = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *closePanelAction = nullptr;

    // Set by the tray's Quit: the close that follows must really close.
    bool quitting = false;
    bool titleRowQueued = false;
};
