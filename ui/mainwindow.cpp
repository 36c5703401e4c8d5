/*
 * Runs the main window: it lays out the title bar, the stacked pages, the friends panel and the
 * status bar, and links them to the session's queue, library and game actions. User input arrives
 * as signals from the bar and the pages; handlers here ask what has to be asked in dialogs and
 * leave the work to GameActions, whose results come back as signals. currentGame is the state most
 * handlers share: selectGame() sets it, onGameRemoved() clears it before the library destroys the
 * game, and late results are compared with its id before they touch the detail page. The
 * constructor builds the widgets first, then starts the session, and connects the library and
 * queue handlers last. Closing or minimising may hide the window in the tray instead, as
 * hidesToTray() decides.
 */
#include "ui/mainwindow.h"

#include "base/config.h"
#include "base/textutils.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/cataloguesync.h"
#include "games/gameactions.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gameorder.h"
#include "install/gamefolder.h"
#include "install/installmanager.h"
#include "session/session.h"
#include "ui/adddownloaddialog.h"
#include "ui/desktopopener.h"
#include "ui/downloadpage.h"
#include "ui/downloadstatusbar.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/installpathdialog.h"
#include "ui/librarypage.h"
#include "ui/messagedialog.h"
#include "ui/palette.h"
#include "ui/settingsdialog.h"
#include "ui/titlebar.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// In milliseconds, so messages ask to stay for ten seconds.
constexpr int kTrayMessageMs = 10000;
// Games in the title bar's row; the library page has all of them.
constexpr int kTitleRowGames = 16;

} // namespace

QPixmap makeTrayIcon(int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels; without the fill the area round the disc could show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Palette::Accent));

    const qreal s = size;
    QPainterPath outer;
    outer.addEllipse(QPointF(0.5 * s, 0.5 * s), 0.42 * s, 0.42 * s);
    QPainterPath hole;
    hole.addEllipse(QPointF(0.5 * s, 0.45 * s), 0.28 * s, 0.28 * s);
    painter.drawPath(outer.subtracted(hole));
    painter.drawEllipse(QRectF(0.3 * s, 0.35 * s, 0.4 * s, 0.3 * s));
    return pixmap;
}

// The queue, library and actions are borrowed from the session, which must therefore outlive the
// window. Steps that session.start() may depend on, such as the folder question and the storage
// notice, come before that call.
MainWindow::MainWindow(Session &session, QWidget *parent)
    : FramelessWindow(parent)
    , session(session)
    , downloadQueue(session.queue())
    , gameLibrary(session.library())
    , gameActions(session.actions())
{
    // Small enough for an 800 x 600 screen, title bar and icon row included.
    setMinimumSize(760, 540);
    setWindowTitle(QStringLiteral("Orvane"));
    setWindowIcon(QIcon(makeTrayIcon(64)));

    // Trouble with the stored data (damaged, read-only, locked) is told once,
    // in a notice that waits for the window to be up.
    connect(session.database(), &Database::storageProblem, this, [this](const QString &message) {
        // Opened without blocking, so no caller is left to delete it; the attribute frees the
        // notice when it is closed. The queued connection delays it until the event loop runs.
        auto *notice = new MessageDialog(MessageDialog::Kind::Warning, QStringLiteral("Orvane"), message,
                                         QDialogButtonBox::Ok, this);
        notice->setAttribute(Qt::WA_DeleteOnClose);
        // The message ends in the file's path, which the user may want to copy.
        notice->setTextSelectable(true);
        notice->open();
    }, Qt::QueuedConnection);
    // Each game the late database adds selects itself; the user stays where
    // they were.
    connect(&session, &Session::storedMergeStarting, this, [this] {
        // Both the game and the page number are kept, because the user may have been on the
        // downloads or library page while a game was still current.
        mergeShown = currentGame;
        mergePage = contentStack->currentIndex();
    });
    connect(&session, &Session::storedMergeFinished, this, [this] {
        // The game goes first: selectGame() switches to the detail page, and the remembered page
        // is put back after it. A null game is fine here and just empties the detail page.
        selectGame(mergeShown);
        contentStack->setCurrentIndex(mergePage);
        mergeShown = nullptr;
    });
    // A catalogue's absolute installDir may name a folder full of the user's
    // own files: nothing goes there unless the user says so.
    session.installer()->setFolderQuestion([this](const QString &gameId, const QString &folder) {
        // The game may be unknown to the library or have no name yet; the question then shows its
        // id. Closing or confirming the box without a choice should not start anything, hence No
        // as the default button.
        const GameInfo *game = gameLibrary->game(gameId);
        const QString name = game && !game->name.isEmpty() ? game->name : gameId;
        return MessageDialog::question(this, tr("Install"),
                                       tr("The folder %1 already holds files that Orvane did not install.\n"
                                          "Install \"%2\" into it anyway? No file already there will be "
                                          "replaced or removed.")
                                           .arg(QDir::toNativeSeparators(folder), name),
                                       QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No)
            == QDialogButtonBox::Yes;
    });

    setupUi();

    QFile sheet(QStringLiteral(":/styles/dark.qss"));
    // If the sheet cannot be opened, the application keeps the style it already has and the window
    // still comes up.
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Installing a sheet re-polishes every widget of the application;
        // a window built again in the same process has nothing to change.
        const QString text = QString::fromUtf8(sheet.readAll());
        if (qApp->styleSheet() != text)
            qApp->setStyleSheet(text);
    }

    setupTray();

    downloadPage->clear();
    // The page shown may belong to a game whose name or artwork the
    // catalogue just changed.
    connect(session.catalogueSync(), &CatalogueSync::applied, this, [this] {
        if (currentGame)
            gameDetailPage->refresh();
    });

    // With an appended catalogue and no address, the catalogue's games join
    // the library inside this call, before the title bar is filled below.
    session.start();

    // Read after session.start(), so games that joined inside that call are counted.
    const QList<GameInfo *> games = gameLibrary->games();
    refreshTitleRow();
    // A library larger than the bar's row opens on the library page, where
    // every game can be seen; a small one on its first game.
    if (games.size() > kTitleRowGames) {
        // With 17 games the library page opens, with 16 the first game does. An empty library
        // stays on the downloads page that setupUi() chose.
        onShowLibrary();
    } else if (!games.isEmpty()) {
        titleBar->setSelectedGame(games.first()->id);
        selectGame(games.first());
    }

    // Connected after session.start() on purpose: what the library and queue signal during that
    // call must not switch pages or pop up messages through these handlers.
    connect(downloadQueue, &DownloadQueue::taskCompleted, this, &MainWindow::onTaskCompleted);
    connect(downloadQueue, &DownloadQueue::taskFailed, this, &MainWindow::onTaskFailed);
    connect(downloadQueue, &DownloadQueue::taskNotice, this, [this](DownloadTask *task, const QString &message) {
        // trayIcon stays null on a desktop without a system tray, so each use in this class tests
        // it first.
        if (trayIcon)
            trayIcon->showMessage(task->gameName.isEmpty() ? task->fileName : task->gameName, message,
                                  QSystemTrayIcon::Information, kTrayMessageMs);
    });
    connect(downloadQueue, &DownloadQueue::taskUpdated, this, &MainWindow::onTaskUpdated);
    connect(gameActions, &GameActions::installStateChanged, this, &MainWindow::showInstallState);
    connect(gameActions, &GameActions::installFinished, this, &MainWindow::onInstallFinished);
    connect(gameActions, &GameActions::installFailed, this, &MainWindow::onInstallFailed);
    connect(gameActions, &GameActions::launchFailed, this, &MainWindow::onLaunchFailed);
    connect(gameActions, &GameActions::uninstallFinished, this, &MainWindow::onUninstallFinished);
    // A single added game takes over the window. The title bar gets the new list before it is told
    // which game to mark.
    connect(gameLibrary, &GameLibrary::gameAdded, this, [this](GameInfo *game) {
        refreshTitleRow();
        titleBar->setSelectedGame(game->id);
        selectGame(game);
    });
    // A catalogue's worth of games: one refresh of the title bar and one
    // page change, to the game a one-by-one addition would have ended on;
    // someone looking through the library stays there.
    connect(gameLibrary, &GameLibrary::gamesAdded, this, [this](const QList<GameInfo *> &added) {
        refreshTitleRow();
        if (!added.isEmpty() && contentStack->currentWidget() != libraryPage)
            selectGame(added.last());
    });
    // Updates can come in bursts and are folded into one refresh, whereas a change of order below
    // is shown at once.
    connect(gameLibrary, &GameLibrary::gameUpdated, this, &MainWindow::scheduleTitleRow);
    connect(gameLibrary, &GameLibrary::orderChanged, this, &MainWindow::refreshTitleRow);
    connect(gameLibrary, &GameLibrary::gameRemoved, this, &MainWindow::onGameRemoved);

    restoreWindowGeometry();
}

MainWindow::~MainWindow()
{
    // The session may outlive the window; with nobody left to ask, an
    // installation into a folder of the user's own files does not go ahead.
    session.installer()->setFolderQuestion({});
}

void MainWindow::setupUi()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setCentralWidget(central);

    titleBar = new TitleBar(central);
    root->addWidget(titleBar, 0);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    contentStack = new QStackedWidget(central);
    contentStack->setObjectName(QStringLiteral("contentStack"));
    gameDetailPage = new GameDetailPage(downloadQueue, this);
    downloadPage = new DownloadPage(downloadQueue, this);
    libraryPage = new LibraryPage(gameLibrary, downloadQueue, this);
    // The order of these three calls fixes the page numbers: 0 is the detail page, 1 the
    // downloads, 2 the library. selectGame() uses 0, and onShowDownloads() and onGameRemoved() use
    // 1, so a page inserted in between would make them show the wrong one.
    contentStack->addWidget(gameDetailPage);
    contentStack->addWidget(downloadPage);
    contentStack->addWidget(libraryPage);
    // The page shown until the constructor picks another; an empty library leaves it in place.
    contentStack->setCurrentIndex(1);
    body->addWidget(contentStack, 1);

    friendsPanel = new FriendsPanel(central);
    friendsPanel->hide();
    body->addWidget(friendsPanel, 0);
    root->addLayout(body, 1);

    statusBar = new DownloadStatusBar(downloadQueue, central);
    statusBar->hide();
    root->addWidget(statusBar, 0);

    connect(titleBar, &TitleBar::minimizeClicked, this, &QWidget::showMinimized);
    connect(titleBar, &TitleBar::maximizeClicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(titleBar, &TitleBar::closeClicked, this, &QWidget::close);
    connect(titleBar, &TitleBar::settingsClicked, this, &MainWindow::onSettings);
    connect(titleBar, &TitleBar::gameSelected, this, &MainWindow::onGameSelected);
    connect(titleBar, &TitleBar::addDownloadClicked, this, &MainWindow::onAddDownload);
    connect(titleBar, &TitleBar::showDownloads, this, &MainWindow::onShowDownloads);
    connect(titleBar, &TitleBar::showFriends, this, &MainWindow::onShowFriends);
    connect(titleBar, &TitleBar::showLibrary, this, &MainWindow::onShowLibrary);
    // A game picked on the library page takes the same path as one picked in the title bar.
    connect(libraryPage, &LibraryPage::gameActivated, this, &MainWindow::onGameSelected);
    // Needs friendsPanel to exist already, because it installs an event filter on it.
    setupShortcuts();

    connect(gameDetailPage, &GameDetailPage::playClicked, this, &MainWindow::onPlayClicked);
    connect(gameDetailPage, &GameDetailPage::openFolderClicked, this, &MainWindow::onOpenFolderClicked);
    connect(gameDetailPage, &GameDetailPage::uninstallClicked, this, &MainWindow::onUninstallClicked);
    connect(gameDetailPage, &GameDetailPage::reinstallClicked, this, &MainWindow::onReinstallClicked);
    connect(gameDetailPage, &GameDetailPage::redownloadClicked, this, &MainWindow::onRedownloadClicked);
    connect(gameDetailPage, &GameDetailPage::removeFromLibraryClicked, this, &MainWindow::onRemoveFromLibraryClicked);
    // The page asks through this function each time it needs to know, so it needs no access to
    // GameActions and sees the catalogue as it is at that moment.
    gameDetailPage->setCatalogue([this](const QString &id) { return gameActions->inCatalogue(id); });

    // A finished row offers what the download is for: a game is installed
    // or played, a plain file opened (and may join the library).
    downloadPage->setFinishedActions([this](const DownloadTask &task) {
        DownloadPage::FinishedActions actions;
        const GameInfo *game = gameLibrary->game(task.id);
        if (game || gameActions->inCatalogue(task.id)) {
            // A game can be in the catalogue without a library entry; game is null then, and the
            // test in front keeps it from being dereferenced. Such a task is labelled Install.
            actions.action = game && GameState::isInstalled(*game) ? tr("Play") : tr("Install");
        } else {
            actions.action = tr("Open");
            actions.addToLibrary = true;
        }
        return actions;
    });
    connect(downloadPage, &DownloadPage::finishedActionRequested, this, &MainWindow::onFinishedAction);
    connect(downloadPage, &DownloadPage::addToLibraryRequested, this, &MainWindow::onAddToLibrary);
}

// Returns early where the desktop has no tray, leaving trayIcon null; hidesToTray() is then false
// and closing really closes.
void MainWindow::setupTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;

    trayIcon = new QSystemTrayIcon(QIcon(makeTrayIcon(64)), this);
    trayIcon->setToolTip(QStringLiteral("Orvane"));

    // setContextMenu() does not take ownership, so the window is the menu's parent and deletes it.
    trayMenu = new QMenu(this);
    QAction *show = trayMenu->addAction(tr("Show"));
    connect(show, &QAction::triggered, this, &MainWindow::onTrayShow);
    trayMenu->addSeparator();
    QAction *quit = trayMenu->addAction(tr("Quit"));
    connect(quit, &QAction::triggered, this, &MainWindow::onTrayQuit);
    trayIcon->setContextMenu(trayMenu);

    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);

    // The icon is built even when the setting is off, so onSettings() can show it later without
    // creating anything.
    if (session.config()->minimizeToTray())
        trayIcon->show();
}

// The common way to bring up a game, from the title bar, the library page, a shortcut or an
// addition. It accepts null, which unmarks the bar and empties the detail page.
void MainWindow::selectGame(GameInfo *game)
{
    // Set before showInstallState() below, which ignores an id that does not belong to
    // currentGame; in the other order the page would miss the state of an installation already
    // running.
    currentGame = game;
    // Whatever brought the game up, its icon is the one marked.
    titleBar->setSelectedGame(game ? game->id : QString());
    gameDetailPage->setGame(game);
    if (game)
        showInstallState(game->id);
    contentStack->setCurrentIndex(0);
}

void MainWindow::refreshTitleRow()
{
    // Cleared here too, so a refresh made directly also settles one that is still queued.
    titleRowQueued = false;
    const QList<GameInfo *> games = gameLibrary->games();
    // The row gets a short selection, while the search gets the whole list, so games without an
    // icon in the bar can still be found.
    titleBar->setRow(GameOrder::shortRow(games, kTitleRowGames));
    titleBar->setSearchableGames(games);
    // The mark is put back only while the detail page is up; on the library and downloads pages a
    // refresh must not make a game look selected.
    if (currentGame && contentStack->currentWidget() == gameDetailPage)
        titleBar->setSelectedGame(currentGame->id);
}

// Folds a burst into one refresh: 300 updated games in one turn of the event loop queue a single
// call, because the flag is already set from the second on.
void MainWindow::scheduleTitleRow()
{
    if (titleRowQueued)
        return;
    titleRowQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // A direct refreshTitleRow() may have run in the meantime and cleared the flag; the queued
        // call then has nothing left to do.
        if (titleRowQueued)
            refreshTitleRow();
    }, Qt::QueuedConnection);
}

// Runs while the game still exists but is about to be destroyed, so pointers to it have to be let
// go before returning, not in a queued call. Whichever game was removed, the window ends on the
// downloads page.
void MainWindow::onGameRemoved(const QString &id)
{
    titleBar->removeGame(id);
    // The row fills up again once the game is gone.
    scheduleTitleRow();
    // The library destroys the game right after this signal.
    if (currentGame && currentGame->id == id) {
        // The detail page holds the game as well and must be emptied along with currentGame; later
        // handlers would otherwise read a destroyed object.
        currentGame = nullptr;
        gameDetailPage->setGame(nullptr);
    }
    // On the downloads page no game of the bar stays marked.
    titleBar->setSelectedGame(QString());
    contentStack->setCurrentIndex(1);
}

void MainWindow::onGameSelected(GameInfo *game)
{
    selectGame(game);
}

void MainWindow::onShowDownloads()
{
    contentStack->setCurrentIndex(1);
    downloadPage->refreshAll();
}

void MainWindow::onShowLibrary()
{
    // Takes away the mark only. currentGame is kept, so Ctrl+2 can return to the game last shown.
    titleBar->setSelectedGame(QString());
    contentStack->setCurrentWidget(libraryPage);
}

void MainWindow::setupShortcuts()
{
    // Window-wide, so they work whatever has the focus; a modal dialog
    // keeps its own keys. Their keys are named in the tooltips of the
    // buttons that do the same.
    const auto add = [this](const QKeySequence &keys, auto slot) {
        auto *action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // A shortcut works only once its action belongs to a widget; being a child of the window
        // is not enough.
        addAction(action);
        return action;
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { onAddDownload(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { onSettings(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        // Ctrl+F goes to the search that fits the page: the library's own field there, the title
        // bar's elsewhere.
        if (contentStack->currentWidget() == libraryPage)
            libraryPage->focusSearch();
        else
            titleBar->focusSearch();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { onShowLibrary(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_2), [this] {
        // The page of the game last shown; without one, the library's first.
        GameInfo *game = currentGame;
        if (!game && !gameLibrary->games().isEmpty())
            game = gameLibrary->games().first();
        // With no current game and an empty library the shortcut does nothing.
        if (game)
            selectGame(game);
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_3), [this] {
        // onShowDownloads() leaves the mark in the bar alone, so it is cleared here.
        titleBar->setSelectedGame(QString());
        onShowDownloads();
    });
    add(QKeySequence(Qt::Key_F5), [this] { session.fetchCatalogue(); });
    QAction *closePanel = add(QKeySequence(Qt::Key_Escape), [this] { friendsPanel->hide(); });
    // Esc belongs to the focused field or list unless a panel is open.
    closePanel->setEnabled(false);
    // The panel starts hidden and the action disabled; from here on eventFilter() keeps the two in
    // step.
    friendsPanel->installEventFilter(this);
    closePanelAction = closePanel;
}

// Follows the panel's own show and hide events instead of the code that toggles it, so the Esc
// action is right whether the panel was closed by the button, by Esc or in another way. The event
// is passed on, not consumed.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == friendsPanel && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        closePanelAction->setEnabled(event->type() == QEvent::Show);
    return FramelessWindow::eventFilter(watched, event);
}

void MainWindow::onShowFriends()
{
    friendsPanel->setVisible(!friendsPanel->isVisible());
}

void MainWindow::onSettings()
{
    // Remembered before the dialog opens, since afterwards the configuration may already hold the
    // new address and there would be nothing to compare with.
    const QString catalogueBefore = session.config()->manifestApiUrl();
    SettingsDialog dialog(this);
    // Cancelling leaves before applySettings(), so neither the session nor the tray icon is
    // touched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    session.applySettings();
    // A new catalogue address is read at once, not only at the next start.
    const QString catalogueNow = session.config()->manifestApiUrl();
    if (catalogueNow != catalogueBefore)
        session.fetchCatalogue();
    // Turning minimise-to-tray on must give the user an icon to come back
    // through; turning it off takes the icon away again.
    if (trayIcon)
        trayIcon->setVisible(session.config()->minimizeToTray());
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single or double click brings the window back; other reasons, such as the right click that
    // opens the menu, are ignored.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        restoreFromTray();
}

void MainWindow::onTrayShow()
{
    restoreFromTray();
}

// Works for a window that was hidden, minimised or both, as changeEvent() leaves it.
void MainWindow::restoreFromTray()
{
    show();
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void MainWindow::onTrayQuit()
{
    if (trayIcon)
        trayIcon->hide();
    // The close that the quit request sends must not be turned into hiding,
    // or the request is refused and the program keeps running.
    quitting = true;
    QCoreApplication::quit();
}

// The one test behind both hiding on close and hiding on minimise. The icon has to be visible, not
// merely exist: a window hidden without it would leave the user no way back.
bool MainWindow::hidesToTray() const
{
    return !quitting && trayIcon && trayIcon->isVisible() && session.config()->minimizeToTray();
}

void MainWindow::changeEvent(QEvent *event)
{
    // Minimising with the tray in use hides the window altogether, so it does not stay behind as a
    // minimised entry in the task bar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hidesToTray()) {
        hide();
        event->ignore();
    }
    FramelessWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Hiding refuses the close and returns before the geometry is stored; it is written when the
    // window really closes.
    if (hidesToTray()) {
        hide();
        event->ignore();
        return;
    }
    storeWindowGeometry();
    event->accept();
}

void MainWindow::restoreWindowGeometry()
{
    // The configuration keeps the geometry as text, two hex digits per byte, so it is turned back
    // into bytes here. On a first start the text may be empty, and restorePlacement() is given
    // 1200 x 720 to go by as well.
    restorePlacement(QByteArray::fromHex(session.config()->windowGeometry().toLatin1()), QSize(1200, 720));
}

void MainWindow::storeWindowGeometry()
{
    // The counterpart of restoreWindowGeometry(): 50 bytes of geometry become 100 characters of
    // plain ASCII, which a text setting can hold.
    session.config()->setWindowGeometry(QString::fromLatin1(saveGeometry().toHex()));
}

// ---- downloads ---------------------------------------------------------------

void MainWindow::onAddDownload()
{
    // exec() returns before the dialog goes out of scope, so the function set below may hold a
    // reference to it.
    AddDownloadDialog dialog(this);
    // The dialog stays open with the user's input until the download is
    // added, and says beside the address why it was not.
    dialog.setSubmit([this, &dialog]() -> QString {
        // Filled in for a download that is already queued, and used only in that case to name it.
        // An empty return value from this function means the download was added.
        QString existing;
        switch (gameActions->addDownload(dialog.url(), dialog.selectedGameId(), dialog.gameName(),
                                         dialog.savePath(), dialog.connections(), &existing)) {
        case GameActions::AddResult::Added:
            return {};
        // Both cases are faults of the address, and the dialog's own check finds the words for
        // them.
        case GameActions::AddResult::Empty:
        case GameActions::AddResult::NotHttp:
            return AddDownloadDialog::urlProblem(dialog.url());
        case GameActions::AddResult::AlreadyQueued:
            return tr("\"%1\" is already in your downloads.").arg(existing);
        }
        return {};
    });
    dialog.exec();
}

void MainWindow::onTaskCompleted(DownloadTask *task)
{
    if (session.config()->notifyOnComplete() && trayIcon) {
        trayIcon->showMessage(tr("Download Complete"),
                              task->gameName.isEmpty() ? task->fileName : task->gameName,
                              QSystemTrayIcon::Information, kTrayMessageMs);
    }
}

// Unlike the message for a finished download, this one does not depend on the notifyOnComplete
// setting.
void MainWindow::onTaskFailed(DownloadTask *task, const QString &error)
{
    if (!trayIcon)
        return;
    trayIcon->showMessage(tr("Download Failed"), task->fileName + QStringLiteral(": ") + error,
                          QSystemTrayIcon::Information, kTrayMessageMs);
}

// Called on each progress update, many times a second during a download, so it should stay cheap.
void MainWindow::onTaskUpdated(DownloadTask *task)
{
    gameDetailPage->updateForTask(task);
    statusBar->updateStatus();
}

// ---- game actions ------------------------------------------------------------

void MainWindow::onPlayClicked(GameInfo *game)
{
    if (!game)
        return;
    // GameActions decides what playing means for this game and does what it can by itself; the
    // window takes over where a dialog or the desktop is needed.
    switch (gameActions->play(game)) {
    case GameActions::PlayOutcome::OpenFile:
        DesktopOpener::openFile(this, game->filePath);
        break;
    case GameActions::PlayOutcome::AskFolder: {
        InstallPathDialog dialog(game, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString folder = dialog.installPath();
        // An accepted dialog with an empty path starts no download.
        if (!folder.isEmpty())
            gameActions->startDownload(game, folder);
        break;
    }
    case GameActions::PlayOutcome::NoArchive:
        // The same boxes as for a failed reinstall, so the two ways of starting an installation
        // explain a missing archive or catalogue entry alike.
        showReinstallProblem(GameActions::ReinstallResult::NoArchive, game);
        break;
    case GameActions::PlayOutcome::NoCatalogue:
        showReinstallProblem(GameActions::ReinstallResult::NoCatalogue, game);
        break;
    case GameActions::PlayOutcome::Done:
        break;
    }
}

void MainWindow::onOpenFolderClicked(GameInfo *game)
{
    if (!game)
        return;
    DesktopOpener::openFolder(this, GameState::gameFolder(*game));
}

void MainWindow::onFinishedAction(DownloadTask *task)
{
    if (!task)
        return;
    // A game's download carries the id of the game, so a hit in the library means the click is
    // handled like the Play button of its page.
    if (GameInfo *game = gameLibrary->game(task->id)) {
        onPlayClicked(game);
        return;
    }
    DesktopOpener::openFile(this, task->filePath);
}

void MainWindow::onAddToLibrary(DownloadTask *task)
{
    if (!task)
        return;
    // Copied before the file dialog opens: the dialog runs its own event loop, and the task may be
    // destroyed during it.
    const QString id = task->id;
    const QString program = QFileDialog::getOpenFileName(
        this, tr("Choose the Program That Starts \"%1\"").arg(task->gameName.isEmpty() ? task->fileName : task->gameName),
        task->filePath);
    // The task may have been removed while the dialog was open.
    DownloadTask *still = downloadQueue->findTask(id);
    if (program.isEmpty() || !still)
        return;
    gameActions->addToLibrary(still, program);
}

void MainWindow::onUninstallClicked(GameInfo *game)
{
    if (!game)
        return;
    // For a game outside the catalogue the button means taking it off the list, and its files
    // stay; there would be no catalogue entry to install it from again.
    if (!gameActions->inCatalogue(game->id)) {
        onRemoveFromLibraryClicked(game);
        return;
    }
    const QString id = game->id;
    const GameActions::Installation what = gameActions->installationOf(game);
    if (what.folder.isEmpty()) {
        MessageDialog::information(this, tr("Uninstall"),
                                   tr("\"%1\" has no installed files that Orvane can delete.").arg(game->name));
        return;
    }
    // A large folder takes a while to measure; the question waits for it,
    // the window does not.
    const QString folder = what.folder;
    // Captures copies of the folder and the id rather than the game, so the listing does not
    // depend on the game still being in the library.
    const auto listing = [folder, id]() { return GameFolder::uninstallPaths(folder, id); };
    FileRemoval::measure(listing, this, [this, id, what](qint64 folderSize) {
        // Measuring took time and the game may have been removed since; it is looked up by id, and
        // without it the question is dropped.
        GameInfo *shown = gameLibrary->game(id);
        if (!shown)
            return;
        MessageDialog box(MessageDialog::Kind::Question, tr("Uninstall"),
                          tr("Uninstall \"%1\"?\n\nThis deletes the installed files (%2) in\n%3\n\nThe game stays in "
                             "your library and can be installed again.")
                              .arg(shown->name, formatSize(folderSize), QDir::toNativeSeparators(what.folder)),
                          QDialogButtonBox::Yes | QDialogButtonBox::No, this);
        // Enter without reading must not delete files.
        box.setDefaultButton(QDialogButtonBox::No);
        box.setTextSelectable(true);
        // Stays null when there is no archive to offer, which the call to uninstall() below has to
        // allow for.
        QCheckBox *archive = nullptr;
        if (!what.archives.isEmpty())
            archive = box.addCheckBox(tr("Delete the downloaded archive too (%1)")
                                          .arg(formatSize(FileRemoval::sizeOf(what.archives))));
        if (box.ask() != QDialogButtonBox::Yes)
            return;
        // Looked up once more, because the question ran an event loop in which the game could have
        // been removed; `shown` may no longer be valid here.
        GameInfo *game = gameLibrary->game(id);
        // A null checkbox counts as unticked, so an archive is deleted only when the user was
        // asked and agreed. A false result means nothing was started, and the user is told why.
        if (game && !gameActions->uninstall(game, archive && archive->isChecked()))
            MessageDialog::information(this, tr("Uninstall"),
                                       tr("\"%1\" was not uninstalled: it is being installed or has nothing left to "
                                          "delete. Try again when the installation has ended.")
                                           .arg(game->name));
    });
}

// Ends an uninstall that onUninstallClicked() began. The game may have left the library by now, in
// which case its id stands in for the name.
void MainWindow::onUninstallFinished(const QString &gameId, const FileRemoval::Result &result)
{
    const GameInfo *game = gameLibrary->game(gameId);
    const QString name = game ? game->name : gameId;
    // Refreshed before a warning can block, so the page behind the box already shows the new
    // state, after a partial uninstall too.
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->refresh();
    if (!result.failed.isEmpty()) {
        MessageDialog::warning(this, tr("Uninstall"),
                               tr("\"%1\" was uninstalled only in part. These could not be deleted:\n%2")
                                   .arg(name, result.failed.join(QLatin1Char('\n'))));
        // Leaves before the success message and the notice, which would contradict the warning.
        return;
    }
    if (trayIcon)
        trayIcon->showMessage(tr("Uninstalled"), tr("%1: %2 deleted").arg(name, formatSize(result.bytes)),
                              QSystemTrayIcon::Information, kTrayMessageMs);
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->setNotice(tr("Uninstalled: %1 deleted.").arg(formatSize(result.bytes)));
}

void MainWindow::onRemoveFromLibraryClicked(GameInfo *game)
{
    if (!game)
        return;
    const auto answer = MessageDialog::question(
        this, tr("Remove from Library"),
        tr("Remove \"%1\" from your library?\nIts files and its download stay where they are.").arg(game->name),
        QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    if (answer != QDialogButtonBox::Yes)
        return;
    // `game` is destroyed inside this call.
    const QString id = game->id;
    // The library's gameRemoved signal leads to onGameRemoved(), which clears currentGame and the
    // page, so nothing needs tidying here. The id is a copy because a reference into the game
    // would die with it.
    gameActions->removeFromLibrary(id);
}

void MainWindow::onReinstallClicked(GameInfo *game)
{
    if (!game)
        return;
    showReinstallProblem(gameActions->reinstall(game), game);
}

// Shared by reinstall and play. It is given each result, good or bad, and stays silent when the
// installation started or one is already under way.
void MainWindow::showReinstallProblem(GameActions::ReinstallResult result, const GameInfo *game)
{
    switch (result) {
    case GameActions::ReinstallResult::NoArchive:
        MessageDialog::warning(this, tr("Reinstall"),
                               tr("Cannot find the downloaded file for \"%1\".\nExpected file: "
                                  "%2\nPlease re-download the game.")
                                   .arg(game->name, fileNameFromUrl(game->downloadUrl)));
        break;
    case GameActions::ReinstallResult::NoCatalogue:
        MessageDialog::warning(this, tr("Reinstall"), tr("No manifest data found for this game."));
        break;
    case GameActions::ReinstallResult::Started:
    case GameActions::ReinstallResult::Busy:
        break;
    }
}

void MainWindow::onRedownloadClicked(GameInfo *game)
{
    // Without an address the file could be deleted but not fetched again, so the question is not
    // even asked.
    if (!game || game->downloadUrl.isEmpty())
        return;
    const auto answer = MessageDialog::question(
        this, tr("Redownload"),
        tr("Redownload \"%1\"?\nThis will delete the existing file and download again.")
            .arg(game->name),
        QDialogButtonBox::Yes | QDialogButtonBox::No);
    if (answer != QDialogButtonBox::Yes)
        return;
    gameActions->redownload(game);
}

// ---- installation ------------------------------------------------------------

void MainWindow::showInstallState(const QString &gameId)
{
    // Several games can report installation progress while one page is shown; states of the others
    // are dropped here. Nothing is lost, since selectGame() asks for the state again when the user
    // switches to such a game.
    if (!currentGame || currentGame->id != gameId)
        return;
    gameDetailPage->setInstallState(gameActions->installProgress(gameId), gameActions->installDetail(gameId),
                                    gameActions->installError(gameId));
}

void MainWindow::onInstallFinished(const QString &gameId, const QString &name)
{
    if (trayIcon)
        trayIcon->showMessage(tr("Install Complete"), name, QSystemTrayIcon::Information, kTrayMessageMs);
    // Sets the game anew so the page picks up what the installation changed, and fetches it by id
    // instead of reusing the old pointer. The state follows after it, in the same order as in
    // selectGame().
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->setGame(gameLibrary->game(gameId));
    showInstallState(gameId);
}

void MainWindow::onInstallFailed(const QString &gameId, const QString &error)
{
    if (trayIcon)
        trayIcon->showMessage(tr("Install Failed"), error, QSystemTrayIcon::Information, kTrayMessageMs);
    // Blocks until the box is closed, while events go on being handled.
    MessageDialog::critical(this, tr("Install Failed"), error);
    // Looked up after the box: the library may have changed while it was open.
    showInstallState(gameId);
}

void MainWindow::onLaunchFailed(const QString &gameId, const QString &message)
{
    // A game no longer in the library leaves just the message, without a name above it.
    const GameInfo *game = gameLibrary->game(gameId);
    MessageDialog::warning(this, tr("Start Game"),
                           game ? QStringLiteral("%1\n\n%2").arg(game->name, message) : message);
}
