/*
 * Turns the queue's signals into rows that a view can follow. Additions, removals and status
 * changes go out at once, while progress reports collect in a set until a single-shot timer hands
 * them on together. The tasks and their last shown statuses are parallel lists, row for row, and
 * the set of ids matches them, so a row enters or leaves all three inside the same begin/end pair.
 */
#include "ui/downloadlistmodel.h"

#include "download/downloadqueue.h"
#include "download/downloadtask.h"

#include <QSize>

#include <algorithm>

namespace {

bool moving(const DownloadTask &task)
{
    return task.status == DownloadTask::Connecting || task.status == DownloadTask::Downloading;
}

} // namespace

DownloadListModel::DownloadListModel(DownloadQueue *queue, QObject *parent)
    : QAbstractListModel(parent)
{
    progressTimer.setSingleShot(true);
    progressTimer.setInterval(progressInterval);
    connect(&progressTimer, &QTimer::timeout, this, &DownloadListModel::flushProgress);
    if (!queue)
        return;
    connect(queue, &DownloadQueue::taskAdded, this, &DownloadListModel::onTaskAdded);
    connect(queue, &DownloadQueue::taskRemoved, this, &DownloadListModel::onTaskRemoved);
    connect(queue, &DownloadQueue::taskUpdated, this, &DownloadListModel::onTaskUpdated);
    connect(queue, &DownloadQueue::taskNotice, this, &DownloadListModel::onTaskNotice);
}

int DownloadListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(tasks.size());
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    DownloadTask *task = index.isValid() ? taskAt(index.row()) : nullptr;
    if (!task)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return task->gameName.isEmpty() ? task->fileName : task->gameName;
    case Qt::SizeHintRole:
        return QSize(0, rowHeight);
    case TaskIdRole:
        return task->id;
    case NoticeRole:
        return notices.value(task->id);
    default:
        return {};
    }
}

DownloadTask *DownloadListModel::taskAt(int row) const
{
    return row >= 0 && row < tasks.size() ? tasks.at(row) : nullptr;
}

int DownloadListModel::rowOf(const QString &taskId) const
{
    // The set answers for an absent id without a scan; only an id that has a row pays for the
    // linear search.
    if (!ids.contains(taskId))
        return -1;
    const auto it = std::find_if(tasks.cbegin(), tasks.cend(),
                                 [&taskId](const DownloadTask *task) { return task->id == taskId; });
    return it == tasks.cend() ? -1 : int(it - tasks.cbegin());
}

QModelIndex DownloadListModel::indexOf(const QString &taskId) const
{
    const int row = rowOf(taskId);
    return row < 0 ? QModelIndex() : index(row);
}

void DownloadListModel::clear()
{
    // Announced before the pointers go, so that a view can still look up the tasks it shows.
    beginResetModel();
    tasks.clear();
    ids.clear();
    shownStatus.clear();
    notices.clear();
    pendingProgress.clear();
    progressTimer.stop();
    endResetModel();
}

void DownloadListModel::onTaskAdded(DownloadTask *task)
{
    if (!task)
        return;
    // One row per task: an announced task that already has one moves down.
    onTaskRemoved(task->id);
    // Counted after the removal above: with 5 rows, a task announced again first leaves 4 and then
    // goes in as row 4.
    const int row = int(tasks.size());
    beginInsertRows(QModelIndex(), row, row);
    tasks.append(task);
    ids.insert(task->id);
    shownStatus.append(int(task->status));
    endInsertRows();
}

void DownloadListModel::onTaskRemoved(const QString &taskId)
{
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    // Announced while the row still holds its task, because DownloadListView answers by asking
    // taskAt for it. The pending set must lose the pointer as well, or a later flush would hold on
    // to a task the queue has deleted.
    beginRemoveRows(QModelIndex(), row, row);
    pendingProgress.remove(tasks.at(row));
    notices.remove(taskId);
    tasks.removeAt(row);
    ids.remove(taskId);
    shownStatus.removeAt(row);
    endRemoveRows();
}

void DownloadListModel::onTaskUpdated(DownloadTask *task)
{
    if (!task)
        return;
    const int row = int(tasks.indexOf(task));
    if (row < 0)
        return;
    // Dropped before any signal goes out, so the view finds no stale notice when it reads the row
    // again.
    if (!moving(*task))
        notices.remove(task->id);
    // The row is announced whole here, so a progress report still waiting for it has nothing left
    // to say.
    if (shownStatus.at(row) != int(task->status)) {
        shownStatus[row] = int(task->status);
        pendingProgress.remove(task);
        emitRowChanged(row);
        return;
    }
    // A running timer is not restarted, so a steady stream still gets through: reports at 0, 40
    // and 80 ms go out together at about 100 ms.
    pendingProgress.insert(task);
    if (!progressTimer.isActive())
        progressTimer.start();
}

void DownloadListModel::onTaskNotice(DownloadTask *task, const QString &message)
{
    const int row = task ? int(tasks.indexOf(task)) : -1;
    if (row < 0)
        return;
    notices.insert(task->id, message);
    emitRowChanged(row);
}

void DownloadListModel::flushProgress()
{
    progressTimer.stop();
    if (pendingProgress.isEmpty())
        return;
    // Starts as an empty range and grows to span the lowest and highest gathered rows: reports for
    // rows 3 and 9 announce 3 to 9, including the rows between.
    int first = int(tasks.size());
    int last = -1;
    for (DownloadTask *task : std::as_const(pendingProgress)) {
        const int row = int(tasks.indexOf(task));
        first = qMin(first, row);
        last = qMax(last, row);
    }
    pendingProgress.clear();
    if (last >= 0)
        emit dataChanged(index(qMax(first, 0)), index(last));
}

void DownloadListModel::refreshAll()
{
    progressTimer.stop();
    pendingProgress.clear();
    // Recorded here too, or the next progress report would be taken for a change of status.
    for (int row = 0; row < tasks.size(); ++row)
        shownStatus[row] = int(tasks.at(row)->status);
    if (!tasks.isEmpty())
        emit dataChanged(index(0), index(int(tasks.size()) - 1));
}

void DownloadListModel::emitRowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}
