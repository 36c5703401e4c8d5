#include "download/checkpoints.h"

#include "download/blockfiller.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/runstate.h"
#include "platform/atomicfilewriter.h"
#include "platform/filelock.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>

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

Checkpoints::Checkpoints(RunState &run, DiskWriter &writer, BlockFiller &blocks)
    : run(run)
    , writer(writer)
    , blocks(blocks)
{
}

void Checkpoints::waitForClean()
{
    cleanCheckpointPool().waitForDone();
}

void Checkpoints::dropPending()
{
    writer.dropCheckpoints();
}

void Checkpoints::tick()
{
    // The writer syncs the file and writes the meta file in queue order; this
    // thread only takes the snapshot.
    if (run.task && writer.checkpointDue())
        queue();
}

void Checkpoints::queue()
{
    const DownloadTask *task = run.task;
    // A stream of unknown size cannot be resumed: it has no checkpoint.
    if (!task || task->chunks.isEmpty() || run.tempFilePath.isEmpty() || run.sizeUnknown)
        return;
    // One at a time: a slow sync must not gather a queue of them.
    if (writer.checkpointPending())
        return;
    blocks.flushAll();
    PendingCheckpoint checkpoint;
    checkpoint.tempPath = run.tempFilePath;
    checkpoint.metaPath = task->activeMetaFilePath();
    checkpoint.chunks = task->chunks;
    checkpoint.meta = task->metaJson(checkpoint.chunks);
    writer.queueCheckpoint(std::move(checkpoint));
}

void Checkpoints::saveAtPause(const std::shared_ptr<FileLock> &lock)
{
    const DownloadTask *task = run.task;
    if (!task)
        return;
    // The clean checkpoint is written once the data is on stable storage, so
    // a power cut can never leave it claiming bytes the disk cache lost. Sync
    // and write run on the pause pool, not the transfer thread: with
    // gigabytes of dirty pages behind a fast download the sync can take
    // seconds.
    dropPending();
    const QString tempPath = run.tempFilePath.isEmpty() ? task->activeTempFilePath() : run.tempFilePath;
    const QString metaPath = task->activeMetaFilePath();
    const QList<ChunkInfo> onDisk = writer.claimOnDisk(task->chunks);
    // A resume may come before the sync is done: until then it finds this
    // one, unsynced and so without the clean mark, which keeps the
    // roll-back margin. Writing it costs no disk wait.
    QString error;
    if (!AtomicFileWriter::write(metaPath, QJsonDocument(task->metaJson(onDisk)).toJson(QJsonDocument::Compact), &error,
                                 false))
        qWarning() << "Pause checkpoint not saved; the previous one stands -" << error;
    const QByteArray cleanMeta = QJsonDocument(task->metaJson(onDisk, true)).toJson(QJsonDocument::Compact);
    const std::shared_ptr<CheckpointToken> token = writer.checkpointToken();
    const qint64 expected = token->value();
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
}
