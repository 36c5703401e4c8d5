#include "ui/gamedetailpage.h"

#include "app/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/imagecache.h"
#include "ui/playbutton.h"
#include "ui/toolbarglyphs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const char *const kAccent = "#00aeff";

QString bannerSourceOf(const GameInfo *game)
{
    return game->bannerUrl.isEmpty() ? game->coverUrl : game->bannerUrl;
}

bool isRemote(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

} // namespace

GameDetailPage::GameDetailPage(DownloadQueue *queue, QWidget *parent)
    : QWidget(parent)
    , queue(queue)
{
    setObjectName(QStringLiteral("gameDetailPage"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: transparent; }"));
    root->addWidget(scrollArea);

    contentWidget = new QWidget;
    contentWidget->setObjectName(QStringLiteral("detailContent"));
    contentWidget->setStyleSheet(QStringLiteral("QWidget#detailContent { background-color: transparent; }"));
    auto *contentLayout = new QVBoxLayout(contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The banner shows through this gap.
    contentLayout->addSpacing(320);

    auto *info = new QWidget(contentWidget);
    info->setObjectName(QStringLiteral("detailInfo"));
    info->setStyleSheet(QStringLiteral("QWidget#detailInfo { background-color: transparent; }"));
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(48, 24, 48, 24);
    infoLayout->setSpacing(20);

    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(8);
    titleLabel = new QLabel(QStringLiteral("Game Title"), info);
    titleLabel->setObjectName(QStringLiteral("detailTitle"));
    statusLabel = new QLabel(QStringLiteral("Not Installed"), info);
    statusLabel->setObjectName(QStringLiteral("detailStatus"));
    versionLabel = new QLabel(QStringLiteral("Version: --"), info);
    versionLabel->setObjectName(QStringLiteral("detailMeta"));
    sizeLabel = new QLabel(QStringLiteral("Size: --"), info);
    sizeLabel->setObjectName(QStringLiteral("detailMeta"));
    textColumn->addWidget(titleLabel);
    textColumn->addWidget(statusLabel);
    textColumn->addSpacing(4);
    auto *metaRow = new QHBoxLayout;
    metaRow->setSpacing(16);
    metaRow->addWidget(versionLabel);
    metaRow->addWidget(sizeLabel);
    metaRow->addStretch();
    textColumn->addLayout(metaRow);
    textColumn->addStretch();
    infoLayout->addLayout(textColumn, 1);

    auto *actionColumn = new QVBoxLayout;
    actionColumn->setSpacing(8);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    playButton = new PlayButton(info);
    optionsButton = new QPushButton(info);
    optionsButton->setObjectName(QStringLiteral("detailSettingsBtn"));
    optionsButton->setFixedSize(48, 48);
    optionsButton->setIcon(QIcon(makeGearIcon(20)));
    optionsButton->setIconSize(QSize(20, 20));
    optionsButton->setToolTip(QStringLiteral("Options"));
    // The play button must stay where the user's pointer is when the options
    // button comes and goes with the game's state.
    QSizePolicy optionsPolicy = optionsButton->sizePolicy();
    optionsPolicy.setRetainSizeWhenHidden(true);
    optionsButton->setSizePolicy(optionsPolicy);
    buttonRow->addWidget(playButton);
    buttonRow->addWidget(optionsButton);
    buttonRow->addStretch();
    actionColumn->addLayout(buttonRow);
    actionColumn->addStretch();
    infoLayout->addLayout(actionColumn, 0);
    contentLayout->addWidget(info);

    auto *news = new QWidget(contentWidget);
    news->setObjectName(QStringLiteral("newsSection"));
    news->setStyleSheet(QStringLiteral("QWidget#newsSection { background-color: transparent; }"));
    auto *newsSectionLayout = new QVBoxLayout(news);
    newsSectionLayout->setContentsMargins(48, 8, 48, 48);
    newsSectionLayout->setSpacing(12);
    auto *newsHeader = new QLabel(QStringLiteral("Latest News"), news);
    newsHeader->setObjectName(QStringLiteral("newsHeader"));
    newsSectionLayout->addWidget(newsHeader);
    newsLayout = new QVBoxLayout;
    newsLayout->setSpacing(8);
    newsSectionLayout->addLayout(newsLayout);
    contentLayout->addWidget(news);
    contentLayout->addStretch();

    scrollArea->setWidget(contentWidget);

    connect(playButton, &PlayButton::clicked, this, [this] {
        if (game)
            emit playClicked(game);
    });
    connect(optionsButton, &QPushButton::clicked, this, &GameDetailPage::showOptionsMenu);

    // A banner that was not cached when the game was shown appears as soon as
    // the cache has it, rather than at the next unrelated refresh.
    connect(ImageCache::instance(), &ImageCache::imageReady, this, [this](const QString &url) {
        if (game && shownGame == game && bannerSourceOf(game) == url)
            refresh();
    });
}

void GameDetailPage::setGame(GameInfo *value)
{
    game = value;
    shownGame = value;
    installProgress = -1;
    installDetail.clear();
    refresh();
}

void GameDetailPage::setInstallProgress(int percent)
{
    installProgress = percent;
    if (game)
        refresh();
}

void GameDetailPage::setInstallDetail(const QString &info)
{
    installDetail = info;
    if (game && installProgress >= 0)
        refresh();
}

void GameDetailPage::updateForTask(DownloadTask *task)
{
    if (game && task && task->id == game->id)
        refresh();
}

DownloadTask *GameDetailPage::findTask() const
{
    if (!queue || !game)
        return nullptr;
    const QList<DownloadTask *> tasks = queue->tasks();
    for (DownloadTask *task : tasks) {
        if (task->id == game->id)
            return task;
    }
    return nullptr;
}

void GameDetailPage::refresh()
{
    if (!game)
        return;

    titleLabel->setText(game->name);
    versionLabel->setText(QStringLiteral("Version: ")
                          + (game->version.isEmpty() ? QStringLiteral("1.0.0") : game->version));
    sizeLabel->setText(QStringLiteral("Size: ") + formatSize(game->fileSize));

    updateBanner();

    const DownloadTask *task = findTask();
    const bool installed = game->isInstalled();
    QString status;
    QString colour;
    QString caption;
    double progress = -1;
    bool clickable = true;

    if (installProgress >= 0) {
        const QString detail = installDetail.isEmpty() ? QString()
                                                       : QStringLiteral(" - ") + installDetail;
        status = QStringLiteral("Installing... %1%%2").arg(QString::number(installProgress), detail);
        colour = QStringLiteral("#00aeff");
        caption = QStringLiteral("INSTALLING");
        progress = installProgress / 100.0;
        clickable = false;
    } else if (installed) {
        status = QStringLiteral("Installed");
        colour = QStringLiteral("#00ff88");
        caption = QStringLiteral("PLAY");
    } else if (!task) {
        status = QStringLiteral("Not Installed");
        colour = QStringLiteral("#808890");
        caption = QStringLiteral("INSTALL");
    } else {
        switch (task->status) {
        case DownloadTask::Queued:
            status = QStringLiteral("Queued");
            colour = QStringLiteral("#808890");
            caption = QStringLiteral("QUEUED");
            progress = 0;
            clickable = false;
            break;
        case DownloadTask::Connecting:
        case DownloadTask::Downloading:
            status = QStringLiteral("Downloading...");
            colour = QStringLiteral("#00aeff");
            caption = QStringLiteral("DOWNLOADING");
            progress = task->progress();
            clickable = false;
            break;
        case DownloadTask::Paused:
            status = QStringLiteral("Paused");
            colour = QStringLiteral("#ffaa00");
            caption = QStringLiteral("RESUME");
            progress = task->progress();
            break;
        case DownloadTask::Failed:
            status = QStringLiteral("Download Failed");
            colour = QStringLiteral("#e74c3c");
            caption = QStringLiteral("RETRY");
            break;
        case DownloadTask::Installing:
            status = QStringLiteral("Installing...");
            colour = QStringLiteral("#00aeff");
            caption = QStringLiteral("INSTALLING");
            clickable = false;
            break;
        case DownloadTask::Completed:
            // A finished download whose game is not installed: its install was
            // cut short by a restart or its folder was deleted. Pressing the
            // button installs it again from the downloaded archive; a game
            // without an install step has nothing to redo.
            status = QStringLiteral("Not Installed");
            colour = QStringLiteral("#808890");
            caption = QStringLiteral("INSTALL");
            clickable = !game->installType.isEmpty();
            break;
        default:
            // Merging: the file is still being checked; the install follows.
            status = QStringLiteral("Not Installed");
            colour = QStringLiteral("#808890");
            caption = QStringLiteral("INSTALL");
            clickable = false;
            break;
        }
    }

    statusLabel->setText(status);
    statusLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(colour));
    playButton->setText(caption);
    playButton->setProgress(progress);
    playButton->setClickable(clickable);

    optionsButton->setVisible(installProgress < 0
                              && (installed || !task || task->status == DownloadTask::Failed));
    playButton->setAccentColor(QColor(game->accentColor.isEmpty() ? QString::fromLatin1(kAccent)
                                                                  : game->accentColor));
}

void GameDetailPage::updateBanner()
{
    QString source = bannerSourceOf(game);
    if (isRemote(source)) {
        const QString cached = ImageCache::instance()->cachedPath(source);
        if (!cached.isEmpty()) {
            source = cached;
        } else {
            ImageCache::instance()->requestImage(source);
            source.clear();
        }
    }

    if (source.isEmpty()) {
        bannerPath.clear();
        bannerSource = QPixmap();
    } else if (QFileInfo::exists(source) && source != bannerPath) {
        bannerPath = source;
        bannerSource = QPixmap(source);
    }

    rescaleBanner();
    update();
}

void GameDetailPage::rescaleBanner()
{
    if (bannerSource.isNull() || !size().isValid() || size().isEmpty()) {
        bannerScaled = QPixmap();
        return;
    }
    bannerScaled = bannerSource.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
}

void GameDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!bannerSource.isNull() && event->size().isValid())
        rescaleBanner();
    update();
}

void GameDetailPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = rect();
    QLinearGradient gradient(0, 0, 0, height());

    if (bannerScaled.isNull()) {
        const QColor accent((game && !game->accentColor.isEmpty()) ? game->accentColor
                                                                   : QString::fromLatin1(kAccent));
        gradient.setColorAt(0, accent.darker(400));
        gradient.setColorAt(0.5, QColor(QStringLiteral("#1a1f29")));
        gradient.setColorAt(1, QColor(QStringLiteral("#0e1217")));
        painter.fillRect(r, gradient);
        if (game) {
            painter.setPen(QColor(255, 255, 255, 30));
            QFont font = painter.font();
            font.setPointSize(48);
            font.setWeight(QFont::Bold);
            painter.setFont(font);
            painter.drawText(r.adjusted(0, 0, 0, -int(height() * 0.3)), Qt::AlignCenter, game->name);
        }
        return;
    }

    painter.drawPixmap((width() - bannerScaled.width()) / 2, (height() - bannerScaled.height()) / 2,
                       bannerScaled);
    gradient.setColorAt(0, QColor(14, 18, 23, 80));
    gradient.setColorAt(0.5, QColor(14, 18, 23, 140));
    gradient.setColorAt(1, QColor(14, 18, 23, 230));
    painter.fillRect(r, gradient);
}

void GameDetailPage::showOptionsMenu()
{
    if (!game)
        return;
    const DownloadTask *task = findTask();
    const bool installed = game->isInstalled();
    const bool installing = installProgress >= 0;
    const bool active = task
        && (task->status == DownloadTask::Queued || task->status == DownloadTask::Connecting
            || task->status == DownloadTask::Downloading || task->status == DownloadTask::Paused);

    QMenu menu(this);
    QAction *openFolder = nullptr;
    QAction *reinstall = nullptr;
    QAction *uninstall = nullptr;
    QAction *redownload = nullptr;
    if (installed && !installing) {
        openFolder = menu.addAction(QStringLiteral("Open Folder"));
        reinstall = menu.addAction(QStringLiteral("Reinstall"));
        uninstall = menu.addAction(QStringLiteral("Uninstall"));
    } else if (!installed && !installing && !active) {
        redownload = menu.addAction(QStringLiteral("Redownload"));
    } else {
        return;
    }

    // The game may go away while the menu runs (a library removal); only a
    // game that is still the one shown gets a signal.
    GameInfo *shown = game;
    QAction *chosen = menu.exec(optionsButton->mapToGlobal(optionsButton->rect().bottomLeft()));
    if (!chosen || game != shown)
        return;
    if (chosen == openFolder)
        emit openFolderClicked(shown);
    else if (chosen == reinstall)
        emit reinstallClicked(shown);
    else if (chosen == uninstall)
        emit uninstallClicked(shown);
    else if (chosen == redownload)
        emit redownloadClicked(shown);
}
