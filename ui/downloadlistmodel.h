#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

class DownloadQueue;
class DownloadTask;

// The downloads page's rows: one per task of the queue, in the order the
// queue announced them (a task announced again moves to the bottom). Owned by
// the page, GUI thread only. It follows the queue's signals and holds plain
// pointers to the queue's tasks; a task leaves the model when the queue
// announces its removal, which the queue does before deleting it.
//
// A change of status reaches the view at once. The queue reports progress
// of every running task several times a second; those reports are gathered
// and handed on as one dataChanged per `progressInterval`, so a long list is
// not redrawn row by row.
class DownloadListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        TaskIdRole = Qt::UserRole + 1, // QString
        NoticeRole,                  // QString: the engine's word while the task moves
    };

    static constexpr int progressInterval = 100; // ms
    static constexpr int rowHeight = 64;

    // `queue` is not owned; null gives an empty model.
    explicit DownloadListModel(DownloadQueue *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    DownloadTask *taskAt(int row) const;
    // -1 when the task has no row.
    int rowOf(const QString &taskId) const;
    QModelIndex indexOf(const QString &taskId) const;

    // Drops every row; tasks the queue announces afterwards come back.
    void clear();
    // Hands on every gathered progress report now.
    void flushProgress();
    // Reads every task afresh: one dataChanged over all rows.
    void refreshAll();

private:
    void onTaskAdded(DownloadTask *task);
    void onTaskRemoved(const QString &taskId);
    void onTaskUpdated(DownloadTask *task);
    void onTaskNotice(DownloadTask *task, const QString &message);
    void emitRowChanged(int row);

    QList<DownloadTask *> tasks;
    // The ids that have a row: a start announces thousands of tasks, and
    // each is looked for before it is added.
    QSet<QString> ids;
    // The status each row was last shown with, so a change is told apart
    // from a progress report.
    QList<int> shownStatus;
    QHash<QString, QString> notices;
    QSet<DownloadTask *> pendingProgress;
    QTimer progressTimer;
};
