#include "ui/titlebar.h"

#include "games/gameinfo.h"
#include "games/imagecache.h"
#include "ui/gameiconwidget.h"
#include "ui/toolbarglyphs.h"
#include "ui/windowglyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

QPushButton *makeBarButton(QWidget *parent, const QString &objectName, QSize size,
                           const QPixmap &icon, int iconSize, const QString &toolTip)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(size);
    button->setIcon(QIcon(icon));
    if (iconSize > 0)
        button->setIconSize(QSize(iconSize, iconSize));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

// The sections are plain QWidgets, which the application sheet's QWidget rule
// would paint in the page colour over the bar and its bottom line. ".QWidget"
// matches the section alone, so its buttons keep their hover looks.
const char *const kTransparentSection = ".QWidget { background-color: transparent; }";

} // namespace

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    // A QWidget subclass paints its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *left = new QWidget(this);
    left->setFixedWidth(160);
    left->setStyleSheet(QLatin1String(kTransparentSection));
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(16, 0, 8, 0);
    leftLayout->setSpacing(8);
    logoLabel = new QLabel(left);
    logoLabel->setPixmap(makeLogoIcon(28));
    titleLabel = new QLabel(QStringLiteral("Orvane"), left);
    titleLabel->setObjectName(QStringLiteral("titleBarTitle"));
    leftLayout->addWidget(logoLabel);
    leftLayout->addWidget(titleLabel);
    leftLayout->addStretch();
    root->addWidget(left, 0);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setObjectName(QStringLiteral("gameScrollArea"));
    iconsContainer = new QWidget;
    iconsContainer->setObjectName(QStringLiteral("gameIconsContainer"));
    iconsLayout = new QHBoxLayout(iconsContainer);
    iconsLayout->setContentsMargins(0, 0, 0, 0);
    iconsLayout->setSpacing(4);
    iconsLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    downloadsButton = makeBarButton(iconsContainer, QStringLiteral("topBarBtn"), QSize(44, 44),
                                    makeListIcon(22), 22, QStringLiteral("All Downloads"));
    iconsLayout->addWidget(downloadsButton);
    scrollArea->setWidget(iconsContainer);
    // The row has no scroll bars, and a plain mouse wheel turns vertically:
    // without this the games past the right end could not be reached.
    scrollArea->viewport()->installEventFilter(this);
    root->addWidget(scrollArea, 1);

    auto *right = new QWidget(this);
    right->setStyleSheet(QLatin1String(kTransparentSection));
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(8, 0, 0, 0);
    rightLayout->setSpacing(4);
    userLabel = new QLabel(QStringLiteral("Player"), right);
    userLabel->setObjectName(QStringLiteral("titleBarUser"));
    addDownloadButton = makeBarButton(right, QStringLiteral("topBarBtn"), QSize(36, 36),
                                      makeAddIcon(20), 20, QStringLiteral("Add a Download"));
    settingsButton = makeBarButton(right, QStringLiteral("topBarBtn"), QSize(36, 36),
                                   makeGearIcon(20), 20, QStringLiteral("Settings"));
    friendsButton = makeBarButton(right, QStringLiteral("topBarBtn"), QSize(36, 36),
                                  makeFriendsIcon(20), 20, QStringLiteral("Friends"));
    minimizeButton = makeBarButton(right, QStringLiteral("titleBarBtn"), QSize(46, 36),
                                   makeMinimizeIcon(), 16, QString());
    maximizeButton = makeBarButton(right, QStringLiteral("titleBarBtn"), QSize(46, 36),
                                   makeMaximizeIcon(16), 0, QString());
    closeButton = makeBarButton(right, QStringLiteral("titleBarCloseBtn"), QSize(46, 36),
                                makeCloseIcon(), 16, QString());
    rightLayout->addWidget(userLabel);
    rightLayout->addWidget(addDownloadButton);
    rightLayout->addWidget(settingsButton);
    rightLayout->addWidget(friendsButton);
    rightLayout->addSpacing(8);
    rightLayout->addWidget(minimizeButton);
    rightLayout->addWidget(maximizeButton);
    rightLayout->addWidget(closeButton);
    root->addWidget(right, 0);

    connect(minimizeButton, &QPushButton::clicked, this, &TitleBar::minimizeClicked);
    connect(maximizeButton, &QPushButton::clicked, this, &TitleBar::maximizeClicked);
    connect(closeButton, &QPushButton::clicked, this, &TitleBar::closeClicked);
    connect(downloadsButton, &QPushButton::clicked, this, &TitleBar::showDownloads);
    connect(friendsButton, &QPushButton::clicked, this, &TitleBar::showFriends);
    connect(addDownloadButton, &QPushButton::clicked, this, &TitleBar::addDownloadClicked);
    connect(settingsButton, &QPushButton::clicked, this, &TitleBar::settingsClicked);

    connect(ImageCache::instance(), &ImageCache::imageReady, this, &TitleBar::onImageReady);

    setFixedHeight(56);
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollArea->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int step = 0;
        if (!pixels.isNull())
            step = qAbs(pixels.x()) > qAbs(pixels.y()) ? pixels.x() : pixels.y();
        else
            // One notch of the wheel moves about one icon.
            step = (qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y()) * 48 / 120;
        QScrollBar *bar = scrollArea->horizontalScrollBar();
        bar->setValue(bar->value() - step);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::addGame(GameInfo *game)
{
    if (!game)
        return;
    // Nothing else fills localCoverPath: take the cover from the image cache,
    // or fetch it and repaint the icon when it arrives (onImageReady).
    if (game->localCoverPath.isEmpty() && !game->coverUrl.isEmpty()) {
        const QString cached = ImageCache::instance()->cachedPath(game->coverUrl);
        if (!cached.isEmpty())
            game->localCoverPath = cached;
    }

    auto *icon = new GameIconWidget(game, iconsContainer);
    icon->setCompact(true);
    icons.insert(game->id, icon);
    iconsLayout->addWidget(icon);
    connect(icon, &GameIconWidget::clicked, this, [this, game] {
        for (auto it = icons.cbegin(); it != icons.cend(); ++it)
            it.value()->setSelected(it.key() == game->id);
        emit gameSelected(game);
    });
    icon->show();

    if (game->localCoverPath.isEmpty() && !game->coverUrl.isEmpty())
        ImageCache::instance()->requestImage(game->coverUrl);
}

void TitleBar::removeGame(const QString &gameId)
{
    const auto it = icons.find(gameId);
    if (it == icons.end())
        return;
    GameIconWidget *icon = it.value();
    icons.erase(it);
    iconsLayout->removeWidget(icon);
    // The library deletes the game right after this call, while the icon's
    // own deletion waits for the event loop (a click on it may have started
    // all this). Until then it must neither paint nor be found as one of the
    // bar's icons, since its game pointer is about to dangle.
    icon->hide();
    icon->setParent(nullptr);
    icon->deleteLater();
}

void TitleBar::setSelectedGame(const QString &gameId)
{
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        it.value()->setSelected(it.key() == gameId);
}

void TitleBar::onImageReady(const QString &url, const QString &localPath)
{
    for (GameIconWidget *icon : std::as_const(icons)) {
        GameInfo *game = icon->gameInfo();
        if (game && game->coverUrl == url && game->localCoverPath.isEmpty()) {
            game->localCoverPath = localPath;
            icon->updateIcon();
        }
    }
}
