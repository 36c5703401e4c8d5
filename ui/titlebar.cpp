#include "ui/titlebar.h"

#include "games/gameinfo.h"
#include "ui/imagecache.h"
#include "ui/gameiconwidget.h"
#include "ui/toolbarglyphs.h"
#include "ui/windowglyphs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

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
// "Name (Ctrl+N)", the shortcut in the platform's own spelling.
QString withShortcut(const QString &name, const QKeySequence &keys)
{
    return QStringLiteral("%1 (%2)").arg(name, keys.toString(QKeySequence::NativeText));
}

// The search list is at least as wide as the field and at most this wide.
constexpr int kSearchListMaxWidth = 560;

const char *const kTransparentSection = ".QWidget { background-color: transparent; }";

// A batch of icons for a bar on screen is built in slices of about this
// many milliseconds, each of at least this many icons.
constexpr int kSliceBudgetMs = 6;
constexpr int kIconsPerSliceAtLeast = 4;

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
    logoLabel->setObjectName(QStringLiteral("titleBarLogo"));
    logoLabel->setPixmap(makeLogoIcon(28));
    titleLabel = new QLabel(QStringLiteral("Orvane"), left);
    titleLabel->setObjectName(QStringLiteral("titleBarTitle"));
    leftLayout->addWidget(logoLabel);
    leftLayout->addWidget(titleLabel);
    leftLayout->addStretch();
    root->addWidget(left, 0);

    // "All Downloads" and the library sit outside the scrolling row, so they
    // stay in view however many games push the row past the bar's end.
    downloadsButton = makeBarButton(this, QStringLiteral("topBarBtn"), QSize(44, 44), makeListIcon(22), 22,
                                    withShortcut(tr("All Downloads"), QKeySequence(Qt::CTRL | Qt::Key_3)));
    downloadsButton->setAccessibleName(tr("All Downloads"));
    libraryButton = makeBarButton(this, QStringLiteral("topBarBtn"), QSize(44, 44), makeGridIcon(22), 22,
                                  withShortcut(tr("Library"), QKeySequence(Qt::CTRL | Qt::Key_1)));
    libraryButton->setAccessibleName(tr("Library"));
    root->addWidget(downloadsButton, 0);
    root->addWidget(libraryButton, 0);
    root->addSpacing(4);

    // Shown only while the row is wider than its room; a wheel or a
    // touchpad is not the only way to the games past either end.
    leftArrow = makeBarButton(this, QStringLiteral("titleBarArrow"), QSize(20, 44), makeArrowIcon(16, false), 16,
                              tr("Scroll the games left"));
    rightArrow = makeBarButton(this, QStringLiteral("titleBarArrow"), QSize(20, 44), makeArrowIcon(16, true), 16,
                               tr("Scroll the games right"));
    for (QPushButton *arrow : {leftArrow, rightArrow}) {
        // At the end of the row an arrow stays in place, faded.
        const QPixmap normal = arrow->icon().pixmap(16, 16);
        QPixmap faded(normal.size());
        faded.setDevicePixelRatio(normal.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.3);
        painter.drawPixmap(0, 0, normal);
        painter.end();
        QIcon icon(normal);
        icon.addPixmap(faded, QIcon::Disabled);
        arrow->setIcon(icon);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
        arrow->hide();
    }
    connect(leftArrow, &QPushButton::clicked, this, [this] { scrollRowBy(-1); });
    connect(rightArrow, &QPushButton::clicked, this, [this] { scrollRowBy(1); });
    root->addWidget(leftArrow, 0);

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
    scrollArea->setWidget(iconsContainer);
    // The row has no scroll bars, and a plain mouse wheel turns vertically:
    // without this the games past the right end could not be reached.
    scrollArea->viewport()->installEventFilter(this);
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TitleBar::scheduleCoverLoad);
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TitleBar::updateArrows);
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &TitleBar::updateArrows);
    root->addWidget(scrollArea, 1);
    root->addWidget(rightArrow, 0);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("gameSearchEdit"));
    searchEdit->setPlaceholderText(tr("Find a game"));
    searchEdit->setToolTip(withShortcut(tr("Find a game by name"), QKeySequence(Qt::CTRL | Qt::Key_F)));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setFixedWidth(160);
    searchNames = new QStringListModel(this);
    searchCompleter = new QCompleter(searchNames, this);
    searchCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    searchCompleter->setFilterMode(Qt::MatchContains);
    searchCompleter->setMaxVisibleItems(12);
    // Driven by hand rather than through QLineEdit::setCompleter, so that the
    // list can be wider than the field and open towards the window's middle.
    searchCompleter->setWidget(searchEdit);
    // The name list is rebuilt when someone starts to search, not on each
    // of the thousands of additions at start-up.
    searchEdit->installEventFilter(this);
    connect(searchEdit, &QLineEdit::textEdited, this, &TitleBar::showSearchList);
    connect(searchCompleter, QOverload<const QString &>::of(&QCompleter::activated), this,
            [this](const QString &name) {
                if (findGame(name))
                    searchEdit->clear();
            });
    connect(searchEdit, &QLineEdit::returnPressed, this, [this] {
        // Enter on a name of the list reaches the field first; the list's
        // own report of that name follows and is the one that counts.
        const QAbstractItemView *list = searchCompleter->popup();
        if (list->isVisible() && list->currentIndex().isValid())
            return;
        if (findGame(searchEdit->text()))
            searchEdit->clear();
    });
    root->addSpacing(8);
    root->addWidget(searchEdit, 0);

    auto *right = new QWidget(this);
    right->setStyleSheet(QLatin1String(kTransparentSection));
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(8, 0, 0, 0);
    rightLayout->setSpacing(4);
    userLabel = new QLabel(tr("Player"), right);
    userLabel->setObjectName(QStringLiteral("titleBarUser"));
    addDownloadButton = makeBarButton(right, QStringLiteral("topBarAddBtn"), QSize(36, 36), makeAddIcon(20), 20,
                                      withShortcut(tr("Add a Download"), QKeySequence(Qt::CTRL | Qt::Key_N)));
    addDownloadButton->setAccessibleName(tr("Add a Download"));
    settingsButton = makeBarButton(right, QStringLiteral("topBarBtn"), QSize(36, 36), makeGearIcon(20), 20,
                                   withShortcut(tr("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    settingsButton->setAccessibleName(tr("Settings"));
    friendsButton = makeBarButton(right, QStringLiteral("topBarBtn"), QSize(36, 36),
                                  makeFriendsIcon(20), 20, tr("Friends"));
    minimizeButton = makeBarButton(right, QStringLiteral("titleBarBtn"), QSize(46, 36),
                                   makeMinimizeIcon(), 16, QString());
    maximizeButton = makeBarButton(right, QStringLiteral("titleBarBtn"), QSize(46, 36),
                                   makeMaximizeIcon(16), 0, QString());
    closeButton = makeBarButton(right, QStringLiteral("titleBarCloseBtn"), QSize(46, 36),
                                makeCloseIcon(), 16, QString());
    // Tab walks the window's controls, not the frame's.
    for (QPushButton *frameButton : {minimizeButton, maximizeButton, closeButton})
        frameButton->setFocusPolicy(Qt::NoFocus);
    // The window buttons carry no tooltip; screen readers still need a name.
    minimizeButton->setAccessibleName(tr("Minimize"));
    maximizeButton->setAccessibleName(tr("Maximize"));
    closeButton->setAccessibleName(tr("Close"));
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
    connect(downloadsButton, &QPushButton::clicked, this, [this] {
        // The downloads page belongs to no game; none stays marked.
        setSelectedGame(QString());
        emit showDownloads();
    });
    connect(libraryButton, &QPushButton::clicked, this, [this] {
        setSelectedGame(QString());
        emit showLibrary();
    });
    connect(friendsButton, &QPushButton::clicked, this, &TitleBar::showFriends);
    connect(addDownloadButton, &QPushButton::clicked, this, &TitleBar::addDownloadClicked);
    connect(settingsButton, &QPushButton::clicked, this, &TitleBar::settingsClicked);

    connect(ImageCache::instance(), &ImageCache::imageReady, this, &TitleBar::onImageReady);

    setFixedHeight(56);
}

void TitleBar::resizeEvent(QResizeEvent *event)
{
    const bool narrow = width() < narrowWidth;
    searchEdit->setFixedWidth(narrow ? 120 : 160);
    userLabel->setVisible(!narrow);
    QWidget::resizeEvent(event);
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == searchEdit && event->type() == QEvent::FocusIn)
        refreshSearchNames();
    if (watched == scrollArea->viewport() && event->type() == QEvent::Resize) {
        scheduleCoverLoad();
        updateArrows();
    }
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

void TitleBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleCoverLoad();
}

GameIconWidget *TitleBar::createIcon(GameInfo *game)
{
    auto *icon = new GameIconWidget(game, iconsContainer);
    icon->setCompact(true);
    icons.insert(game->id, icon);
    rowOrder.append(icon);
    iconsLayout->addWidget(icon);
    connect(icon, &GameIconWidget::clicked, this, [this, game] {
        setSelectedGame(game->id);
        emit gameSelected(game);
    });
    icon->show();
    return icon;
}

void TitleBar::addGame(GameInfo *game)
{
    addGames({game});
}

void TitleBar::addGames(const QList<GameInfo *> &games)
{
    for (GameInfo *game : games) {
        if (!game)
            continue;
        pendingGames.append(game);
        pendingIds.insert(game->id);
    }
    searchNamesStale = true;
    // Building an icon costs a good fraction of a millisecond (three styled
    // widgets); a catalogue's worth on a bar that is on screen is built a
    // slice at a time between events, so the window keeps answering.
    if (!isVisible() || pendingGames.size() <= kIconsPerSliceAtLeast) {
        createPendingIcons(-1);
        return;
    }
    if (!pendingSliceQueued) {
        pendingSliceQueued = true;
        QTimer::singleShot(0, this, [this] {
            pendingSliceQueued = false;
            createPendingIcons(kSliceBudgetMs);
            if (!pendingGames.isEmpty())
                addGames({});
        });
    }
}

void TitleBar::createPendingIcons(int budgetMs)
{
    if (pendingGames.isEmpty())
        return;
    // Showing a child of a visible widget lays out all of its siblings
    // again, which for a row of thousands is seconds. With the layout off
    // while the icons appear, the row is laid out once per slice, and only
    // the new icons move.
    iconsLayout->setEnabled(false);
    QElapsedTimer spent;
    spent.start();
    int made = 0;
    GameIconWidget *selectedIcon = nullptr;
    while (!pendingGames.isEmpty()) {
        if (budgetMs >= 0 && made >= kIconsPerSliceAtLeast && spent.elapsed() >= budgetMs)
            break;
        GameInfo *game = pendingGames.takeFirst();
        GameIconWidget *icon = createIcon(game);
        ++made;
        if (!selectedId.isEmpty() && game->id == selectedId) {
            icon->setSelected(true);
            selectedIcon = icon;
        }
    }
    pendingIds.clear();
    for (GameInfo *game : std::as_const(pendingGames))
        pendingIds.insert(game->id);
    iconsLayout->setEnabled(true);
    iconsLayout->activate();
    if (selectedIcon)
        scrollTo(selectedIcon);
    scheduleCoverLoad();
}

void TitleBar::removeGame(const QString &gameId)
{
    if (pendingIds.contains(gameId))
        createPendingIcons(-1);
    // The library removes its first game of this id; the search list is in
    // the library's order.
    const auto going = std::find_if(searchable.begin(), searchable.end(),
                                    [&gameId](const GameInfo *game) { return game->id == gameId; });
    if (going != searchable.end()) {
        searchable.erase(going);
        searchNamesStale = true;
    }
    const auto it = icons.find(gameId);
    if (it == icons.end())
        return;
    dropIcon(it.value());
}

void TitleBar::dropIcon(GameIconWidget *icon)
{
    const QString gameId = icon->gameInfo() ? icon->gameInfo()->id : QString();
    if (icons.value(gameId) == icon)
        icons.remove(gameId);
    rowOrder.removeOne(icon);
    for (auto waiting = coverWaiters.begin(); waiting != coverWaiters.end();) {
        waiting->removeAll(icon);
        waiting = waiting->isEmpty() ? coverWaiters.erase(waiting) : std::next(waiting);
    }
    if (selectedId == gameId)
        selectedId.clear();
    searchNamesStale = true;
    iconsLayout->removeWidget(icon);
    // The library deletes the game right after this call, while the icon's
    // own deletion waits for the event loop (a click on it may have started
    // all this). Until then it must neither paint nor be found as one of the
    // bar's icons, since its game pointer is about to dangle.
    icon->hide();
    icon->setParent(nullptr);
    icon->deleteLater();
    scheduleCoverLoad();
}

void TitleBar::setSelectedGame(const QString &gameId)
{
    // An icon left over from a duplicate id is not in the table; the walk
    // over the table is what unselects everything else.
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        it.value()->setSelected(it.key() == gameId);
    // An icon still to be built is marked (and scrolled to) when it is.
    selectedId = (icons.contains(gameId) || pendingIds.contains(gameId)) ? gameId : QString();
    if (GameIconWidget *icon = icons.value(selectedId))
        scrollTo(icon);
}

void TitleBar::scrollTo(GameIconWidget *icon)
{
    // Right after icons were added the row has not grown yet (the scroll
    // area resizes it from a posted event), so the far end could not be
    // scrolled to; it is given its width here.
    iconsLayout->activate();
    const QWidget *viewport = scrollArea->viewport();
    iconsContainer->resize(qMax(iconsContainer->sizeHint().width(), viewport->width()),
                           viewport->height());
    scrollArea->ensureWidgetVisible(icon, 0, 0);
}

GameIconWidget *TitleBar::iconFor(const QString &gameId)
{
    if (pendingIds.contains(gameId))
        createPendingIcons(-1);
    return icons.value(gameId, nullptr);
}

void TitleBar::setRow(const QList<GameInfo *> &games)
{
    createPendingIcons(-1);
    QList<GameInfo *> shown;
    shown.reserve(rowOrder.size());
    for (GameIconWidget *icon : std::as_const(rowOrder))
        shown.append(icon->gameInfo());
    if (shown == games)
        return;
    const QSet<GameInfo *> wanted(games.cbegin(), games.cend());
    for (GameIconWidget *icon : QList<GameIconWidget *>(rowOrder)) {
        if (!wanted.contains(icon->gameInfo()))
            dropIcon(icon);
    }
    QHash<GameInfo *, GameIconWidget *> kept;
    for (GameIconWidget *icon : std::as_const(rowOrder)) {
        kept.insert(icon->gameInfo(), icon);
        iconsLayout->removeWidget(icon);
    }
    rowOrder.clear();
    iconsLayout->setEnabled(false);
    for (GameInfo *game : games) {
        if (!game)
            continue;
        if (GameIconWidget *icon = kept.value(game)) {
            rowOrder.append(icon);
            iconsLayout->addWidget(icon);
            icon->setSelected(game->id == selectedId);
        } else {
            createIcon(game)->setSelected(game->id == selectedId);
        }
    }
    iconsLayout->setEnabled(true);
    iconsLayout->activate();
    searchNamesStale = true;
    if (!selectedId.isEmpty() && !icons.contains(selectedId))
        selectedId.clear();
    scheduleCoverLoad();
    updateArrows();
}

void TitleBar::setSearchableGames(const QList<GameInfo *> &games)
{
    searchable = games;
    searchableSet = true;
    searchNamesStale = true;
}

QList<GameInfo *> TitleBar::searchGames() const
{
    if (searchableSet)
        return searchable;
    QList<GameInfo *> games;
    games.reserve(rowOrder.size() + pendingGames.size());
    for (GameIconWidget *icon : std::as_const(rowOrder))
        games.append(icon->gameInfo());
    games.append(pendingGames);
    return games;
}

bool TitleBar::findGame(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return false;
    GameInfo *match = nullptr;
    for (GameInfo *game : searchGames()) {
        const QString &name = game->name;
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            match = game;
            break;
        }
        if (!match && name.contains(wanted, Qt::CaseInsensitive))
            match = game;
    }
    if (!match)
        return false;
    setSelectedGame(match->id);
    emit gameSelected(match);
    return true;
}

void TitleBar::focusSearch()
{
    searchEdit->setFocus(Qt::ShortcutFocusReason);
    searchEdit->selectAll();
}

void TitleBar::refreshSearchNames()
{
    if (!searchNamesStale)
        return;
    searchNamesStale = false;
    const QList<GameInfo *> games = searchGames();
    QStringList names;
    names.reserve(games.size());
    for (const GameInfo *game : games)
        names.append(game->name);
    searchNames->setStringList(names);
}

void TitleBar::showSearchList(const QString &text)
{
    refreshSearchNames();
    QAbstractItemView *list = searchCompleter->popup();
    if (text.trimmed().isEmpty()) {
        list->hide();
        return;
    }
    searchCompleter->setCompletionPrefix(text);
    if (searchCompleter->completionCount() == 0) {
        list->hide();
        return;
    }
    // As wide as the longest name found (of the first screenful), so names
    // that share a long beginning can be told apart; it opens leftwards from
    // the field's right edge, into the window.
    const QFontMetrics metrics(list->font());
    int widest = 0;
    const int rows = qMin(searchCompleter->completionCount(), 200);
    QAbstractItemModel *found = searchCompleter->completionModel();
    for (int row = 0; row < rows; ++row)
        widest = qMax(widest, metrics.horizontalAdvance(found->index(row, 0).data().toString()));
    const int width = qBound(searchEdit->width(), widest + 48, kSearchListMaxWidth);
    searchCompleter->complete(QRect(searchEdit->width() - width, 0, width, searchEdit->height()));
}

void TitleBar::updateArrows()
{
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    const bool overflow = bar->maximum() > 0;
    leftArrow->setVisible(overflow);
    rightArrow->setVisible(overflow);
    leftArrow->setEnabled(bar->value() > bar->minimum());
    rightArrow->setEnabled(bar->value() < bar->maximum());
}

void TitleBar::scrollRowBy(int pages)
{
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    // Most of a view's width, so the icon at the edge stays in sight.
    const int step = qMax(48, scrollArea->viewport()->width() - 48);
    bar->setValue(bar->value() + pages * step);
}

void TitleBar::scheduleCoverLoad()
{
    if (coverLoadPending)
        return;
    coverLoadPending = true;
    // After the layout has placed the icons just added or scrolled.
    QTimer::singleShot(0, this, [this] {
        coverLoadPending = false;
        loadVisibleCovers();
    });
}

void TitleBar::loadVisibleCovers()
{
    if (!isVisible() || rowOrder.isEmpty())
        return;
    iconsContainer->layout()->activate();
    // The visible part of the row plus one view's width on either side, so
    // a short scroll finds its covers already there.
    const int offset = scrollArea->horizontalScrollBar()->value();
    const int width = scrollArea->viewport()->width();
    const int left = offset - width;
    const int right = offset + 2 * width;
    ImageCache *cache = ImageCache::instance();
    // Icons sit left to right in row order: start at the first one that
    // reaches into the range instead of walking the whole row.
    auto it = std::lower_bound(rowOrder.cbegin(), rowOrder.cend(), left,
                               [](const GameIconWidget *icon, int x) { return icon->geometry().right() < x; });
    for (; it != rowOrder.cend(); ++it) {
        GameIconWidget *icon = *it;
        const QRect area = icon->geometry();
        if (area.left() > right)
            break;
        GameInfo *game = icon->gameInfo();
        if (!game->localCoverPath.isEmpty() || game->coverUrl.isEmpty())
            continue;
        const auto waiting = coverWaiters.constFind(game->coverUrl);
        if (waiting != coverWaiters.cend() && waiting->contains(icon))
            continue;
        // Nothing else fills localCoverPath: take the cover from the image
        // cache, or fetch it and repaint the icon when it arrives.
        const QString cached = cache->cachedPath(game->coverUrl);
        if (!cached.isEmpty()) {
            game->localCoverPath = cached;
            icon->updateIcon();
            continue;
        }
        coverWaiters[game->coverUrl].append(icon);
        cache->requestImage(game->coverUrl);
    }
}

void TitleBar::onImageReady(const QString &url, const QString &localPath)
{
    const QList<GameIconWidget *> waiting = coverWaiters.take(url);
    for (GameIconWidget *icon : waiting) {
        GameInfo *game = icon->gameInfo();
        if (game && game->coverUrl == url && game->localCoverPath.isEmpty()) {
            game->localCoverPath = localPath;
            icon->updateIcon();
        }
    }
}
