#include "ui/gamedetailpage.h"

#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamestate.h"
#include "ui/imagecache.h"
#include "ui/elidedlabel.h"
#include "ui/imagedecoder.h"
#include "ui/palette.h"
#include "ui/playbutton.h"
#include "ui/toolbarglyphs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The banner shows through this much of the page above the game's details.
constexpr int kBannerGap = 320;

// The cover stands in for a missing banner; the result is empty when the game has neither. The
// game must not be null.
QString bannerSourceOf(const GameInfo *game)
{
    return game->bannerUrl.isEmpty() ? game->coverUrl : game->bannerUrl;
}

// Whatever lacks one of these two prefixes is treated as a local file path by updateBanner. The
// test is case-sensitive.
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
    scrollArea->setObjectName(QStringLiteral("detailScroll"));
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
    contentLayout->addSpacing(kBannerGap);

    auto *info = new QWidget(contentWidget);
    info->setObjectName(QStringLiteral("detailInfo"));
    info->setStyleSheet(QStringLiteral("QWidget#detailInfo { background-color: transparent; }"));
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(48, 24, 48, 24);
    infoLayout->setSpacing(20);

    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(8);
    // Title and status give up width before the buttons do: a long name is
    // cut short with an ellipsis (the tooltip has all of it).
    titleLabel = new ElidedLabel(info);
    titleLabel->setText(tr("Game Title"));
    titleLabel->setObjectName(QStringLiteral("detailTitle"));
    statusLabel = new ElidedLabel(info);
    statusLabel->setText(tr("Not Installed"));
    statusLabel->setObjectName(QStringLiteral("detailStatus"));
    // Why the download or the installation failed, in full.
    errorLabel = new QLabel(info);
    errorLabel->setObjectName(QStringLiteral("detailError"));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Danger));
    errorLabel->hide();
    noticeLabel = new QLabel(info);
    noticeLabel->setObjectName(QStringLiteral("detailNotice"));
    noticeLabel->setTextFormat(Qt::PlainText);
    noticeLabel->setWordWrap(true);
    noticeLabel->setStyleSheet(QStringLiteral("color: #a0a8b0; font-size: 12px;"));
    noticeLabel->hide();
    versionLabel = new QLabel(tr("Version: --"), info);
    versionLabel->setObjectName(QStringLiteral("detailMeta"));
    sizeLabel = new QLabel(tr("Size: --"), info);
    sizeLabel->setObjectName(QStringLiteral("detailMeta"));
    textColumn->addWidget(titleLabel);
    textColumn->addWidget(statusLabel);
    textColumn->addWidget(errorLabel);
    textColumn->addWidget(noticeLabel);
    textColumn->addSpacing(4);
    auto *metaRow = new QHBoxLayout;
    metaRow->setSpacing(16);
    metaRow->addWidget(versionLabel);
    metaRow->addWidget(sizeLabel);
    metaRow->addStretch();
    textColumn->addLayout(metaRow);
    // The catalogue's words about the game, on a plate of their own so they
    // read over any banner.
    descriptionLabel = new QLabel(info);
    descriptionLabel->setObjectName(QStringLiteral("detailDescription"));
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionLabel->hide();
    // Lines a reader can follow; a short text keeps a short plate.
    descriptionLabel->setMaximumWidth(720);
    textColumn->addSpacing(4);
    textColumn->addWidget(descriptionLabel, 0, Qt::AlignLeft);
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
    optionsButton->setToolTip(tr("Options"));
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
    newsSection = news;
    news->setObjectName(QStringLiteral("newsSection"));
    news->setStyleSheet(QStringLiteral("QWidget#newsSection { background-color: transparent; }"));
    // No heading over nothing: the section shows with the first news.
    news->hide();
    auto *newsSectionLayout = new QVBoxLayout(news);
    newsSectionLayout->setContentsMargins(48, 8, 48, 48);
    newsSectionLayout->setSpacing(12);
    auto *newsHeader = new QLabel(tr("Latest News"), news);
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

void GameDetailPage::setNotice(const QString &text)
{
    noticeLabel->setText(text);
    noticeLabel->setVisible(!text.isEmpty());
}

QString GameDetailPage::noticeText() const
{
    return noticeLabel->isHidden() ? QString() : noticeLabel->text();
}

void GameDetailPage::setGame(GameInfo *value)
{
    if (value != game) {
        setNotice(QString());
        setNews({});
    }
    game = value;
    shownGame = value;
    installProgress = -1;
    installDetail.clear();
    installError.clear();
    refresh();
    // The gradient carries the game's name and colour: it is painted again
    // even when neither game has a banner.
    update();
}

// Leaves the detail and failure texts as they are; use setInstallState when those have to change
// in the same step.
void GameDetailPage::setInstallProgress(int percent)
{
    installProgress = percent;
    if (game)
        refresh();
}

// Storing all three values before one refresh avoids showing a mix, such as a new percent beside
// an old failure text.
void GameDetailPage::setInstallState(int percent, const QString &detail, const QString &error)
{
    installProgress = percent;
    installDetail = detail;
    installError = error;
    if (game)
        refresh();
}

void GameDetailPage::setInstallDetail(const QString &info)
{
    installDetail = info;
    // The text is kept in either case, but it belongs to a running install, so without one a
    // redraw is not worth its cost.
    if (game && installProgress >= 0)
        refresh();
}

void GameDetailPage::updateForTask(DownloadTask *task)
{
    if (game && task && GameState::belongsTo(*task, *game))
        refresh();
}

void GameDetailPage::setCatalogue(std::function<bool(const QString &)> inCatalogue)
{
    catalogue = std::move(inCatalogue);
    if (game)
        refresh();
}

GameState GameDetailPage::currentState() const
{
    GameState::Facts facts = GameState::facts(*game, findTask(), installProgress, installDetail, installError);
    facts.inCatalogue = !catalogue || catalogue(game->id);
    return GameState::compute(facts);
}

// The task is looked up afresh on each call and never stored, so the page holds no pointer to a
// task that the queue may have dropped.
DownloadTask *GameDetailPage::findTask() const
{
    if (!queue || !game)
        return nullptr;
    return GameState::taskOf(*game, queue->tasks());
}

void GameDetailPage::setNews(const QList<NewsEntry> &entries)
{
    while (QLayoutItem *item = newsLayout->takeAt(0)) {
        if (QWidget *card = item->widget()) {
            card->hide();
            card->deleteLater();
        }
        delete item;
    }
    for (const NewsEntry &entry : entries)
        newsLayout->addWidget(new NewsCardWidget(entry.title, entry.summary, entry.date, newsSection));
    newsSection->setVisible(!entries.isEmpty());
}

void GameDetailPage::refresh()
{
    if (!game)
        return;

    titleLabel->setText(game->name);
    descriptionLabel->setText(game->description.trimmed());
    descriptionLabel->setVisible(!descriptionLabel->text().isEmpty());
    // A version the catalogue does not give is not made up.
    versionLabel->setText(tr("Version: %1").arg(game->version));
    versionLabel->setVisible(!game->version.isEmpty());
    // A game in parts: the whole game, not the part its download is on.
    const DownloadTask *task = findTask();
    const qint64 size = game->fileSize > 0 ? game->fileSize : task ? task->wholeSize() : 0;
    sizeLabel->setText(tr("Size: %1").arg(size > 0 ? formatSize(size) : QStringLiteral("--")));

    updateBanner();

    const GameState state = currentState();
    titleLabel->setToolTip(game->name);
    statusLabel->setText(state.statusText);
    statusLabel->setToolTip(state.statusText);
    statusLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Palette::colourOf(state.tone)));
    errorLabel->setText(state.errorText);
    errorLabel->setToolTip(state.errorText);
    errorLabel->setVisible(!state.errorText.isEmpty());
    playButton->setText(state.caption);
    playButton->setProgress(state.progress);
    playButton->setClickable(state.clickable);
    optionsButton->setVisible(state.optionsVisible);
    playButton->setAccentColor(QColor(game->accentColor.isEmpty() ? Palette::Accent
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

    bool changed = false;
    // A game whose picture is missing shows its own gradient, never the
    // banner of the game shown before it.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        changed = !bannerPath.isEmpty() || !bannerSource.isNull();
        bannerPath.clear();
        bannerSource = QPixmap();
    } else {
        // Decoded off the window's thread, no larger than a large screen; the
        // gradient shows until it is there, and for good when it is refused.
        const QSize box(2560, 1600);
        ImageDecoder *decoder = ImageDecoder::instance();
        const QImage image = decoder->cached(source, box, Qt::KeepAspectRatio);
        if (source != bannerPath || (bannerSource.isNull() && !image.isNull())) {
            bannerPath = source;
            bannerSource = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
            changed = true;
        }
        if (image.isNull() && !decoder->isDone(source, box, Qt::KeepAspectRatio))
            decoder->request(source, box, Qt::KeepAspectRatio, this, [this] { updateBanner(); });
    }

    // The page refreshes on every progress tick of a download or install;
    // scaling a full-window banner each time is what stalled it. The size
    // is the resize event's business.
    if (changed || bannerScaled.isNull() != bannerSource.isNull()) {
        rescaleBanner();
        update();
    }
}

// Rebuilds the copy that paintEvent draws, always from the full-size original, so repeated
// resizing does not add up losses. A null result makes paintEvent fall back to the gradient.
void GameDetailPage::rescaleBanner()
{
    if (bannerSource.isNull() || !size().isValid() || size().isEmpty()) {
        bannerScaled = QPixmap();
        return;
    }
    // Expanding fills the page and lets one dimension overflow. A 1920 x 1080 banner on a 1000 x
    // 800 page becomes 1422 x 800.
    bannerScaled = bannerSource.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
}

void GameDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!bannerSource.isNull() && event->size().isValid())
        rescaleBanner();
    // Needed without a banner too, because the gradient and the placement of the name depend on
    // the page's height.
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
                                                                   : Palette::Accent);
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
            // Inside the banner's gap above the title, so the two never
            // overlap whatever the window's height.
            painter.drawText(QRect(0, 0, width(), kBannerGap), Qt::AlignCenter | Qt::TextWordWrap, game->name);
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
    const GameState state = currentState();
    if (state.menu.isEmpty())
        return;
    QMenu menu(this);
    QAction *openFolder = nullptr;
    QAction *reinstall = nullptr;
    QAction *uninstall = nullptr;
    QAction *redownload = nullptr;
    QAction *removeFromLibrary = nullptr;
    for (GameState::MenuEntry entry : state.menu) {
        switch (entry) {
        case GameState::MenuEntry::OpenFolder:
            openFolder = menu.addAction(tr("Open Folder"));
            break;
        case GameState::MenuEntry::Reinstall:
            reinstall = menu.addAction(tr("Reinstall"));
            break;
        case GameState::MenuEntry::Uninstall:
            uninstall = menu.addAction(tr("Uninstall"));
            break;
        case GameState::MenuEntry::Redownload:
            redownload = menu.addAction(tr("Redownload"));
            break;
        case GameState::MenuEntry::RemoveFromLibrary:
            removeFromLibrary = menu.addAction(tr("Remove from Library"));
            break;
        }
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
    else if (chosen == removeFromLibrary)
        emit removeFromLibraryClicked(shown);
}
