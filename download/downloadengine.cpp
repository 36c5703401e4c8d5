#include "download/downloadengine.h"

#include "download/bandwidthlimiter.h"
#include "download/downloadtask.h"
#include "download/requestbuilder.h"
#include "download/transferworker.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// How much of the worker's copy a report hands back to the caller's task.
enum class Handback {
    // Everything a transfer changes; the rest of the task is the caller's.
    Transfer,
    // Only where the bytes stand: a run the caller paused was told Paused at
    // once, and its status and retry state stay as the pause left them.
    Counts,
};

// Window's thread: the one place the worker's fields reach the caller's task.
void handBack(DownloadTask &task, const DownloadTask &state, Handback scope)
{
    task.downloadedBytes = state.downloadedBytes;
    task.chunks = state.chunks;
    task.fileSize = state.fileSize;
    task.currentPart = state.currentPart;
    task.completedPartFiles = state.completedPartFiles;
    if (scope == Handback::Counts)
        return;
    task.connectionCount = state.connectionCount;
    task.supportsRange = state.supportsRange;
    task.status = state.status;
    task.errorMessage = state.errorMessage;
    task.completedAt = state.completedAt;
    task.speed = state.speed;
    task.etag = state.etag;
    task.lastModified = state.lastModified;
    task.retry = state.retry;
}

} // namespace

struct DownloadEngine::Core
{
    TransferWorker *worker = nullptr;
    // The worker's copy of the caller's task; touched on the transfer thread.
    DownloadTask shadow;
    // The engine's run count as the worker last took it up.
    std::atomic<quint64> workerRun{0};
    // Where the worker's reports go; cleared under the lock as the engine
    // is deleted.
    QMutex lock;
    DownloadEngine *engine = nullptr;

    // Transfer thread: the worker's copy takes the caller's fields.
    void takeUp(const DownloadTask &input)
    {
        // While the worker runs on its copy, that copy's ranges are the run's
        // own state (its connections and writer refer to them by index, and
        // their counts run ahead of the last report); the worker ends that
        // run itself, so they are not replaced from under it.
        if (worker->isRunning() && worker->currentTask() == &shadow && shadow.id == input.id) {
            const QList<ChunkInfo> live = shadow.chunks;
            shadow = input;
            shadow.chunks = live;
        } else {
            shadow = input;
        }
    }

    // Transfer thread, inside the worker's emit: the copy is taken before the
    // worker goes on changing its task. The lock keeps the engine from being
    // deleted between the check and the post; an event posted to it before
    // its deletion is dropped with it.
    void relay(Report kind, const DownloadTask &t, const QString &message)
    {
        const DownloadTask state = t;
        const quint64 run = workerRun.load();
        QMutexLocker locker(&lock);
        if (DownloadEngine *target = engine) {
            QMetaObject::invokeMethod(
                target, [target, kind, state, run, message] { target->deliver(kind, state, run, message); },
                Qt::QueuedConnection);
        }
    }

    // The worker's reports go to relay(); the connections hold the core, so
    // they stay valid for as long as the worker can emit.
    static void connectWorker(const std::shared_ptr<Core> &core)
    {
        TransferWorker *w = core->worker;
        const auto forward = [core](Report kind) {
            return [core, kind](DownloadTask *t) { core->relay(kind, *t, QString()); };
        };
        const auto withMessage = [core](Report kind) {
            return [core, kind](DownloadTask *t, const QString &message) { core->relay(kind, *t, message); };
        };
        QObject::connect(w, &TransferWorker::progressUpdated, w, forward(Report::Progress), Qt::DirectConnection);
        QObject::connect(w, &TransferWorker::downloadCompleted, w, forward(Report::Completed), Qt::DirectConnection);
        QObject::connect(w, &TransferWorker::downloadPaused, w, forward(Report::Paused), Qt::DirectConnection);
        QObject::connect(w, &TransferWorker::statusChanged, w, forward(Report::Status), Qt::DirectConnection);
        QObject::connect(w, &TransferWorker::downloadFailed, w, withMessage(Report::Failed), Qt::DirectConnection);
        QObject::connect(w, &TransferWorker::notice, w, withMessage(Report::Notice), Qt::DirectConnection);
    }
};

namespace {

// Every engine alive, for waitForCleanCheckpoints. Window's thread.
QSet<DownloadEngine *> &liveEngines()
{
    static QSet<DownloadEngine *> engines;
    return engines;
}

} // namespace

DownloadEngine::DownloadEngine(QObject *parent)
    : QObject(parent)
    , m_core(std::make_shared<Core>())
{
    qRegisterMetaType<DownloadTask>();
    const TransferSettings settings = TransferSettings::fromConfig();
    m_maxRetries = settings.retryCount;
    m_timeoutSeconds = settings.timeoutSeconds;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("transfer"));
    m_core->worker = new TransferWorker(settings);
    m_core->worker->moveToThread(m_thread);
    Core::connectWorker(m_core);
    m_retryTick = new QTimer(this);
    m_retryTick->setInterval(1000);
    connect(m_retryTick, &QTimer::timeout, this, [this] {
        if (m_task && m_running && m_task->retry.waiting())
            emit progressUpdated(*m_task);
        else
            m_retryTick->stop();
    });
    m_core->engine = this;
    m_thread->start();
    liveEngines().insert(this);
}

DownloadEngine::~DownloadEngine()
{
    liveEngines().remove(this);
    {
        // From here on the worker's reports go nowhere.
        QMutexLocker locker(&m_core->lock);
        m_core->engine = nullptr;
    }
    QThread *thread = m_thread;
    // The last job on the transfer thread: every command posted before it
    // has run, so nothing refers to the worker afterwards.
    const auto finish = [thread](Core &core) {
        delete core.worker;
        core.worker = nullptr;
        thread->quit();
    };
    if (m_cancelled) {
        // A cancelled run has nothing left worth waiting for: the worker
        // removes its files and goes on its own thread, and the thread
        // deletes itself once the window's loop sees it finished.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        post(finish);
        return;
    }
    // Anything else stops like a pause as the worker is deleted, and its
    // meta file must be on disk before a program that deletes its engines
    // at exit goes on.
    postBlocking(finish);
    thread->wait();
    delete thread;
}

void DownloadEngine::deliver(Report kind, const DownloadTask &state, quint64 run, const QString &message)
{
    if (!m_task)
        return;
    if (run != m_run) {
        // A run paused by the caller: it was told Paused at once, and what the
        // worker says as it stops only brings the counts up to date; a run
        // that finished before the pause reached it is done, though.
        if (run != m_pausedRun || m_task->status != DownloadTask::Paused)
            return;
        if (kind == Report::Paused) {
            handBack(*m_task, state, Handback::Counts);
            emit progressUpdated(*m_task);
            emit idle(*m_task);
            return;
        }
        if (kind == Report::Failed) {
            // It had failed before the pause reached it: the pause stands,
            // and the run is over all the same.
            emit idle(*m_task);
            return;
        }
        if (kind != Report::Completed)
            return;
        m_pausedRun = 0;
    }
    handBack(*m_task, state, Handback::Transfer);
    if (kind == Report::Completed || kind == Report::Failed || kind == Report::Paused)
        m_task->retry = RetryState();
    // The worker is quiet while it waits; the countdown of the next try is
    // kept current from here.
    if (m_task->retry.waiting() && m_running)
        m_retryTick->start();
    else
        m_retryTick->stop();
    switch (kind) {
    case Report::Progress:
        emit progressUpdated(*m_task);
        break;
    case Report::Status:
        emit statusChanged(*m_task);
        break;
    case Report::Notice:
        emit notice(*m_task, message);
        break;
    case Report::Completed:
        m_running = false;
        emit downloadCompleted(*m_task);
        break;
    case Report::Failed:
        m_running = false;
        emit downloadFailed(*m_task, message);
        break;
    case Report::Paused:
        m_running = false;
        emit downloadPaused(*m_task);
        break;
    }
}

void DownloadEngine::post(std::function<void(Core &)> f)
{
    const std::shared_ptr<Core> core = m_core;
    QMetaObject::invokeMethod(core->worker, [core, f = std::move(f)] { f(*core); }, Qt::QueuedConnection);
}

void DownloadEngine::postBlocking(std::function<void(Core &)> f)
{
    const std::shared_ptr<Core> core = m_core;
    QMetaObject::invokeMethod(core->worker, [core, f = std::move(f)] { f(*core); }, Qt::BlockingQueuedConnection);
}

void DownloadEngine::releaseTask(DownloadTask *task)
{
    if (!task || task != m_task)
        return;
    if (m_running)
        pauseDownload(task);
    // Reports still on their way find no task and are dropped.
    m_task = nullptr;
    m_running = false;
}

void DownloadEngine::beginRun(DownloadTask *task)
{
    m_task = task;
    m_running = true;
    m_cancelled = false;
    ++m_run;
    m_pausedRun = 0;
    // As a start always did at once: the counter starts afresh and the task
    // shows that it is on its way, so a queue counting its active downloads
    // sees this one before the worker has taken it up.
    task->downloadedBytes = 0;
    task->status = DownloadTask::Connecting;
    task->retry = RetryState();
}

void DownloadEngine::sendRun(DownloadTask *task, void (TransferWorker::*command)(DownloadTask *))
{
    beginRun(task);
    const DownloadTask input = *task;
    const TransferSettings settings = TransferSettings::fromConfig();
    const quint64 run = m_run;
    post([input, settings, run, command](Core &core) {
        core.workerRun = run;
        core.takeUp(input);
        core.worker->setSettings(settings);
        (core.worker->*command)(&core.shadow);
    });
    emit statusChanged(*task);
}

void DownloadEngine::startDownload(DownloadTask *task)
{
    if (!task || task->url.isEmpty())
        return;
    sendRun(task, &TransferWorker::startDownload);
}

void DownloadEngine::restartDownload(DownloadTask *task)
{
    if (!task)
        return;
    task->errorMessage.clear();
    task->resetProgress();
    if (task->url.isEmpty())
        return;
    // A restart takes the retry count afresh from the settings, as the
    // worker does.
    m_maxRetries = TransferSettings::fromConfig().retryCount;
    sendRun(task, &TransferWorker::restartDownload);
}

void DownloadEngine::pauseDownload(DownloadTask *task)
{
    if (!task || task != m_task || !m_running)
        return;
    // The caller sees the pause at once; the worker stops, drains its writes
    // and saves the checkpoint on its own thread.
    m_running = false;
    m_pausedRun = m_run;
    ++m_run;
    post([](Core &core) { core.worker->pauseDownload(&core.shadow); });
    task->status = DownloadTask::Paused;
    task->speed = 0;
    task->retry = RetryState();
    emit downloadPaused(*task);
}

void DownloadEngine::cancelDownload(DownloadTask *task)
{
    if (!task || (task != m_task && m_running))
        return;
    // An engine that has not run this task yet (the queue lets engines go
    // between runs) still removes the task's files.
    m_task = task;
    ++m_run;
    m_pausedRun = 0;
    m_running = false;
    m_cancelled = true;
    task->retry = RetryState();
    const quint64 run = m_run;
    const DownloadTask input = *task;
    post([run, input](Core &core) {
        core.workerRun = run;
        core.takeUp(input);
        core.worker->cancelDownload(&core.shadow);
    });
}

bool DownloadEngine::isRunning() const
{
    return m_running;
}

void DownloadEngine::waitForCleanCheckpoints()
{
    // A pause reaches its worker a moment after it was asked for; once every
    // worker has caught up, the pauses' sync jobs are all queued.
    const QSet<DownloadEngine *> engines = liveEngines();
    for (DownloadEngine *engine : engines)
        engine->postBlocking([](Core &) {});
    TransferWorker::waitForCleanCheckpoints();
}

void DownloadEngine::setMaxRetries(int retries)
{
    m_maxRetries = retries;
    post([retries](Core &core) { core.worker->setMaxRetries(retries); });
}

void DownloadEngine::setTimeoutSeconds(int seconds)
{
    m_timeoutSeconds = seconds;
    post([seconds](Core &core) { core.worker->setTimeoutSeconds(seconds); });
}

void DownloadEngine::setWriteDelayForTesting(int ms)
{
    post([ms](Core &core) { core.worker->setWriteDelayForTesting(ms); });
}

void DownloadEngine::setHostLookupForTesting(HostLookup lookup)
{
    post([lookup](Core &core) { core.worker->setHostLookupForTesting(lookup); });
}

void DownloadEngine::abandonForTesting()
{
    ++m_run;
    m_running = false;
    postBlocking([](Core &core) { core.worker->abandonForTesting(); });
}

QString DownloadEngine::logSafeUrl(const QString &url)
{
    return RequestBuilder::logSafeUrl(url);
}

QString DownloadEngine::userAgent()
{
    return RequestBuilder::userAgent();
}
