/*
 * Builds the library page and keeps it in step with its LibraryModel. The search field, filter
 * buttons and sort box each call a setter of the model; the model refilters and emits
 * rowsRebuilt(), which brings control back to updateCount() for the count text and the choice
 * between grid and empty message. Clicks and Enter turn a row into a game through gameAt() and
 * leave the page as gameActivated(). When the page is shown, it hands the model the cover size for
 * the screen and has pending changes applied.
 */
#include "ui/librarypage.h"

#include "games/gameinfo.h"
#include "ui/librarydelegate.h"
#include "ui/librarymodel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

LibraryPage::LibraryPage(GameLibrary *library, DownloadQueue *queue, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("libraryPage"));
    m_model = new LibraryModel(library, queue, this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 0);
    root->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = new QLabel(tr("Library"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("libraryCount"));
    header->addWidget(title);
    header->addSpacing(6);
    header->addWidget(m_count, 0, Qt::AlignBottom);
    header->addStretch(1);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("librarySearch"));
    m_search->setPlaceholderText(tr("Search the library"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(220);
    m_search->installEventFilter(this);
    header->addWidget(m_search);
    root->addLayout(header);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(6);
    m_filters = new QButtonGroup(this);
    m_filters->setExclusive(true);
    const struct
    {
        LibraryQuery::Filter filter;
        QString text;
    } filters[] = {
        {LibraryQuery::Filter::All, tr("All")},
        {LibraryQuery::Filter::Installed, tr("Installed")},
        {LibraryQuery::Filter::NotInstalled, tr("Not installed")},
        {LibraryQuery::Filter::Downloading, tr("Downloading")},
    };
    // The enum value doubles as the button's id, so the idClicked handler below can cast the id
    // straight back to a filter.
    for (const auto &entry : filters) {
        auto *button = new QPushButton(entry.text, this);
        button->setObjectName(QStringLiteral("libraryFilterBtn"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        m_filters->addButton(button, int(entry.filter));
        tools->addWidget(button);
    }
    // Must match the filter the model starts with, since checking a button from code emits no
    // idClicked and the model is not told.
    m_filters->button(int(LibraryQuery::Filter::All))->setChecked(true);
    tools->addStretch(1);
    auto *sortLabel = new QLabel(tr("Sort by"), this);
    sortLabel->setObjectName(QStringLiteral("librarySortLabel"));
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("librarySort"));
    // Name comes first because the first item added becomes the current one, and the model starts
    // sorted by name. The value travels as item data, so the order of the entries can change
    // without touching the handler.
    m_sort->addItem(tr("Name"), int(LibraryQuery::Sort::Name));
    m_sort->addItem(tr("Recently played"), int(LibraryQuery::Sort::RecentlyPlayed));
    m_sort->addItem(tr("Recently added"), int(LibraryQuery::Sort::RecentlyAdded));
    m_sort->addItem(tr("Size"), int(LibraryQuery::Sort::Size));
    sortLabel->setBuddy(m_sort);
    tools->addWidget(sortLabel);
    tools->addWidget(m_sort);
    root->addLayout(tools);

    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("libraryGrid"));
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setUniformItemSizes(true);
    m_view->setGridSize(LibraryDelegate::cellSize());
    // The first screen is laid out and painted before the rest of a large
    // library is placed.
    m_view->setLayoutMode(QListView::Batched);
    m_view->setBatchSize(500);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalScrollBar()->setSingleStep(40);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setDragEnabled(false);
    m_view->setItemDelegate(new LibraryDelegate(m_view));
    m_view->setModel(m_model);
    root->addWidget(m_view, 1);

    // Shares the place of the grid with the same stretch; updateCount() shows one of the two at a
    // time.
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->hide();
    root->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, m_model, &LibraryModel::setSearch);
    connect(m_filters, &QButtonGroup::idClicked, this,
            [this](int id) { m_model->setFilter(LibraryQuery::Filter(id)); });
    connect(m_sort, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_model->setSort(LibraryQuery::Sort(m_sort->itemData(index).toInt()));
    });
    connect(m_model, &LibraryModel::rowsRebuilt, this, &LibraryPage::updateCount);
    const auto open = [this](const QModelIndex &index) {
        if (GameInfo *game = m_model->gameAt(index.row()))
            emit gameActivated(game);
    };
    // A click opens the game, and so does Enter on the current cell (in the
    // event filter): "activated" would come on top of a click wherever the
    // style activates on a single click.
    connect(m_view, &QListView::clicked, this, open);
    // An event filter sees the key before the view does, so Enter can be taken here without a
    // subclass of QListView.
    m_view->installEventFilter(this);
    // The model filled its rows in its own constructor, before rowsRebuilt was connected, so the
    // first count is taken by hand.
    updateCount();
}

void LibraryPage::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void LibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The cover size goes in before the first paint; otherwise covers would be decoded at the
    // model's default size and thrown away when the size changes.
    updateCoverSize();
    // The native window exists only once the top-level window has been created, so this cannot
    // move to the constructor. The page is shown again on each visit, and the unique connection
    // keeps one link however often that happens.
    if (QWindow *handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &LibraryPage::updateCoverSize, Qt::UniqueConnection);
    m_model->flush();
}

bool LibraryPage::eventFilter(QObject *watched, QEvent *event)
{
    // From the search field, Down moves into the grid and Enter opens the
    // first game found.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // With no rows the key falls through to the search field, because the grid is hidden then
        // and cannot take the focus.
        if (key == Qt::Key_Down && m_model->rowCount() > 0) {
            m_view->setFocus(Qt::TabFocusReason);
            m_view->setCurrentIndex(m_model->index(0));
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_model->rowCount() > 0) {
            emit gameActivated(m_model->gameAt(0));
            return true;
        }
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Without a current cell the key is passed on; with one it is consumed, so the view does
        // not act on it as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            if (GameInfo *game = m_model->gameAt(m_view->currentIndex().row()))
                emit gameActivated(game);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryPage::updateCoverSize()
{
    // Covers are decoded for the screen's pixels, so they stay sharp at 2x.
    const qreal ratio = m_view->devicePixelRatioF();
    // A cover of 100 x 140 at ratio 2 is asked for as 200 x 280 pixels and marked with ratio 2, so
    // it still paints at 100 x 140. Unchanged values return early in the model and keep its cached
    // covers.
    m_model->setCoverSize(LibraryDelegate::coverSize() * ratio, ratio);
}

void LibraryPage::updateCount()
{
    // With 40 games and 3 matches this reads "3 of 40 games"; when nothing is filtered out it
    // reads "40 games".
    const int shown = m_model->rowCount();
    const int total = m_model->totalCount();
    if (shown == total)
        m_count->setText(total == 1 ? tr("1 game") : tr("%1 games").arg(total));
    else
        m_count->setText(tr("%1 of %2 games").arg(shown).arg(total));
    // No rows has two causes, told apart by the total: an empty library, or a search and filter
    // that match nothing.
    const bool none = shown == 0;
    m_view->setVisible(!none);
    m_empty->setVisible(none);
    if (none)
        m_empty->setText(total == 0 ? tr("Your library is empty. Games of the catalogue appear here.")
                                    : tr("No game matches this search and filter."));
}
