#pragma once

#include "download/requestbuilder.h"
#include "download/transfersettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DownloadTask;
class QThread;
class QTimer;
class TransferWorker;

// The multi-connection segmented HTTP downloader as the rest of the program
// sees it. One engine serves one DownloadTask at a time: it probes size and
// range support, fetches the ranges over many connections, writes them at
// their offsets, checkpoints, verifies and moves the file to its final name.
//
// The engine lives on the window's thread and never waits there: the
// transfer itself (requests and replies, reading, preallocation, the writer,
// checkpoints and their sync, hashing) is done by a TransferWorker on a
// thread of the engine's own, which works on a copy of the task. Commands go
// to the worker in the order they are called, each with a copy of the task;
// what the worker reports comes back in order as a copy of its task, whose
// transfer fields are copied into the caller's task on the window's thread
// (so the task's fields change only there) and is then signalled. Reports
// of a run the caller has since restarted or cancelled are dropped.
//
// A pause is reported at once (status Paused, downloadPaused) and done by
// the worker a moment later; the counts it saved arrive as a last
// progressUpdated. Other commands take effect a moment after they return.
// The destructor waits until the worker has stopped like a pause (meta file
// saved), so a program may exit after deleting its engines; after a cancel
// it does not wait, and the worker removes the files on its own thread.
// waitForCleanCheckpoints() waits for the durable checkpoints of every
// engine's pauses.
class DownloadEngine : public QObject
{
    Q_OBJECT

public:
    explicit DownloadEngine(QObject *parent = nullptr);
    ~DownloadEngine() override;

    void startDownload(DownloadTask *task);
    void pauseDownload(DownloadTask *task);
    void cancelDownload(DownloadTask *task);
    void restartDownload(DownloadTask *task);
    // True from a start until its run is reported paused, finished or
    // failed, or is cancelled.
    bool isRunning() const;
    // Every command sent to any engine so far has been carried out, and
    // every pause's durable checkpoint is on disk. For tools that exit right
    // after a pause, and tests; it blocks.
    static void waitForCleanCheckpoints();

    DownloadTask *currentTask() const { return m_task; }
    // The caller is done with task (its run ended or was paused) and may
    // delete it; the engine reports nothing more about it and stays ready
    // for the next task, with its connections. A running task is paused
    // first.
    void releaseTask(DownloadTask *task);

    // Start with the values from Config; tests and tools adjust them later.
    void setMaxRetries(int retries);
    int maxRetryCount() const { return m_maxRetries; }
    void setTimeoutSeconds(int seconds);
    int timeoutSecondsValue() const { return m_timeoutSeconds; }

    // Test hook: the writer sleeps this long before every write.
    void setWriteDelayForTesting(int ms);
    // Test hook: host look-ups of this engine go to this function instead of
    // the system resolver. It is called on the engine's transfer thread and
    // answers through the callback, or never.
    using HostLookup = RequestBuilder::HostLookup;
    void setHostLookupForTesting(HostLookup lookup);
    // Test hook: simulates a crash — the transfer forgets everything without
    // draining the writer or saving the meta file. Returns once it has.
    void abandonForTesting();

    // Scheme, host and path of an address: what log lines may show.
    static QString logSafeUrl(const QString &url);
    static QString userAgent();

signals:
    // Each report carries the caller's task as it stands once the worker's
    // fields are in; a receiver knows the task by its id and keeps a copy if
    // it needs one later.
    void progressUpdated(const DownloadTask &task);
    void downloadCompleted(const DownloadTask &task);
    void downloadFailed(const DownloadTask &task, QString error);
    void downloadPaused(const DownloadTask &task);
    void statusChanged(const DownloadTask &task);
    // Something the user should know while the download goes on, in the
    // words to show (for instance that the server's file changed and the
    // download starts over).
    void notice(const DownloadTask &task, QString message);
    // A paused run has ended on the transfer thread (its checkpoint saved):
    // the engine holds no connection, buffer or file of it until the next
    // command, and may be deleted without waiting on the disk.
    void idle(const DownloadTask &task);

private:
    enum class Report { Progress, Completed, Failed, Paused, Status, Notice };

    struct Core;

    // Runs f on the transfer thread, after every command sent before it.
    void post(std::function<void(Core &)> f);
    void postBlocking(std::function<void(Core &)> f);
    // Window's thread: a new run of the caller's task.
    void beginRun(DownloadTask *task);
    // Begins a run and has the worker carry it out with `command` on its copy.
    void sendRun(DownloadTask *task, void (TransferWorker::*command)(DownloadTask *));
    void deliver(Report kind, const DownloadTask &state, quint64 run, const QString &message);

    // The worker, its copy of the task and its relay. Every job posted to
    // the transfer thread holds a reference to this, never to the engine: a
    // cancelled run goes on finishing there after the engine is gone, and
    // the last job deletes the worker on its own thread.
    std::shared_ptr<Core> m_core;
    QThread *m_thread = nullptr;
    // Refreshes the task's views each second while it waits for a retry.
    QTimer *m_retryTick = nullptr;
    DownloadTask *m_task = nullptr;
    bool m_running = false;
    // The last command was a cancel: deleting the engine need not wait.
    bool m_cancelled = false;
    int m_maxRetries = ConfigDefaults::kRetryCount;
    int m_timeoutSeconds = ConfigDefaults::kTimeoutSeconds;
    // Counts starts, restarts and cancels; reports carry the count the
    // worker had reached, so those of a superseded run are recognised.
    quint64 m_run = 0;
    // The run a pause stopped, whose last reports still count (0 = none).
    quint64 m_pausedRun = 0;
};
