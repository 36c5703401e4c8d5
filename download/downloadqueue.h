#pragma once

#include "download/downloadsource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DownloadEngine;
class DownloadTask;
class TaskStore;

// Every download the user can see, in display and start order. The queue
// decides which tasks run (list order is the only priority, at most
// maxConcurrent active at once), gives each running task its own
// DownloadEngine and lets it go once the task is finished, failed, paused or
// cancelled (an idle task holds no thread, connection or buffer), turns the user's pause/resume/retry/cancel/
// remove into engine calls and status changes, and relays the engines'
// reports as its own signals. It keeps its TaskStore current (every 5
// seconds the rows that changed, and at every completion) and restores the
// list from it at start-up; it is the one writer of task rows and writes
// nothing else.
//
// GUI thread only. The queue owns its tasks and engines; the store is not
// owned and must outlive the queue.
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    explicit DownloadQueue(TaskStore &store, QObject *parent = nullptr);
    ~DownloadQueue() override;

    // Takes ownership, marks the task Queued, appends it and runs the queue.
    // No duplicate check and no store write (the periodic save does it).
    void addTask(DownloadTask *task);
    void pauseTask(const QString &taskId);
    // Paused or Failed tasks only: refreshed from the catalogue, then queued.
    void resumeTask(const QString &taskId);
    // A task started in this run of the program: starts again from byte 0
    // at once, even above the concurrency limit. Otherwise (restored at
    // start-up and not started since): queued, and its start resumes from
    // the meta file when there is one.
    void retryTask(const QString &taskId);
    // Stops the download, deletes its temporary and meta files, and leaves
    // the task Failed with "Cancelled". Does not start a waiting task.
    void cancelTask(const QString &taskId);
    // Cancel, then drop the task and its stored row. A finished file stays.
    void removeTask(const QString &taskId);

    // A finished download being installed shows Installing; once the
    // installation ends it is Completed again, or Failed with the reason.
    // The task being installed need not be one of the queue's.
    void markInstalling(DownloadTask *task);
    void markInstalled(const QString &taskId);
    void markInstallFailed(const QString &taskId, const QString &error);

    // The errorMessage of a task the user cancelled (its status is Failed).
    static QString cancelledMessage();

    DownloadTask *findTask(const QString &taskId) const;
    QList<DownloadTask *> tasks() const;
    // Tasks that are Connecting, Downloading or Merging.
    int activeCount() const;

    // Where a task's file comes from now, by task id; nullopt for a task no
    // catalogue knows. Unset, tasks keep the addresses they have.
    using SourceLookup = std::function<std::optional<DownloadSource>(const QString &taskId)>;
    void setSourceLookup(SourceLookup lookup);

    // Start-up restore from the store. Does not run the queue: restored
    // Queued tasks wait for the next operation that does.
    void loadTasks();
    // For a store that became ready only after tasks were added: appends
    // the stored tasks, restored as loadTasks() does, except those whose id
    // or address the queue holds already (a stored row for such an address
    // is deleted: two tasks would write one file). Then writes every task,
    // so that the ones added meanwhile reach the file. Does not run the queue.
    void mergeStoredTasks();
    // Writes, in one transaction, every task whose row would differ from
    // what this queue last stored or restored; an unchanged queue costs no
    // write at all. The first save that writes anything writes every row in
    // list order; later ones update rows in place, so the stored order stays
    // the list order.
    void saveAll();
    // Refreshes every task from the source lookup; called on each
    // manifestLoaded.
    void applyManifest();

signals:
    void taskAdded(DownloadTask *task);
    // Emitted before the task object goes away.
    void taskRemoved(const QString &taskId);
    void taskUpdated(DownloadTask *task);
    void taskCompleted(DownloadTask *task);
    void taskFailed(DownloadTask *task, const QString &error);
    // Something the user should know while the task goes on (the file on the
    // server changed and is fetched again from the start).
    void taskNotice(DownloadTask *task, const QString &message);
    void queueChanged();

private slots:
    // An engine's reports name the task by id; the queue's signals carry its own.
    void onProgressUpdated(const DownloadTask &report);
    void onDownloadCompleted(const DownloadTask &report);
    void onDownloadFailed(const DownloadTask &report, const QString &error);
    void onDownloadPaused(const DownloadTask &report);
    void onStatusChanged(const DownloadTask &report);
    void onNotice(const DownloadTask &report, const QString &message);
    void onEngineIdle(const DownloadTask &report);
    void processQueue();

private:
    DownloadEngine *engineFor(DownloadTask *task);
    // Stops the engine from reporting to us and schedules its deletion.
    void discardEngine(const QString &taskId);
    void syncTaskWithManifest(DownloadTask *task);
    // One task's row, written at once.
    void saveTask(DownloadTask *task);
    static bool isActiveStatus(int status);

    QList<DownloadTask *> m_tasks;
    QHash<QString, DownloadEngine *> m_engines;
    // Tasks that had an engine in this run of the program.
    QSet<QString> m_startedHere;
    int m_maxConcurrent = 3;
    TaskStore &m_store;
    SourceLookup m_sources;
    // Task id -> the row content last written or read for it.
    QHash<QString, QByteArray> m_savedRows;
    bool m_rowOrderWritten = false;
};
