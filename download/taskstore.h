#pragma once

#include <QList>
#include <QString>

class DownloadTask;

// Where the queue keeps its tasks between runs of the program. The queue is
// the one writer of task rows and talks to nothing else for them; the
// database implements this, tests may give any store.
//
// Called on the queue's thread only. A write that fails returns false with
// the reason in *error and leaves what was stored before; the queue writes
// the same rows again at its next save. Trouble the user must hear of is the
// store's own to tell.
class TaskStore
{
public:
    virtual ~TaskStore() = default;

    // Every stored task, in the order the rows were last written; the caller
    // owns them. A row that cannot be read as a task is skipped and kept.
    virtual QList<DownloadTask *> loadDownloads() = 0;
    // Every task, same rows in the same order, in one transaction: the row
    // order is the order the next load returns.
    virtual bool saveDownloads(const QList<DownloadTask *> &tasks, QString *error = nullptr) = 0;
    // The same rows, but a row that exists keeps its place, so writing only
    // the changed tasks leaves the stored order alone. New ids are appended.
    virtual bool saveDownloadsInPlace(const QList<DownloadTask *> &tasks, QString *error = nullptr) = 0;
    virtual bool removeDownload(const QString &id, QString *error = nullptr) = 0;

protected:
    TaskStore() = default;
    TaskStore(const TaskStore &) = default;
    TaskStore &operator=(const TaskStore &) = default;
};
