#pragma once

#include "download/requestbuilder.h"
#include "download/transfersettings.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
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
// to the worker in the order they are called; what the worker reports comes
// back in order, is copied into the caller's task on the window's thread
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
    void progressUpdated(DownloadTask *task);
    void downloadCompleted(DownloadTask *task);
    void downloadFailed(DownloadTask *task, QString error);
    void downloadPaused(DownloadTask *task);
    void statusChanged(DownloadTask *task);
    // Something the user should know while the download goes on, in the
    // words to show (for instance that the server's file changed and the
    // download starts over).
    void notice(DownloadTask *task, QString message);

private:
    enum class Report { Progress, Completed, Failed, Paused, Status, Notice };
    struct Snapshot;

    // Runs f on the transfer thread, after every command sent before it.
    void post(std::function<void()> f);
    void postBlocking(std::function<void()> f);
    // Window's thread: a new run of the caller's task.
    void beginRun(DownloadTask *task);
    // Begins a run and has the worker carry it out with `command` on its copy.
    void sendRun(DownloadTask *task, void (TransferWorker::*command)(DownloadTask *));
    void connectWorker();
    // Transfer thread: the worker's copy takes the caller's fields.
    void takeUp(const Snapshot &input);
    // Transfer thread: a report of the worker on its way to deliver().
    void relay(Report kind, const DownloadTask &task, const QString &message);
    void deliver(Report kind, const Snapshot &state, quint64 run, const QString &message);

    // Where the worker's reports go; cleared under the lock as the engine
    // is deleted, since a worker still finishing a cancel may outlive it.
    struct Relay
    {
        QMutex lock;
        DownloadEngine *engine = nullptr;
    };
    std::shared_ptr<Relay> m_relay = std::make_shared<Relay>();
    QThread *m_thread = nullptr;
    // Refreshes the task's views each second while it waits for a retry.
    QTimer *m_retryTick = nullptr;
    TransferWorker *m_worker = nullptr;
    // The worker's copy of the caller's task; touched on the transfer thread.
    DownloadTask *m_shadow = nullptr;
    DownloadTask *m_task = nullptr;
    bool m_running = false;
    // The last command was a cancel: deleting the engine need not wait.
    bool m_cancelled = false;
    int m_maxRetries = 3;
    int m_timeoutSeconds = 30;
    // Counts starts, restarts and cancels; reports carry the count the
    // worker had reached, so those of a superseded run are recognised.
    quint64 m_run = 0;
    // The run a pause stopped, whose last reports still count (0 = none).
    quint64 m_pausedRun = 0;
    // The worker's view of m_run, written on the transfer thread.
    std::atomic<quint64> m_workerRun{0};
};
