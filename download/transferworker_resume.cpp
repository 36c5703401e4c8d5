#include "download/transferworker.h"

#include "download/downloadtask.h"
#include "download/metacheck.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {
// How often one run starts over because the server's file changed before it
// gives up: a server that reports a new validator on every request would
// otherwise restart the download forever.
constexpr int MaxServerChangeRestarts = 3;

QString changedText()
{
    return TransferWorker::tr("The file on the server changed; downloading it again");
}
} // namespace

// Called by the probe once it knows size and range support (already stored
// in the task). Keeps the server's validators; with a meta file that claims
// every range loaded, decides whether it may be used. True when the download went on
// from the meta file; false when the caller plans a fresh download.
bool TransferWorker::takeProbeResult(QNetworkReply *reply)
{
    const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();
    const QString lastModified = QString::fromLatin1(reply->rawHeader("Last-Modified")).trimmed();

    if (resumePending) {
        resumePending = false;
        const QString change = MetaCheck::serverChange(resumeSize, task->etag, task->lastModified, task->fileSize,
                                                       etag, lastModified);
        QString problem;
        if (change.isEmpty())
            problem = MetaCheck::checkResume(task->chunks, task->supportsRange || resumeRange,
                                             QFileInfo(resumeTempPath).size());
        // Only the probe stands between a meta file that claims every range
        // and a finished file: one that names no version cannot be vouched
        // for once the server names one.
        if (change.isEmpty() && problem.isEmpty() && task->etag.isEmpty() && task->lastModified.isEmpty()
            && !(etag.isEmpty() && lastModified.isEmpty()))
            problem = QStringLiteral("every range claimed, but no version of the file recorded");
        if (!change.isEmpty()) {
            qWarning().noquote() << "The file on the server changed (" + change + "); downloading it again";
            emit notice(task, changedText());
            discardResume();
        } else if (!problem.isEmpty()) {
            qWarning().noquote() << "Ignoring meta file:" << problem << "- starting over";
            discardResume();
        } else {
            // An older meta file has no validators; from now on the bytes are
            // held to the ones the server gives today.
            if (task->etag.isEmpty() && task->lastModified.isEmpty()) {
                task->etag = etag;
                task->lastModified = lastModified;
            }
            task->supportsRange = resumeRange;
            resumeFromMeta();
            return true;
        }
    }
    task->etag = etag;
    task->lastModified = lastModified;
    return false;
}

void TransferWorker::discardResume()
{
    dropPendingCleanCheckpoint();
    task->chunks.clear();
    task->downloadedBytes = 0;
    QFile::remove(resumeMetaPath);
    QFile::remove(resumeTempPath);
}

void TransferWorker::resumeFromMeta()
{
    tempFilePath = resumeTempPath;
    diskWriter.clearFailure();
    for (ChunkInfo &c : task->chunks) {
        if (!openChunkHandle(c, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, nullptr)) {
            failDownload(tr("Cannot open the temporary file"));
            return;
        }
    }
    int done = 0;
    for (ChunkInfo &c : task->chunks) {
        if (c.completed || c.downloadedBytes >= c.length()) {
            c.completed = true;
            ++done;
        }
    }
    completedChunks = done;
    diskWriter.resetWrittenOffsets(task->chunks);

    if (done == task->chunks.size()) {
        diskWriter.start();
        checkCompletion();
        return;
    }
    beginTransfer();
    startIdleChunks();
}

// Starts waiting ranges while fewer than the task's connections are busy.
// A resumed download may hold many more ranges than connections (splitting
// adds ranges); they are taken one after another, not all at once.
void TransferWorker::startIdleChunks()
{
    if (!task)
        return;
    int limit = task->connectionCount;
    if (limit <= 0)
        limit = settings.maxConnections;
    limit = qBound(1, limit, MetaCheck::MaxPlannedChunks);
    int busy = liveRangeCount();
    for (int i = 0; i < task->chunks.size() && busy < limit; ++i) {
        if (!running || paused || cancelled)
            return;
        ChunkInfo &c = task->chunks[i];
        if (c.completed || connectionFor(c.index) || retryWaiting.contains(c.index))
            continue;
        startChunk(c);
        ++busy;
    }
}

// Everything fetched so far belongs to a file the server no longer has: it
// is dropped with the temporary and meta files, and the download starts
// over with a new probe.
void TransferWorker::restartAfterServerChange(const QString &reason)
{
    qWarning().noquote() << "The file on the server changed (" + reason + "); downloading it again";
    if (serverChangeRestarts >= MaxServerChangeRestarts) {
        failDownload(tr("The file on the server keeps changing; the download stopped"));
        return;
    }
    ++serverChangeRestarts;
    emit notice(task, changedText());

    // Bytes still in the coalescing buffer are of the old file.
    pendingBuffer.clear();
    pendingChunkIndex = -1;
    sinkBlocks.clear();
    detachAllReplies();
    stopTimers();
    diskWriter.drain();
    closeChunkFiles(false);
    dropPendingCleanCheckpoint();
    prefixHasher.stop();
    hashing = false;
    QFile::remove(tempFilePath.isEmpty() ? task->activeTempFilePath() : tempFilePath);
    QFile::remove(task->activeMetaFilePath());
    task->chunks.clear();
    task->downloadedBytes = 0;
    task->etag.clear();
    task->lastModified.clear();
    completedChunks = 0;
    retryWaiting.clear();

    // Retry timers of the old layout must not fire into the new one.
    startGeneration += 1;
    const qint64 gen = startGeneration;
    QTimer::singleShot(0, this, [this, gen]() {
        if (gen != startGeneration || !task || !running || paused || cancelled)
            return;
        restartingForChange = true;
        startDownload(task);
        restartingForChange = false;
    });
}
