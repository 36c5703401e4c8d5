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
class LibraryPage;
class QAction;
class QMenu;
class QStackedWidget;
class Session;
class TitleBar;

// The program's tray and window icon: a blue ring around a filled ellipse.
QPixmap makeTrayIcon(int size);

// The program's single top-level window over a Session, which owns the
// services and runs the game workflow: the window builds the pages, asks the
// user what the workflow needs (folders, confirmations) and shows what it
// reports. It starts the session, if nothing did before, once it listens to
// what the first load reports. The session must outlive the window.
class MainWindow : public FramelessWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Session &session, QWidget *parent = nullptr);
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

    Session &session;
    DownloadQueue *downloadQueue = nullptr;
    GameLibrary *gameLibrary = nullptr;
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
    // Where the user was when a late database's games began to arrive.
    GameInfo *mergeShown = nullptr;
    int mergePage = 0;
};
