/*
 * Keeps a small pool of row widgets laid over the part of the list in sight. Model changes,
 * scrolling and resizing lead to syncRows, which works out the rows in sight, releases widgets
 * whose task is out of view and binds free ones to newly seen tasks. Changed data only re-binds
 * widgets already in use. A widget in `bound` shows a non-null task and is keyed by its id, and
 * several methods rely on that without checking. Keyboard focus and the current index follow each
 * other in both directions.
 */
#include "ui/downloadlistview.h"

#include "download/downloadtask.h"
#include "ui/downloaditemwidget.h"
#include "ui/downloadlistmodel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

// The current row is drawn with the focus outline also while the list, not
// the row, has the keyboard.
void markCurrent(QWidget *row, bool isCurrent)
{
    // Polishing is costly and this runs for every bound row, so an unchanged mark stops here. A
    // new widget has no such property, which reads as false.
    if (row->property("current").toBool() == isCurrent)
        return;
    row->setProperty("current", isCurrent);
    // Qt does not re-evaluate style sheet rules when a dynamic property changes; the row has to be
    // polished again.
    row->style()->unpolish(row);
    row->style()->polish(row);
}

} // namespace

DownloadListView::DownloadListView(DownloadListModel *model, QWidget *parent)
    : QListView(parent)
    , rows(model)
{
    setObjectName(QStringLiteral("downloadList"));
    // Set before the connections below, so the base view's own slots for the model's signals are
    // connected, and run, first.
    setModel(model);
    // All rows have the same height, which also lets syncRows compute the visible range from a
    // single pitch.
    setUniformItemSizes(true);
    setSpacing(2);
    // With the rows' own spacing, the page's 32-pixel margins.
    setViewportMargins(30, 0, 30, 30);
    // Makes the vertical offset a count of pixels, as the arithmetic in syncRows needs.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    verticalScrollBar()->setSingleStep(DownloadListModel::rowHeight / 2);

    // Rows that go must let go of their task before the queue deletes it.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    if (DownloadTask *task = rows->taskAt(row))
                        if (DownloadItemWidget *widget = bound.value(task->id))
                            release(widget);
                }
            });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A copy, because release takes entries out of `bound` during the loop.
        const QList<DownloadItemWidget *> all = bound.values();
        for (DownloadItemWidget *widget : all)
            release(widget);
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, &DownloadListView::scheduleSync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DownloadListView::scheduleSync);
    connect(model, &QAbstractItemModel::modelReset, this, &DownloadListView::scheduleSync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DownloadListView::scheduleSync);
    connect(model, &QAbstractItemModel::dataChanged, this, &DownloadListView::onRowsChanged);
    // Direct rather than scheduled, so the widgets are in place as soon as the scroll bar has
    // moved.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DownloadListView::syncRows);
    connect(qApp, &QApplication::focusChanged, this, &DownloadListView::onFocusChanged);
}

void DownloadListView::setFinishedRule(std::function<DownloadItemWidget::FinishedActions(const DownloadTask &)> rule)
{
    finishedRule = std::move(rule);
    refreshRows();
}

DownloadItemWidget *DownloadListView::rowWidget(const QString &taskId)
{
    // Rows added or removed earlier in this turn may still await their sync; catching up first
    // keeps the answer true to the model.
    if (syncPending)
        syncRows();
    return bound.value(taskId);
}

QList<DownloadItemWidget *> DownloadListView::visibleRows()
{
    if (syncPending)
        syncRows();
    QList<DownloadItemWidget *> shown = bound.values();
    std::sort(shown.begin(), shown.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return shown;
}

void DownloadListView::refreshRows()
{
    if (syncPending)
        syncRows();
    // Binding to the same task leaves `bound` itself unchanged, so looping over it directly is
    // fine.
    for (DownloadItemWidget *widget : std::as_const(bound))
        bind(widget, widget->shownTask());
}

void DownloadListView::paintEvent(QPaintEvent *)
{
    // Every row in sight is a widget of its own; the view paints only its
    // background, which the viewport fills itself.
}

void DownloadListView::keyPressEvent(QKeyEvent *event)
{
    const bool space = event->key() == Qt::Key_Space;
    const bool del = event->key() == Qt::Key_Delete;
    if ((space || del) && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        // Only rows in sight have a widget, so the current row is scrolled into view before its
        // widget is looked up.
        scrollTo(currentIndex());
        const QString id = currentIndex().data(DownloadListModel::TaskIdRole).toString();
        if (DownloadItemWidget *widget = rowWidget(id)) {
            if (space)
                widget->triggerToggle();
            else
                widget->triggerDelete();
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void DownloadListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // At once: a page brought to front shows its rows in the same turn.
    syncRows();
}

void DownloadListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    const QString id = current.data(DownloadListModel::TaskIdRole).toString();
    // Noted during the loop and acted on after it: scrolling can run syncRows, which changes
    // `bound` and may release the row that has the focus.
    bool focusInOtherRow = false;
    QWidget *focus = QApplication::focusWidget();
    for (DownloadItemWidget *widget : std::as_const(bound)) {
        const bool isCurrent = widget->shownTask() && widget->shownTask()->id == id;
        markCurrent(widget, isCurrent);
        if (!isCurrent && focus && (focus == widget || widget->isAncestorOf(focus)))
            focusInOtherRow = true;
    }
    // Up and Down pressed on a row land here; the focus follows them.
    if (focusInOtherRow && current.isValid()) {
        scrollTo(current);
        // The focus change comes back through onFocusChanged, which finds this row already current
        // and stops there.
        if (DownloadItemWidget *widget = rowWidget(id))
            widget->setFocus(Qt::OtherFocusReason);
    }
}

DownloadItemWidget *DownloadListView::takeFreeRow()
{
    if (!spare.isEmpty())
        return spare.takeLast();
    // Made without a task and announced once in its life, so its clicks are connected before it
    // shows anything. The viewport is its parent and owns it.
    auto *row = new DownloadItemWidget(nullptr, viewport());
    emit rowCreated(row);
    return row;
}

void DownloadListView::bind(DownloadItemWidget *widget, DownloadTask *task, int row)
{
    if (!task) {
        widget->showTask(nullptr, QString(), {});
        return;
    }
    const QModelIndex index = row >= 0 ? rows->index(row) : rows->indexOf(task->id);
    // The rule is asked for completed tasks only; without a rule, or in another status, the row
    // gets no extra actions.
    const DownloadItemWidget::FinishedActions actions =
        finishedRule && task->status == DownloadTask::Completed ? finishedRule(*task)
                                                                : DownloadItemWidget::FinishedActions();
    widget->showTask(task, index.data(DownloadListModel::NoticeRole).toString(), actions);
    // Two invalid indexes compare equal, so without the validity test a task with no row would be
    // marked current whenever nothing is.
    markCurrent(widget, index.isValid() && index == currentIndex());
}

void DownloadListView::release(DownloadItemWidget *row)
{
    // A row that scrolls away may have the keyboard; the list keeps it, so
    // a key pressed next never reaches whatever task the row shows later.
    if (QWidget *focus = QApplication::focusWidget(); focus && (focus == row || row->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    // The key comes from the shown task, so the entry must go before bind clears that task. The
    // focus moves earlier still, because hiding a focused widget makes Qt pass the focus on by
    // itself.
    if (DownloadTask *task = row->shownTask())
        bound.remove(task->id);
    row->hide();
    bind(row, nullptr);
    spare.append(row);
}

void DownloadListView::scheduleSync()
{
    if (syncPending)
        return;
    // A burst of insertions shares one sync on the next turn of the event loop. The timer checks
    // the flag again because rowWidget, a scroll or a resize may have synced in the meantime.
    syncPending = true;
    QTimer::singleShot(0, this, [this] {
        if (syncPending)
            syncRows();
    });
}

void DownloadListView::syncRows()
{
    syncPending = false;
    const int count = rows->rowCount();
    const QRect area = viewport()->rect();
    int first = 0;
    int last = -1;
    if (count > 0 && !area.isEmpty()) {
        const QRect top = rectForIndex(rows->index(0));
        // The distance from one row's top to the next. A lone row has no neighbour to measure
        // against, so its height plus the spacing stands in.
        const int pitch = count > 1 ? rectForIndex(rows->index(1)).top() - top.top() : top.height() + spacing();
        const int offset = verticalOffset();
        // A generous estimate, trimmed by the intersection test below. With the first row at 2, a
        // pitch of 66, an offset of 660 and a height of 400, it gives rows 9 to 17; row 9 ends
        // just above the area and row 17 starts below it, so 10 to 16 remain.
        first = qBound(0, (offset - top.top()) / qMax(1, pitch), count - 1);
        last = qBound(first, (offset + area.height()) / qMax(1, pitch) + 1, count - 1);
    }

    struct Placed
    {
        DownloadTask *task;
        int row;
        QRect rect;
    };
    QHash<QString, DownloadTask *> wanted;
    QList<Placed> placed;
    for (int row = first; row <= last; ++row) {
        const QRect rect = visualRect(rows->index(row));
        DownloadTask *task = rows->taskAt(row);
        if (!task || !rect.intersects(area))
            continue;
        wanted.insert(task->id, task);
        placed.append({task, row, rect});
    }
    // Releasing comes before placing, so the widgets just freed serve the rows coming into sight
    // and few new ones are made.
    const QList<DownloadItemWidget *> current = bound.values();
    for (DownloadItemWidget *widget : current) {
        if (!wanted.contains(widget->shownTask()->id))
            release(widget);
    }
    for (const Placed &p : std::as_const(placed)) {
        DownloadItemWidget *widget = bound.value(p.task->id);
        if (!widget) {
            widget = takeFreeRow();
            bound.insert(p.task->id, widget);
            bind(widget, p.task, p.row);
        }
        // Rows that stay bound are placed again too, since scrolling or a removal above shifts
        // them without a new binding.
        widget->setGeometry(p.rect);
        widget->show();
    }
}

void DownloadListView::onRowsChanged(const QModelIndex &first, const QModelIndex &last)
{
    const int from = first.row();
    const int to = last.row();
    // Walks whichever is shorter, the changed range or the widgets in use: with 10 widgets, a
    // refresh of 5000 rows checks 10 widgets instead of 5000 rows. Rows out of sight need nothing,
    // as they are read when they are bound.
    if (to - from + 1 <= bound.size()) {
        for (int row = from; row <= to; ++row) {
            DownloadTask *task = rows->taskAt(row);
            if (DownloadItemWidget *widget = task ? bound.value(task->id) : nullptr)
                bind(widget, task, row);
        }
        return;
    }
    for (DownloadItemWidget *widget : std::as_const(bound)) {
        const int row = rows->rowOf(widget->shownTask()->id);
        if (row >= from && row <= to)
            bind(widget, widget->shownTask(), row);
    }
}

void DownloadListView::onFocusChanged(QWidget *, QWidget *now)
{
    // The signal covers the whole application, so this climbs from the focused widget to a direct
    // child of the viewport. Focus on a button inside a row thus makes that row current, and focus
    // elsewhere climbs past the top and changes nothing.
    for (QWidget *w = now; w; w = w->parentWidget()) {
        if (w->parentWidget() != viewport())
            continue;
        auto *row = qobject_cast<DownloadItemWidget *>(w);
        if (row && row->shownTask()) {
            const QModelIndex index = rows->indexOf(row->shownTask()->id);
            if (index.isValid() && index != currentIndex())
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        return;
    }
}
