#include "download/downloadqueue.h"

#include "base/config.h"
#include "download/downloadengine.h"
#include "download/downloadtask.h"
#include "download/taskstore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace {
constexpr int kSaveIntervalMs = 5000;

// Everything the task's row holds, in one comparable value: the row is
// rewritten only when this changes.
QByteArray rowFingerprint(const DownloadTask *task)
{
    QJsonObject object = task->toJson();
    object.insert(QStringLiteral("status"), task->status);
    object.insert(QStringLiteral("errorMessage"), task->errorMessage);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

DownloadQueue::DownloadQueue(TaskStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // Read once: a changed setting applies from the next start of the program.
    m_maxConcurrent = Config::instance()->maxConcurrent();

    auto *saveTimer = new QTimer(this);
    saveTimer->setInterval(kSaveIntervalMs);
    connect(saveTimer, &QTimer::timeout, this, &DownloadQueue::saveAll);
    saveTimer->start();
}

DownloadQueue::~DownloadQueue()
{
    saveAll();

    // An engine being destroyed still looks at its task's chunks (it closes
    // their file handles and writes the meta file), so every engine goes
    // before any task. That includes engines already handed to deleteLater()
    // by a cancel: they are still our children. None may report back to a
    // queue that is half gone.
    const QList<DownloadEngine *> engines =
        findChildren<DownloadEngine *>(QString(), Qt::FindDirectChildrenOnly);
    for (DownloadEngine *engine : engines)
        disconnect(engine, nullptr, this, nullptr);
    m_engines.clear();
    qDeleteAll(engines);

    const QList<DownloadTask *> tasks = m_tasks;
    m_tasks.clear();
    qDeleteAll(tasks);
}

void DownloadQueue::addTask(DownloadTask *task)
{
    if (!task)
        return;
    task->status = DownloadTask::Queued;
    m_tasks.append(task);
    emit taskAdded(task);
    emit queueChanged();
    processQueue();
}

void DownloadQueue::pauseTask(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    DownloadEngine *engine = m_engines.value(task->id);
    if (engine && engine->isRunning()) {
        // The engine sets Paused and reports through onDownloadPaused.
        engine->pauseDownload(task);
    } else {
        task->status = DownloadTask::Paused;
        emit taskUpdated(task);
    }
    processQueue();
}

void DownloadQueue::resumeTask(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    if (task->status != DownloadTask::Paused && task->status != DownloadTask::Failed)
        return;
    syncTaskWithManifest(task);
    task->status = DownloadTask::Queued;
    emit taskUpdated(task);
    processQueue();
}

void DownloadQueue::retryTask(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    syncTaskWithManifest(task);
    if (m_engines.contains(task->id) || m_startedHere.contains(task->id)) {
        // A retry the user asked for starts at once, above the limit if need
        // be; the engine clears the error and drops the old temporary file.
        engineFor(task)->restartDownload(task);
        return;
    }
    task->status = DownloadTask::Queued;
    task->errorMessage.clear();
    emit taskUpdated(task);
    processQueue();
}

void DownloadQueue::cancelTask(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    DownloadEngine *engine = m_engines.value(task->id);
    // A task that ran here and went idle has let its engine go; one is made
    // to remove its files, under the target's lock like any cancel. A task
    // restored at start-up and never started keeps them, as it always has.
    if (!engine && m_startedHere.contains(task->id)
        && (QFile::exists(task->activeTempFilePath()) || QFile::exists(task->activeMetaFilePath())))
        engine = engineFor(task);
    if (engine) {
        engine->cancelDownload(task);
        discardEngine(task->id);
    }
    task->status = DownloadTask::Failed;
    task->errorMessage = cancelledMessage();
    // The bytes went with the temporary file; the row must not still show them.
    task->resetProgress();
    emit taskUpdated(task);
}

void DownloadQueue::removeTask(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    // taskId may be a reference into the task itself.
    const QString id = task->id;

    cancelTask(id);
    m_startedHere.remove(id);
    m_tasks.removeOne(task);
    m_store.removeDownload(id);
    m_savedRows.remove(id);
    emit taskRemoved(id);
    emit queueChanged();
    // Deferred, and posted after the cancelled engine's own deletion: the
    // engine's destructor still reads the task, and the caller may be a slot
    // that holds the pointer. The posted call owns the task, so it goes even
    // if the queue goes first and the call never runs.
    QMetaObject::invokeMethod(
        this, [retired = std::shared_ptr<DownloadTask>(task)] { Q_UNUSED(retired) }, Qt::QueuedConnection);
    processQueue();
}

QString DownloadQueue::cancelledMessage()
{
    return tr("Cancelled");
}

DownloadTask *DownloadQueue::findTask(const QString &taskId) const
{
    for (DownloadTask *task : m_tasks) {
        if (task->id == taskId)
            return task;
    }
    return nullptr;
}

QList<DownloadTask *> DownloadQueue::tasks() const
{
    return m_tasks;
}

int DownloadQueue::activeCount() const
{
    int count = 0;
    for (const DownloadTask *task : m_tasks) {
        if (isActiveStatus(task->status))
            ++count;
    }
    return count;
}

void DownloadQueue::setSourceLookup(SourceLookup lookup)
{
    m_sources = std::move(lookup);
}

void DownloadQueue::markInstalling(DownloadTask *task)
{
    if (!task)
        return;
    task->status = DownloadTask::Installing;
    emit taskUpdated(task);
}

void DownloadQueue::markInstalled(const QString &taskId)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    task->status = DownloadTask::Completed;
    emit taskUpdated(task);
}

void DownloadQueue::markInstallFailed(const QString &taskId, const QString &error)
{
    DownloadTask *task = findTask(taskId);
    if (!task)
        return;
    task->status = DownloadTask::Failed;
    task->errorMessage = error;
    emit taskUpdated(task);
}

// A task that failed after its file came down whole (its installation
// failed) has no meta file left; the file itself tells how far it got.
static void restoreFinishedSize(DownloadTask *task)
{
    if (!task->partUrls.isEmpty() || task->filePath.isEmpty() || QFile::exists(task->tempFilePath()))
        return;
    const QFileInfo file(task->filePath);
    if (!file.isFile() || (task->fileSize > 0 && file.size() != task->fileSize))
        return;
    task->fileSize = file.size();
    task->downloadedBytes = file.size();
}

// A stored task as it is when nothing runs yet: a transfer becomes Paused
// (the engine's meta file lets the user resume it), and its byte counts come
// back, since the stored form carries none: without them a finished row would
// read "0 B" and a paused one would look empty until it is resumed (which
// reads the meta file again anyway).
static void restoreStoredState(DownloadTask *task)
{
    if (task->status == DownloadTask::Connecting || task->status == DownloadTask::Downloading)
        task->status = DownloadTask::Paused;
    if (task->status == DownloadTask::Completed || task->status == DownloadTask::Installing)
        task->downloadedBytes = task->fileSize;
    else if (QFile::exists(task->activeMetaFilePath()))
        task->loadMeta(task->activeMetaFilePath());
    else if (task->status == DownloadTask::Failed)
        restoreFinishedSize(task);
}

void DownloadQueue::loadTasks()
{
    // Normally this runs once, before anything started. Should it run again,
    // an engine left behind would keep a pointer to a task deleted below.
    if (!m_engines.isEmpty()) {
        const QStringList ids = m_engines.keys();
        for (const QString &id : ids) {
            DownloadEngine *engine = m_engines.take(id);
            disconnect(engine, nullptr, this, nullptr);
            delete engine;
        }
    }
    const QList<DownloadTask *> old = m_tasks;
    m_tasks.clear();
    qDeleteAll(old);
    m_savedRows.clear();
    m_startedHere.clear();
    m_rowOrderWritten = false;

    const QList<DownloadTask *> stored = m_store.loadDownloads();
    QSet<QString> seenUrls;
    for (DownloadTask *task : stored) {
        // What the row holds now; whatever the restore changes below differs
        // from it and is written by the next save.
        const QByteArray storedRow = rowFingerprint(task);
        if (task->status == DownloadTask::Merging)
            task->status = DownloadTask::Failed;

        if (seenUrls.contains(task->url)) {
            m_store.removeDownload(task->id);
            delete task;
            continue;
        }
        seenUrls.insert(task->url);

        restoreStoredState(task);
        m_tasks.append(task);
        m_savedRows.insert(task->id, storedRow);
        emit taskAdded(task);
    }
    emit queueChanged();
}

void DownloadQueue::mergeStoredTasks()
{
    QSet<QString> ids;
    QSet<QString> urls;
    for (const DownloadTask *task : qAsConst(m_tasks)) {
        ids.insert(task->id);
        urls.insert(task->url);
    }
    QList<DownloadTask *> added;
    const QList<DownloadTask *> stored = m_store.loadDownloads();
    for (DownloadTask *task : stored) {
        if (ids.contains(task->id)) {
            delete task;
            continue;
        }
        if (urls.contains(task->url)) {
            m_store.removeDownload(task->id);
            delete task;
            continue;
        }
        ids.insert(task->id);
        urls.insert(task->url);

        if (task->status == DownloadTask::Merging)
            task->status = DownloadTask::Failed;
        restoreStoredState(task);
        m_tasks.append(task);
        added.append(task);
    }
    saveAll();
    for (DownloadTask *task : qAsConst(added))
        emit taskAdded(task);
    if (!added.isEmpty())
        emit queueChanged();
}

void DownloadQueue::saveAll()
{
    QList<DownloadTask *> changed;
    QList<QByteArray> rows;
    for (DownloadTask *task : std::as_const(m_tasks)) {
        QByteArray row = rowFingerprint(task);
        if (m_savedRows.value(task->id) == row)
            continue;
        changed.append(task);
        rows.append(std::move(row));
    }
    if (changed.isEmpty())
        return;
    // The table's row order is the list order the next start restores. The
    // first save of a run writes every row in list order, whatever order an
    // earlier program left; after that rows are updated where they stand and
    // new tasks only ever join at the end, so the order holds.
    const bool saved = m_rowOrderWritten
        ? m_store.saveDownloadsInPlace(changed)
        : m_store.saveDownloads(m_tasks);
    if (!saved)
        return; // unknown which rows made it; the next save tries them all again
    if (!m_rowOrderWritten) {
        m_rowOrderWritten = true;
        changed = m_tasks;
        rows.clear();
        for (DownloadTask *task : std::as_const(m_tasks))
            rows.append(rowFingerprint(task));
    }
    for (int i = 0; i < changed.size(); ++i)
        m_savedRows.insert(changed.at(i)->id, rows.at(i));
}

void DownloadQueue::saveTask(DownloadTask *task)
{
    const QByteArray row = rowFingerprint(task);
    if (m_store.saveDownloadsInPlace({task}))
        m_savedRows.insert(task->id, row);
    else
        m_savedRows.remove(task->id);
}

void DownloadQueue::applyManifest()
{
    if (!m_sources)
        return;
    // By index: a slot reacting to a refresh may change the list.
    for (int i = 0; i < m_tasks.size(); ++i)
        syncTaskWithManifest(m_tasks.at(i));
}

void DownloadQueue::onProgressUpdated(const DownloadTask &report)
{
    if (DownloadTask *task = findTask(report.id))
        emit taskUpdated(task);
}

void DownloadQueue::onDownloadCompleted(const DownloadTask &report)
{
    DownloadTask *task = findTask(report.id);
    if (!task)
        return;
    discardEngine(task->id);
    task->status = DownloadTask::Completed;
    task->speed = 0;
    emit taskCompleted(task);
    emit taskUpdated(task);
    emit queueChanged();
    saveTask(task);
    processQueue();
}

void DownloadQueue::onDownloadFailed(const DownloadTask &report, const QString &error)
{
    DownloadTask *task = findTask(report.id);
    if (!task)
        return;
    discardEngine(task->id);
    task->status = DownloadTask::Failed;
    task->errorMessage = error;
    emit taskFailed(task, error);
    emit taskUpdated(task);
    emit queueChanged();
    processQueue();
}

void DownloadQueue::onDownloadPaused(const DownloadTask &report)
{
    DownloadTask *task = findTask(report.id);
    if (!task)
        return;
    emit taskUpdated(task);
    emit queueChanged();
    processQueue();
}

void DownloadQueue::onStatusChanged(const DownloadTask &report)
{
    if (DownloadTask *task = findTask(report.id))
        emit taskUpdated(task);
}

void DownloadQueue::onNotice(const DownloadTask &report, const QString &message)
{
    if (DownloadTask *task = findTask(report.id))
        emit taskNotice(task, message);
}

void DownloadQueue::onEngineIdle(const DownloadTask &report)
{
    // A resume may have started the same engine again before its pause ended.
    const DownloadEngine *engine = m_engines.value(report.id);
    if (engine && !engine->isRunning())
        discardEngine(report.id);
}

void DownloadQueue::processQueue()
{
    if (activeCount() >= m_maxConcurrent)
        return;
    // By index, re-reading the size: a start that fails at once reports
    // through onDownloadFailed, which runs the queue (and any receiver of
    // taskFailed) before startDownload returns.
    for (int i = 0; i < m_tasks.size(); ++i) {
        DownloadTask *task = m_tasks.at(i);
        if (task->status != DownloadTask::Queued)
            continue;
        engineFor(task)->startDownload(task);
        if (activeCount() >= m_maxConcurrent)
            break;
    }
}

DownloadEngine *DownloadQueue::engineFor(DownloadTask *task)
{
    if (DownloadEngine *engine = m_engines.value(task->id))
        return engine;

    auto *engine = new DownloadEngine(this);
    m_engines.insert(task->id, engine);
    m_startedHere.insert(task->id);
    connect(engine, &DownloadEngine::progressUpdated, this, &DownloadQueue::onProgressUpdated);
    connect(engine, &DownloadEngine::downloadCompleted, this, &DownloadQueue::onDownloadCompleted);
    connect(engine, &DownloadEngine::downloadFailed, this, &DownloadQueue::onDownloadFailed);
    connect(engine, &DownloadEngine::downloadPaused, this, &DownloadQueue::onDownloadPaused);
    connect(engine, &DownloadEngine::statusChanged, this, &DownloadQueue::onStatusChanged);
    connect(engine, &DownloadEngine::notice, this, &DownloadQueue::onNotice);
    connect(engine, &DownloadEngine::idle, this, &DownloadQueue::onEngineIdle);
    return engine;
}

void DownloadQueue::discardEngine(const QString &taskId)
{
    DownloadEngine *engine = m_engines.take(taskId);
    if (!engine)
        return;
    // A late result of the cancelled attempt (a verification finishing on
    // the pool, say) must not reach a task that may be gone by then.
    disconnect(engine, nullptr, this, nullptr);
    engine->deleteLater();
}

void DownloadQueue::syncTaskWithManifest(DownloadTask *task)
{
    if (!m_sources || !task)
        return;
    const std::optional<DownloadSource> found = m_sources(task->id);
    if (!found)
        return;
    const DownloadSource &source = *found;

    const bool urlChanged = !source.url.isEmpty() && source.url != task->url;
    if (!source.partUrls.isEmpty()) {
        const bool partsChanged = source.partUrls != task->partUrls;
        if (!urlChanged && !partsChanged)
            return;
    } else if (!urlChanged) {
        return;
    }

    // A running engine has handles open on the temporary file and walks the
    // chunk list every few milliseconds; resetting under it would corrupt
    // the download. It finishes (or fails) on the address it has, and the
    // next resume, retry or refresh picks up the new entry.
    const DownloadEngine *engine = m_engines.value(task->id);
    if (isActiveStatus(task->status) || (engine && engine->isRunning()))
        return;

    if (task->status != DownloadTask::Completed) {
        // The bytes on disk belong to the old address.
        QFile::remove(task->tempFilePath());
        QFile::remove(task->metaFilePath());
        for (int i = 0; i < task->partUrls.size(); ++i) {
            QFile::remove(task->partTempFilePath(i));
            QFile::remove(task->partMetaFilePath(i));
        }
    }

    if (!source.url.isEmpty())
        task->url = source.url;
    if (!source.partUrls.isEmpty()) {
        task->partUrls = source.partUrls;
        task->partHashes = source.partHashes;
        if (source.partUrls.size() > 1 && source.fileSize > 0)
            task->totalSize = source.fileSize;
    }

    if (task->status != DownloadTask::Completed) {
        task->currentPart = 0;
        task->completedPartFiles.clear();
        task->chunks.clear();
        task->resetProgress();
        task->supportsRange = false;
        if (source.fileSize > 0)
            task->fileSize = source.fileSize;
        task->fileHash = source.fileHash;
        task->errorMessage.clear();
    }

    saveTask(task);
}

bool DownloadQueue::isActiveStatus(int status)
{
    return status == DownloadTask::Connecting || status == DownloadTask::Downloading
        || status == DownloadTask::Merging;
}
