#include "download/transferworker.h"

#include "base/textutils.h"
#include "download/chunktable.h"
#include "download/downloadtask.h"
#include "platform/atomicfilewriter.h"
#include "platform/filelock.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>

void TransferWorker::onProgressTimer()
{
    if (!task)
        return;
    task->speed = speedMeter.currentSpeed();
    advanceHashing();
    // New bytes: the connection is back, whatever try brought it.
    if (task->retry.waiting() && task->downloadedBytes > task->retry.bytesAtFailure)
        task->retry = RetryState();
    // The speed setting may have changed; reply buffers follow it.
    rebalanceReadBuffers();
    sampleChunkRates(QDateTime::currentMSecsSinceEpoch());
    const int active = liveRangeCount();
    // A range stuck on a slow connection is moved as soon as its speed is
    // known, not only when some other chunk finishes: a handover swaps one
    // connection for another, so it needs no free slot.
    if (active > 0)
        tryHandover();
    qDebug() << "Speed:" << formatSize(task->speed) << "/s" << "Active chunks:" << active << "/"
             << task->chunks.size() << "Downloaded:" << formatSize(task->downloadedBytes) << "/"
             << formatSize(task->fileSize);
    emit progressUpdated(task);
}

void TransferWorker::onMetaTimer()
{
    if (!task || !diskWriter.checkpointDue())
        return;
    // The writer syncs the file and writes the meta file in queue order; this
    // thread only takes the snapshot.
    enqueueCheckpoint();
}

namespace {
// One thread: clean checkpoints are rare and each is a disk sync; its
// destructor at exit waits for a sync still running.
QThreadPool &cleanCheckpointPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}
} // namespace

void TransferWorker::waitForCleanCheckpoints()
{
    cleanCheckpointPool().waitForDone();
}

void TransferWorker::dropPendingCleanCheckpoint()
{
    diskWriter.dropCheckpoints();
}

bool TransferWorker::saveCleanCheckpoint()
{
    if (!task)
        return false;
    // Only after a drain: every counted byte has been handed to the file.
    // The clean checkpoint is written once the data is on stable storage, so
    // a power cut can never leave it claiming bytes the disk cache lost. Sync
    // and write run on the pause pool, not the worker's thread: with gigabytes of dirty pages behind
    // a fast download the sync can take seconds.
    dropPendingCleanCheckpoint();
    const QString tempPath = tempFilePath.isEmpty() ? task->activeTempFilePath() : tempFilePath;
    const QString metaPath = task->activeMetaFilePath();
    const QList<ChunkInfo> onDisk = diskWriter.claimOnDisk(task->chunks);
    // A resume may come before the sync is done: until then it finds this
    // one, unsynced and so without the clean mark, which keeps the
    // roll-back margin. Writing it costs no disk wait.
    QString error;
    if (!AtomicFileWriter::write(metaPath, QJsonDocument(task->metaJson(onDisk)).toJson(QJsonDocument::Compact), &error,
                                 false))
        qWarning() << "Pause checkpoint not saved; the previous one stands -" << error;
    const QByteArray cleanMeta = QJsonDocument(task->metaJson(onDisk, true)).toJson(QJsonDocument::Compact);
    const std::shared_ptr<CheckpointToken> token = diskWriter.checkpointToken();
    const qint64 expected = token->value();
    // Until this checkpoint is written no other download may take the target.
    const std::shared_ptr<FileLock> lock = targetLock;
    cleanCheckpointPool().start([tempPath, metaPath, cleanMeta, token, expected, lock]() {
        // Never create the temporary file: a download cancelled or reset in
        // the meantime has deleted it, and it must stay deleted.
        QFile file;
        if (!LinkSafeFile::open(file, tempPath, QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return;
        const bool synced = syncFileToDisk(file);
        file.close();
        if (!synced) {
            qWarning() << "Could not flush the temporary file to disk; the last checkpoint stands";
            return;
        }
        // A start or cancel may come while this writes: the check and the
        // rename are one step against it.
        const auto gate = [token, expected](const std::function<bool()> &rename) {
            return token->commitIf(expected, rename);
        };
        QString error;
        if (token->value() == expected && !AtomicFileWriter::write(metaPath, cleanMeta, &error, true, gate)
            && token->value() == expected)
            qWarning() << "Pause checkpoint not saved; the previous one stands -" << error;
    });
    return true;
}

void TransferWorker::beginTransfer()
{
    task->status = DownloadTask::Downloading;
    emit statusChanged(task);
    speedMeter.reset();
    // Bytes from earlier runs are not speed; only what arrives from now on
    // counts in the first sample.
    speedMeter.addBaseline(task->downloadedBytes);
    transferStartedMs = QDateTime::currentMSecsSinceEpoch();
    transferBaselineBytes = task->downloadedBytes;
    progressTimer.start();
    metaTimer.start();
    pollTimer.start();
    diskWriter.start();
    // A resumed file's existing prefix is hashed once, as the hasher
    // catches up with the written mark.
    restartHashing();
}

void TransferWorker::restartHashing()
{
    hashing = task && hasContentHash() && !tempFilePath.isEmpty();
    if (hashing)
        prefixHasher.restart(tempFilePath);
    else
        prefixHasher.stop();
}

void TransferWorker::advanceHashing()
{
    if (!hashing || !task)
        return;
    lastHashAdvanceMs = QDateTime::currentMSecsSinceEpoch();
    prefixHasher.advanceTo(ChunkTable::writtenPrefix(diskWriter.claimOnDisk(task->chunks)));
}
