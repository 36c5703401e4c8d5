#include "download/transferworker.h"

#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/checkpointtoken.h"
#include "download/downloadtask.h"
#include "platform/filelock.h"
#include "platform/linksafefile.h"
#include "platform/preallocate.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QFile>
#include <QUrl>

namespace {
constexpr qint64 EarlyCheckpointAbove = 1048576;

// Locks that a paused run left to its clean checkpoint, still being written
// on the pause pool, by lock path: the next run of the same task takes the
// lock over even on another engine (the queue lets a paused task's engine
// go), and makes that checkpoint stale first, as a start on the same engine
// does. Any transfer thread.
struct HandedLock
{
    std::weak_ptr<FileLock> lock;
    std::weak_ptr<CheckpointToken> token;
    QString taskId;
};

QMutex &handedLocksMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, HandedLock> &handedLocks()
{
    static QHash<QString, HandedLock> locks;
    return locks;
}

std::shared_ptr<FileLock> takeHandedLock(const QString &lockPath, const QString &taskId)
{
    QMutexLocker locker(&handedLocksMutex());
    const HandedLock handed = handedLocks().take(lockPath);
    std::shared_ptr<FileLock> lock = handed.lock.lock();
    if (!lock || handed.taskId != taskId || !lock->isLocked())
        return nullptr;
    if (const std::shared_ptr<CheckpointToken> token = handed.token.lock())
        token->bump();
    return lock;
}

void handOverLock(const std::shared_ptr<FileLock> &lock, const std::shared_ptr<CheckpointToken> &token,
                  const QString &taskId)
{
    QMutexLocker locker(&handedLocksMutex());
    QHash<QString, HandedLock> &locks = handedLocks();
    // Entries whose checkpoint has finished have nothing left to hand over.
    for (auto it = locks.begin(); it != locks.end();)
        it = it->lock.expired() ? locks.erase(it) : std::next(it);
    locks.insert(lock->path(), {lock, token, taskId});
}

} // namespace

bool TransferWorker::holdTargetLock(const DownloadTask *t)
{
    const QString lockPath = t->lockFilePath();
    if (targetLock && targetLock->path() != lockPath)
        unlockTarget();
    if (!targetLock) {
        const std::shared_ptr<FileLock> held = lastLock.lock();
        if (held && held->path() == lockPath && held->isLocked())
            targetLock = held;
    }
    if (!targetLock)
        targetLock = takeHandedLock(lockPath, t->id);
    if (!targetLock)
        targetLock = std::make_shared<FileLock>(lockPath);
    // The folder may not exist before the first download into it; the lock
    // file has to live there.
    ensureDirectory(t->savePath);
    QString lockError;
    if (!targetLock->tryLock(&lockError)) {
        if (targetLock->heldElsewhere())
            return false;
        // A file system without locks (some network mounts) still downloads;
        // it only loses the guard against a second run.
        qWarning() << "Could not lock" << t->fileName << "-" << lockError;
    }
    // Holding the lock, the names beside the target are ours: a link planted
    // there goes before anything reads or writes through it.
    LinkSafeFile::removeLink(t->activeTempFilePath());
    LinkSafeFile::removeLink(t->activeMetaFilePath());
    return true;
}

bool TransferWorker::lockTarget()
{
    if (holdTargetLock(task))
        return true;
    qWarning() << "Refusing a second download of" << task->fileName << "- another one holds its lock";
    failDownload(tr("This file is already being downloaded"));
    return false;
}

void TransferWorker::unlockTarget()
{
    // The last reference lets go of the lock (FileLock unlocks when deleted);
    // until then, a pause checkpoint still holding it hands it to the next
    // run of the task.
    if (targetLock && task && targetLock.use_count() > 1)
        handOverLock(targetLock, diskWriter.checkpointToken(), task->id);
    lastLock = targetLock;
    targetLock.reset();
}

bool TransferWorker::openChunkHandle(ChunkInfo &chunk, QIODevice::OpenMode mode, QString *error)
{
    return diskWriter.openRange(chunk.index, tempFilePath, mode, error);
}

void TransferWorker::prepareTargetFile()
{
    if (!task)
        return;

    if (!ensureDirectory(task->savePath)) {
        running = false;
        emit downloadFailed(task, tr("Cannot create the download folder"));
        cleanup();
        return;
    }

    // A part is written under its own temporary name from the start, the
    // same name its resume looks for, so a paused part continues.
    tempFilePath = task->activeTempFilePath();

    if (task->supportsRange && task->fileSize > 0) {
        // The space a stale temporary file of ours holds is freed by the
        // preallocation that replaces it.
        const qint64 avail = availableDiskSpaceReclaiming(task->savePath, {tempFilePath});
        // Unknown free space is no reason to refuse: a full disk still
        // stops the download at its first failed write.
        if (avail < 0)
            qInfo() << "Free space of" << task->savePath << "is unknown; the space check is skipped";
        if (avail >= 0 && avail < task->fileSize) {
            const QString message = tr("Not enough disk space: %1 needed, %2 free")
                                        .arg(formatSize(task->fileSize), formatSize(avail));
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
        if (!preAllocateFile(tempFilePath, task->fileSize)) {
            const QString message =
                tr("Cannot reserve disk space for the file (%1)\nPath: %2\nCheck that the path is valid and that the disk has enough free space")
                    .arg(formatSize(task->fileSize), tempFilePath);
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
        for (ChunkInfo &c : task->chunks) {
            QString error;
            if (!openChunkHandle(c, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, &error)) {
                const QString message = tr("Cannot open a file handle: %1\nError: %2").arg(tempFilePath, error);
                running = false;
                emit downloadFailed(task, message);
                cleanup();
                return;
            }
        }
    } else {
        if (task->chunks.isEmpty()) {
            running = false;
            emit downloadFailed(task, tr("Cannot get the file size"));
            cleanup();
            return;
        }
        ChunkInfo &first = task->chunks.first();
        QString error;
        if (!openChunkHandle(first, QIODevice::WriteOnly | QIODevice::Unbuffered, &error)) {
            const QString message = tr("Cannot open the temporary file: %1\nError: %2").arg(tempFilePath, error);
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
    }

    diskWriter.clearFailure();
    diskWriter.resetWrittenOffsets(task->chunks);
    beginTransfer();
    // A checkpoint as soon as the ranges exist: a run stopped before its
    // first meta tick still leaves a resumable download. A small file is
    // not worth its disk syncs: fetched again whole, it costs less.
    if (task->fileSize > EarlyCheckpointAbove)
        enqueueCheckpoint();

    const QUrl hostUrl(RequestBuilder::fetchUrl(task->currentUrl()));
    requests.precacheDns(hostUrl.host(QUrl::FullyDecoded), timeoutSeconds);
    if (!requests.dnsPending())
        startPendingChunks();
}

void TransferWorker::startPendingChunks()
{
    if (!task)
        return;
    for (int i = 0; i < task->chunks.size(); ++i) {
        if (!running || paused || cancelled)
            return;
        ChunkInfo &c = task->chunks[i];
        if (!c.completed && !connectionFor(c.index))
            startChunk(c);
    }
}
