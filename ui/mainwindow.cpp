#include "ui/mainwindow.h"

#include "app/config.h"
#include "app/fileutils.h"
#include "app/textutils.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "games/installprogressrelay.h"
#include "install/installmanager.h"
#include "ui/adddownloaddialog.h"
#include "ui/downloadpage.h"
#include "ui/downloadstatusbar.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/installpathdialog.h"
#include "ui/settingsdialog.h"
#include "ui/titlebar.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kTrayMessageMs = 10000;

// The folder a game's files live in: the recorded path itself when it is a
// folder (an installed game), else the folder holding the file.
QString gameFolder(const GameInfo *game)
{
    const QFileInfo info(game->filePath);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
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

QStringList splitArguments(const QString &commandLine)
{
    return commandLine.isEmpty() ? QStringList() : QProcess::splitCommand(commandLine);
}

} // namespace

QPixmap makeTrayIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#00aeff")));

    const qreal s = size;
    QPainterPath outer;
    outer.addEllipse(QPointF(0.5 * s, 0.5 * s), 0.42 * s, 0.42 * s);
    QPainterPath hole;
    hole.addEllipse(QPointF(0.5 * s, 0.45 * s), 0.28 * s, 0.28 * s);
    painter.drawPath(outer.subtracted(hole));
    painter.drawEllipse(QRectF(0.3 * s, 0.35 * s, 0.4 * s, 0.3 * s));
    return pixmap;
}

MainWindow::MainWindow(QWidget *parent)
    : FramelessWindow(parent)
{
    setMinimumSize(960, 600);
    setWindowTitle(QStringLiteral("Orvane"));
    setWindowIcon(QIcon(makeTrayIcon(64)));

    // A database that does not open leaves the library and the queue empty;
    // the program still starts.
    Database::instance()->open();

    downloadQueue = new DownloadQueue(this);
    gameLibrary = new GameLibrary(this);
    gameManifest = new GameManifest(this);
    installManager = new InstallManager(this);
    downloadQueue->setGameManifest(gameManifest);

    setupUi();

    QFile sheet(QStringLiteral(":/styles/dark.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Installing a sheet re-polishes every widget of the application;
        // a window built again in the same process has nothing to change.
        const QString text = QString::fromUtf8(sheet.readAll());
        if (qApp->styleSheet() != text)
            qApp->setStyleSheet(text);
    }

    setupTray();

    gameLibrary->load();

    downloadPage->clear();
    downloadQueue->loadTasks();
    // No installation survives a restart. A task left "installing" would
    // keep its game's play button dead; as a finished download it can be
    // installed again from the game page.
    for (DownloadTask *task : downloadQueue->tasks()) {
        if (task->status == DownloadTask::Installing) {
            task->status = DownloadTask::Completed;
            emit downloadQueue->taskUpdated(task);
        }
    }

    connect(gameManifest, &GameManifest::manifestLoaded, this, [this] {
        syncLibraryWithManifest();
        downloadQueue->applyManifest();
    });
    connect(gameManifest, &GameManifest::fetchFailed, this, [](const QString &error) {
        qWarning() << "Manifest fetch failed, using local data:" << error;
    });

    // Without an address but with an appended catalogue, manifestLoaded
    // fires inside this call and the merge above adds its games before the
    // title bar is filled below.
    gameManifest->fetch(Config::instance()->manifestApiUrl());

    const QList<GameInfo *> games = gameLibrary->games();
    titleBar->addGames(games);
    if (!games.isEmpty()) {
        titleBar->setSelectedGame(games.first()->id);
        selectGame(games.first());
    }

    connect(downloadQueue, &DownloadQueue::taskCompleted, this, &MainWindow::onTaskCompleted);
    connect(downloadQueue, &DownloadQueue::taskFailed, this, &MainWindow::onTaskFailed);
    connect(downloadQueue, &DownloadQueue::taskUpdated, this, &MainWindow::onTaskUpdated);
    connect(installManager, &InstallManager::installStarted, this, &MainWindow::onInstallStarted);
    // The extractor reports per archive entry; the page hears it at most
    // every 50 ms.
    auto *installRelay = new InstallProgressRelay(this);
    installRelay->attach(installManager);
    connect(installRelay, &InstallProgressRelay::installProgress, this,
            &MainWindow::onInstallProgress);
    connect(installRelay, &InstallProgressRelay::installDetailProgress, this,
            &MainWindow::onInstallDetailProgress);
    connect(installManager, &InstallManager::installCompleted, this, &MainWindow::onInstallCompleted);
    connect(installManager, &InstallManager::installFailed, this, &MainWindow::onInstallFailed);
    connect(gameLibrary, &GameLibrary::gameAdded, this, [this](GameInfo *game) {
        titleBar->addGame(game);
        titleBar->setSelectedGame(game->id);
        selectGame(game);
    });
    // A catalogue's worth of games: one batch for the title bar and one
    // page change, to the game a one-by-one addition would have ended on.
    connect(gameLibrary, &GameLibrary::gamesAdded, this, [this](const QList<GameInfo *> &added) {
        titleBar->addGames(added);
        if (!added.isEmpty())
            selectGame(added.last());
    });
    connect(gameLibrary, &GameLibrary::gameRemoved, this, &MainWindow::onGameRemoved);

    restoreWindowGeometry();
}

MainWindow::~MainWindow()
{
    downloadQueue->saveAll();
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
    contentStack->addWidget(gameDetailPage);
    contentStack->addWidget(downloadPage);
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

    connect(gameDetailPage, &GameDetailPage::playClicked, this, &MainWindow::onPlayClicked);
    connect(gameDetailPage, &GameDetailPage::openFolderClicked, this, &MainWindow::onOpenFolderClicked);
    connect(gameDetailPage, &GameDetailPage::uninstallClicked, this, &MainWindow::onUninstallClicked);
    connect(gameDetailPage, &GameDetailPage::reinstallClicked, this, &MainWindow::onReinstallClicked);
    connect(gameDetailPage, &GameDetailPage::redownloadClicked, this, &MainWindow::onRedownloadClicked);
}

void MainWindow::setupTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;

    trayIcon = new QSystemTrayIcon(QIcon(makeTrayIcon(64)), this);
    trayIcon->setToolTip(QStringLiteral("Orvane"));

    trayMenu = new QMenu(this);
    QAction *show = trayMenu->addAction(QStringLiteral("Show"));
    connect(show, &QAction::triggered, this, &MainWindow::onTrayShow);
    trayMenu->addSeparator();
    QAction *quit = trayMenu->addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, &MainWindow::onTrayQuit);
    trayIcon->setContextMenu(trayMenu);

    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);

    if (Config::instance()->minimizeToTray())
        trayIcon->show();
}

void MainWindow::selectGame(GameInfo *game)
{
    currentGame = game;
    // Whatever brought the game up, its icon is the one marked.
    titleBar->setSelectedGame(game ? game->id : QString());
    gameDetailPage->setGame(game);
    if (game && installProgress.contains(game->id))
        gameDetailPage->setInstallProgress(installProgress.value(game->id));
    contentStack->setCurrentIndex(0);
}

void MainWindow::syncLibraryWithManifest()
{
    const QList<GameInfo *> catalogue = gameManifest->games();
    QList<GameInfo *> updated;
    QList<GameInfo *> added;
    for (const GameInfo *entry : catalogue) {
        if (GameInfo *game = gameLibrary->game(entry->id)) {
            game->copyCatalogueFields(*entry);
            // The catalogue's digest belongs to the file it lists now; an old
            // one kept here would fail every check of a changed file.
            game->fileHash = entry->fileHash;
            updated.append(game);
            continue;
        }
        auto *game = new GameInfo(this);
        game->id = entry->id;
        game->copyCatalogueFields(*entry);
        game->fileHash = entry->fileHash;
        game->addedAt = QDateTime::currentDateTime();
        added.append(game);
    }
    // One transaction each, however large the catalogue.
    gameLibrary->updateGames(updated);
    gameLibrary->addGames(added);
    // The page shown may belong to a game whose name or artwork just changed.
    if (currentGame)
        gameDetailPage->refresh();
}

void MainWindow::onGameRemoved(const QString &id)
{
    titleBar->removeGame(id);
    // The library destroys the game right after this signal.
    if (currentGame && currentGame->id == id) {
        currentGame = nullptr;
        gameDetailPage->setGame(nullptr);
    }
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

void MainWindow::onShowFriends()
{
    friendsPanel->setVisible(!friendsPanel->isVisible());
}

void MainWindow::onSettings()
{
    SettingsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Turning minimise-to-tray on must give the user an icon to come back
    // through; turning it off takes the icon away again.
    if (trayIcon)
        trayIcon->setVisible(Config::instance()->minimizeToTray());
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        restoreFromTray();
}

void MainWindow::onTrayShow()
{
    restoreFromTray();
}

void MainWindow::restoreFromTray()
{
    show();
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

bool MainWindow::hidesToTray() const
{
    return !quitting && trayIcon && trayIcon->isVisible() && Config::instance()->minimizeToTray();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hidesToTray()) {
        hide();
        event->ignore();
    }
    FramelessWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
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
    const QString stored = Config::instance()->windowGeometry();
    if (stored.isEmpty()) {
        resize(1200, 720);
        return;
    }
    // A geometry that does not decode or restore leaves the layout's size.
    restoreGeometry(QByteArray::fromHex(stored.toLatin1()));
}

void MainWindow::storeWindowGeometry()
{
    Config::instance()->setWindowGeometry(QString::fromLatin1(saveGeometry().toHex()));
}

// ---- downloads ---------------------------------------------------------------

QString MainWindow::freeTargetPath(const QString &folder, const QString &fileName) const
{
    const QString wanted = QDir(folder).filePath(fileName);
    const auto claimed = [this](const QString &path) {
        if (QFileInfo::exists(path + QStringLiteral(".download"))
            || QFileInfo::exists(path + QStringLiteral(".meta")))
            return true;
        // Two unfinished downloads on one name would share one temporary file.
        for (const DownloadTask *task : downloadQueue->tasks()) {
            if (QDir::cleanPath(task->filePath) == QDir::cleanPath(path))
                return true;
        }
        return false;
    };

    QString candidate = uniqueFilePath(wanted);
    if (!claimed(candidate))
        return candidate;
    // Same naming as uniqueFilePath, skipping names that are taken in a way
    // it cannot see.
    const QFileInfo info(wanted);
    const QString dir = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1; n <= 9999; ++n) {
        candidate = suffix.isEmpty()
            ? QStringLiteral("%1/%2 (%3)").arg(dir, base, QString::number(n))
            : QStringLiteral("%1/%2 (%3).%4").arg(dir, base, QString::number(n), suffix);
        if (!QFileInfo::exists(candidate) && !claimed(candidate))
            return candidate;
    }
    return uniqueFilePath(wanted);
}

void MainWindow::onAddDownload()
{
    AddDownloadDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const QString url = dialog.url();
    if (url.isEmpty())
        return;
    if (!isHttpUrl(url)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Only HTTP/HTTPS URLs are supported"), QMessageBox::Ok);
        return;
    }

    // The queue keeps one task per address: a second one would be dropped,
    // with everything it had downloaded, the next time the program starts.
    for (const DownloadTask *existing : downloadQueue->tasks()) {
        if (existing->url != url)
            continue;
        const QString name = !existing->gameName.isEmpty() ? existing->gameName : existing->fileName;
        QMessageBox::information(this, QStringLiteral("Add a Download"),
                                 QStringLiteral("\"%1\" is already in your downloads.").arg(name),
                                 QMessageBox::Ok);
        return;
    }

    // An empty folder field would otherwise mean the program's working folder.
    QString folder = dialog.savePath();
    if (folder.isEmpty())
        folder = Config::instance()->downloadPath();

    const QString gameId = dialog.selectedGameId();
    if (gameId.isEmpty()) {
        addUrlDownload(url, dialog.gameName(), folder, dialog.connections());
        return;
    }

    // The queue and the database know a task by its id, and a game's task
    // carries the game's id: a second one would overwrite the first.
    if (downloadQueue->findTask(gameId)) {
        const GameInfo *entry = gameManifest->game(gameId);
        const QString name = !dialog.gameName().isEmpty() ? dialog.gameName()
                             : entry                      ? entry->name
                                                          : gameId;
        QMessageBox::information(this, QStringLiteral("Add a Download"),
                                 QStringLiteral("\"%1\" is already in your downloads.").arg(name),
                                 QMessageBox::Ok);
        return;
    }

    auto *task = new DownloadTask(this);
    task->id = gameId;
    task->url = url;
    task->fileName = fileNameFromUrl(url);
    task->savePath = QDir(folder).absolutePath();
    task->filePath = freeTargetPath(task->savePath, task->fileName);
    task->gameName = dialog.gameName();
    task->connectionCount = dialog.connections();
    if (const GameInfo *entry = gameManifest->game(gameId))
        task->coverPath = entry->coverUrl;
    downloadQueue->addTask(task);
}

void MainWindow::addUrlDownload(const QString &url, const QString &gameName, const QString &savePath,
                                int connections)
{
    auto *task = new DownloadTask(this);
    task->url = url;
    task->fileName = fileNameFromUrl(url);
    task->savePath = QDir(savePath).absolutePath();
    task->filePath = freeTargetPath(task->savePath, task->fileName);
    task->gameName = gameName.isEmpty() ? task->fileName : gameName;
    task->connectionCount = connections;
    downloadQueue->addTask(task);
}

void MainWindow::onTaskCompleted(DownloadTask *task)
{
    if (Config::instance()->notifyOnComplete() && trayIcon) {
        trayIcon->showMessage(QStringLiteral("Download Complete"),
                              task->gameName.isEmpty() ? task->fileName : task->gameName,
                              QSystemTrayIcon::Information, kTrayMessageMs);
    }

    const GameInfo *entry = gameManifest->game(task->id);
    GameInfo *game = gameLibrary->game(task->id);

    if (game) {
        if (entry) {
            game->copyCatalogueFields(*entry);
            game->fileHash = entry->fileHash;
        }
        game->filePath = task->filePath;
        game->downloadUrl = task->url;
        game->fileSize = downloadedSize(task);
        game->completedAt = task->completedAt;
        gameLibrary->updateGame(game);
        if (!entry)
            return;
    } else if (!entry) {
        game = new GameInfo(this);
        game->id = task->id;
        game->name = task->gameName.isEmpty() ? task->fileName : task->gameName;
        game->filePath = task->filePath;
        game->downloadUrl = task->url;
        game->fileSize = downloadedSize(task);
        game->coverUrl = task->coverPath;
        game->addedAt = task->createdAt;
        game->completedAt = task->completedAt;
        gameLibrary->addGame(game);
        return;
    } else {
        game = new GameInfo(this);
        game->id = task->id;
        game->copyCatalogueFields(*entry);
        game->fileHash = entry->fileHash;
        game->filePath = task->filePath;
        game->downloadUrl = task->url;
        game->fileSize = downloadedSize(task);
        game->addedAt = task->createdAt;
        game->completedAt = task->completedAt;
        gameLibrary->addGame(game);
    }

    if (!entry->installType.isEmpty())
        startInstall(task, game);
}

void MainWindow::onTaskFailed(DownloadTask *task, const QString &error)
{
    if (!trayIcon)
        return;
    trayIcon->showMessage(QStringLiteral("Download Failed"), task->fileName + QStringLiteral(": ") + error,
                          QSystemTrayIcon::Information, kTrayMessageMs);
}

void MainWindow::onTaskUpdated(DownloadTask *task)
{
    gameDetailPage->updateForTask(task);
    statusBar->updateStatus();
}

// ---- game actions ------------------------------------------------------------

QList<DownloadTask *> MainWindow::matchingTasks(const GameInfo *game) const
{
    QList<DownloadTask *> found;
    for (DownloadTask *task : downloadQueue->tasks()) {
        if (task->id == game->id || (!game->downloadUrl.isEmpty() && task->url == game->downloadUrl))
            found.append(task);
    }
    return found;
}

DownloadTask *MainWindow::matchingTask(const GameInfo *game) const
{
    const QList<DownloadTask *> found = matchingTasks(game);
    return found.isEmpty() ? nullptr : found.first();
}

DownloadTask *MainWindow::queuedTask(const QString &id) const
{
    for (DownloadTask *task : downloadQueue->tasks()) {
        if (task->id == id)
            return task;
    }
    return nullptr;
}

void MainWindow::recoverPartFiles(DownloadTask *task) const
{
    if (task->partUrls.size() < 2 || task->completedPartFiles.size() >= task->partUrls.size())
        return;
    const QStringList parts = partsIn(task->savePath, task->partUrls);
    if (!parts.isEmpty())
        task->completedPartFiles = parts;
}

void MainWindow::startInstall(DownloadTask *task, GameInfo *game)
{
    recoverPartFiles(task);
    task->status = DownloadTask::Installing;
    emit downloadQueue->taskUpdated(task);
    installManager->install(task, game);
}

void MainWindow::startDownloadForGame(GameInfo *game, const QString &folder)
{
    if (!game || game->downloadUrl.isEmpty())
        return;
    if (matchingTask(game))
        return;

    auto *task = new DownloadTask(this);
    task->id = game->id;
    task->url = game->downloadUrl;
    task->partUrls = game->partUrls;
    task->partHashes = game->partHashes;
    task->fileName = fileNameFromUrl(game->downloadUrl);
    task->savePath = QDir(folder.isEmpty() ? Config::instance()->downloadPath() : folder).absolutePath();
    task->filePath = freeTargetPath(task->savePath, task->fileName);
    task->gameName = game->name;
    task->connectionCount = game->connectionCount > 0 ? game->connectionCount
                                                      : Config::instance()->maxConnections();
    task->coverPath = game->coverUrl;
    task->fileHash = game->fileHash;
    downloadQueue->addTask(task);
}

void MainWindow::launchGame(GameInfo *game)
{
    const QString base = gameFolder(game);
    const QString resolved = QDir::isAbsolutePath(game->launchExe) ? game->launchExe
                                                                   : QDir(base).filePath(game->launchExe);
    const QFileInfo info(resolved);
    const QString program = QDir::toNativeSeparators(info.absoluteFilePath());
    const QString workdir = QDir::toNativeSeparators(info.absolutePath());
    if (!QProcess::startDetached(program, splitArguments(game->launchArgs), workdir))
        qWarning() << "startDetached failed for:" << program << "in" << workdir;
}

void MainWindow::onPlayClicked(GameInfo *game)
{
    if (!game)
        return;

    if (game->isInstalled()) {
        if (game->launchExe.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(game->filePath));
        else
            launchGame(game);
        return;
    }

    if (DownloadTask *task = matchingTask(game)) {
        switch (task->status) {
        case DownloadTask::Paused:
            downloadQueue->resumeTask(task->id);
            break;
        case DownloadTask::Failed:
            downloadQueue->retryTask(task->id);
            break;
        case DownloadTask::Completed: {
            // Without the catalogue (offline, or a failed request) the library
            // still knows how the game installs: its fields came from the
            // catalogue when it was added.
            const GameInfo *entry = gameManifest->game(game->id);
            const QString installType = entry ? entry->installType : game->installType;
            if (!installType.isEmpty())
                startInstall(task, game);
            break;
        }
        default:
            break;
        }
        return;
    }

    InstallPathDialog dialog(game, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString folder = dialog.installPath();
    if (!folder.isEmpty())
        startDownloadForGame(game, folder);
}

void MainWindow::onOpenFolderClicked(GameInfo *game)
{
    if (!game)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(gameFolder(game)));
}

void MainWindow::onUninstallClicked(GameInfo *game)
{
    if (!game)
        return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Uninstall"),
        QStringLiteral("Remove \"%1\" from your library?\n(Files will not be deleted)").arg(game->name),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // `game` is destroyed inside this call.
    const QString id = game->id;
    gameLibrary->removeGame(id);
}

void MainWindow::onReinstallClicked(GameInfo *game)
{
    if (!game)
        return;
    // One installation per game at a time: two would extract into one folder.
    if (installProgress.contains(game->id) || installTasks.contains(game->id))
        return;

    const QString fileName = fileNameFromUrl(game->downloadUrl);
    const GameInfo *entry = gameManifest->game(game->id);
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
    for (const DownloadTask *task : matchingTasks(game)) {
        if (task->status != DownloadTask::Completed)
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

    if (!found) {
        QMessageBox::warning(this, QStringLiteral("Reinstall"),
                             QStringLiteral("Cannot find the downloaded file for \"%1\".\nExpected file: "
                                            "%2\nPlease re-download the game.")
                                 .arg(game->name, fileName));
        return;
    }
    if (!entry) {
        QMessageBox::warning(this, QStringLiteral("Reinstall"),
                             QStringLiteral("No manifest data found for this game."));
        return;
    }

    const QFileInfo archiveInfo(archive);
    auto *task = new DownloadTask(this);
    task->id = game->id;
    task->url = game->downloadUrl;
    task->filePath = archiveInfo.absoluteFilePath();
    task->savePath = archiveInfo.absolutePath();
    task->fileName = archiveInfo.fileName();
    task->gameName = game->name;
    if (parts.isEmpty()) {
        task->fileSize = archiveInfo.size();
    } else {
        task->partUrls = partUrls;
        task->completedPartFiles = parts;
        task->fileSize = totalSize(parts);
    }
    task->status = DownloadTask::Installing;
    installTasks.insert(game->id, task);

    copyInstallFields(game, entry);
    game->fileHash = entry->fileHash;
    game->partHashes = entry->partHashes;

    emit downloadQueue->taskUpdated(task);
    installManager->install(task, game);
}

void MainWindow::onRedownloadClicked(GameInfo *game)
{
    if (!game || game->downloadUrl.isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Redownload"),
        QStringLiteral("Redownload \"%1\"?\nThis will delete the existing file and download again.")
            .arg(game->name),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    const QString fileName = fileNameFromUrl(game->downloadUrl);
    const QList<DownloadTask *> tasks = matchingTasks(game);
    QStringList doomed;
    for (const DownloadTask *task : tasks) {
        if (!task->filePath.isEmpty())
            doomed.append(task->filePath);
        if (QFileInfo::exists(task->tempFilePath()))
            doomed.append(task->tempFilePath());
    }
    if (!game->filePath.isEmpty())
        doomed.append(QDir(gameFolder(game)).filePath(fileName));
    doomed.append(QDir(Config::instance()->downloadPath()).filePath(fileName));
    for (const QString &path : doomed) {
        if (QFileInfo(path).isFile())
            QFile::remove(path);
    }

    // The old tasks would make the new download refuse to start; they go,
    // and with them their leftovers.
    QStringList ids;
    for (const DownloadTask *task : tasks)
        ids.append(task->id);
    for (const QString &id : ids)
        downloadQueue->removeTask(id);

    if (const GameInfo *entry = gameManifest->game(game->id)) {
        copyInstallFields(game, entry);
        game->fileHash = entry->fileHash;
        game->partUrls = entry->partUrls;
        game->partHashes = entry->partHashes;
    }
    startDownloadForGame(game, QString());
}

// ---- installation ------------------------------------------------------------

void MainWindow::releaseInstallTask(const QString &gameId)
{
    if (DownloadTask *task = installTasks.take(gameId))
        task->deleteLater();
}

void MainWindow::onInstallStarted(const QString &gameId)
{
    installProgress.insert(gameId, 0);
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->setInstallProgress(0);
}

void MainWindow::onInstallProgress(const QString &gameId, int percent)
{
    installProgress.insert(gameId, percent);
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->setInstallProgress(percent);
}

void MainWindow::onInstallDetailProgress(const QString &gameId, const QString &info)
{
    if (currentGame && currentGame->id == gameId)
        gameDetailPage->setInstallDetail(info);
}

void MainWindow::onInstallCompleted(const QString &gameId, const QString &launchPath)
{
    installProgress.remove(gameId);

    if (DownloadTask *task = queuedTask(gameId)) {
        task->status = DownloadTask::Completed;
        emit downloadQueue->taskUpdated(task);
    }

    GameInfo *game = gameLibrary->game(gameId);
    if (game) {
        game->launchExe = launchPath;
        game->completedAt = QDateTime::currentDateTime();
        gameLibrary->updateGame(game);
    }

    if (trayIcon) {
        trayIcon->showMessage(QStringLiteral("Install Complete"), game ? game->name : gameId,
                              QSystemTrayIcon::Information, kTrayMessageMs);
    }

    if (currentGame && currentGame->id == gameId) {
        gameDetailPage->setInstallProgress(-1);
        gameDetailPage->setGame(game);
    }

    if (game && !game->launchExe.isEmpty() && QFileInfo::exists(game->launchExe)) {
        const QFileInfo program(game->launchExe);
        QProcess::startDetached(program.absoluteFilePath(), splitArguments(game->launchArgs),
                                program.absolutePath());
    }

    releaseInstallTask(gameId);
}

void MainWindow::onInstallFailed(const QString &gameId, const QString &error)
{
    installProgress.remove(gameId);

    if (DownloadTask *task = queuedTask(gameId)) {
        task->status = DownloadTask::Failed;
        task->errorMessage = error;
        emit downloadQueue->taskUpdated(task);
    }
    releaseInstallTask(gameId);

    if (trayIcon) {
        trayIcon->showMessage(QStringLiteral("Install Failed"), error, QSystemTrayIcon::Information,
                              kTrayMessageMs);
    }
    QMessageBox::critical(this, QStringLiteral("Install Failed"), error, QMessageBox::Ok);

    // Looked up after the box: the library may have changed while it was open.
    GameInfo *game = gameLibrary->game(gameId);
    if (game && currentGame && currentGame->id == gameId) {
        gameDetailPage->setInstallProgress(-1);
        gameDetailPage->setGame(game);
    }
}
