#include "download/transferworker.h"

#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"
#include "download/metacheck.h"
#include "platform/atomicfilewriter.h"
#include "platform/filelock.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QHttp2Configuration>
#include <QNetworkRequest>

TransferWorker::TransferWorker(const TransferSettings &settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
    qRegisterMetaType<DownloadTask *>();
    transport = new CurlSession(this);
    applyTrust();
    // Children, so they move with the worker to its thread.
    progressTimer.setParent(this);
    metaTimer.setParent(this);
    pollTimer.setParent(this);
    diskWriter.setParent(this);
    progressTimer.setInterval(300);
    // Asks whether a checkpoint is due; how often one is depends on its cost.
    metaTimer.setInterval(int(DiskWriter::MinCheckpointIntervalMs));
    // A buffered reply (under a speed limit, or before its head is judged)
    // pauses once its read buffer is full, so the tick's interval times the
    // speed is what the buffers must hold: at 2 ms 6 MiB carry well over a
    // gigabyte per second. The tick also resumes sinks the writer held back
    // and runs the stale check.
    pollTimer.setInterval(2);
    pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&progressTimer, &QTimer::timeout, this, &TransferWorker::onProgressTimer);
    connect(&metaTimer, &QTimer::timeout, this, &TransferWorker::onMetaTimer);
    connect(&pollTimer, &QTimer::timeout, this, &TransferWorker::onPollTimer);
    requests.setParent(this);
    requests.setProxy(settings.proxy);
    // Whichever attempt is running when the look-up ends waits for it (a
    // look-up of an earlier attempt stands in for its own).
    connect(&requests, &RequestBuilder::dnsFinished, this, [this]() {
        if (running && !paused && !cancelled)
            startPendingChunks();
    });
    // The writer reports from its own thread; the download stops on this one.
    connect(&diskWriter, &DiskWriter::writeFailed, this, &TransferWorker::onWriteFailure, Qt::QueuedConnection);
    connect(&diskWriter, &DiskWriter::roomAgain, this, &TransferWorker::onPollTimer, Qt::QueuedConnection);
    maxRetries = settings.retryCount;
    timeoutSeconds = settings.timeoutSeconds;
}

TransferWorker::~TransferWorker()
{
    if (task && running) {
        // Application exit: stop like a pause, but leave the task's status to
        // the queue, which restores it as paused at the next start.
        paused = true;
        stopKeepingResume();
    }
    dropProbe();
    cleanup();
    diskWriter.stop();
}

bool TransferWorker::isRunning() const
{
    return running;
}

void TransferWorker::startDownload(DownloadTask *t)
{
    if (!t || t->url.isEmpty())
        return;

    task = t;
    running = true;
    paused = false;
    cancelled = false;
    completedChunks = 0;
    failedChunks = 0;
    startGeneration += 1;
    dropPendingCleanCheckpoint();
    task->downloadedBytes = 0;
    if (!lockTarget())
        return;
    task->status = DownloadTask::Connecting;
    emit statusChanged(task);

    if (checkFinishedPartsFirst())
        return;

    const bool multiPart = !task->partUrls.isEmpty();
    const QString tempPath = multiPart ? task->partTempFilePath(task->currentPart) : task->tempFilePath();
    const QString metaPath = multiPart ? task->partMetaFilePath(task->currentPart) : task->metaFilePath();

    if (!restartingForChange)
        serverChangeRestarts = 0;
    retryWaiting.clear();

    // A meta file without any range (written before a probe ever answered)
    // carries nothing to resume and is treated like no meta file at all.
    // One with ranges is only a claim until the probe has shown that the
    // server still holds the same file (takeProbeResult).
    // A kill during a checkpoint leaves its staging file; with the target
    // locked, none is anyone else's.
    AtomicFileWriter::removeStaleStaging(metaPath);

    bool metaLoaded = false;
    if (QFile::exists(metaPath))
        metaLoaded = task->loadMeta(metaPath);
    resumePending = metaLoaded && QFile::exists(tempPath) && !task->chunks.isEmpty();
    if (resumePending) {
        resumeSize = task->fileSize;
        resumeRange = task->supportsRange;
        resumeTempPath = tempPath;
        resumeMetaPath = metaPath;
        const QString problem = MetaCheck::checkResume(task->chunks, true, QFileInfo(tempPath).size());
        bool allDone = true;
        for (const ChunkInfo &c : qAsConst(task->chunks))
            allDone = allDone && (c.completed || c.downloadedBytes >= c.length());
        if (!problem.isEmpty()) {
            qWarning().noquote() << "Ignoring meta file:" << problem << "- starting over";
            discardResume();
            resumePending = false;
        } else if (!allDone || hasContentHash()) {
            // No probe: every ranged request names the file's version in
            // If-Range and its answer is checked against size and validators
            // before a byte is used, so a changed file shows there; with
            // every range claimed, the digest checks the claim.
            resumePending = false;
            resumeFromMeta();
            return;
        }
        // Every range claimed and no digest: nothing would ever be asked of
        // the server, so the probe has to confirm the file first.
    }
    if (!resumePending) {
        if (metaLoaded)
            task->downloadedBytes = 0;
        task->chunks.clear();
    }

    probeRetries = 0;
    probeStartedMs = QDateTime::currentMSecsSinceEpoch();
    sendHeadProbe();
}

void TransferWorker::dropProbe()
{
    if (!probeReply)
        return;
    QNetworkReply *r = probeReply;
    probeReply = nullptr;
    r->disconnect(this);
    r->abort();
    r->deleteLater();
}

void TransferWorker::pauseDownload(DownloadTask *t)
{
    // A pause that arrives after the run ended (it finished or failed while
    // the request was on its way) has nothing to stop.
    if (!t || t != task || !running)
        return;

    paused = true;
    dropProbe();
    stopKeepingResume();

    task->status = DownloadTask::Paused;
    task->speed = 0;
    running = false;
    emit downloadPaused(task);
}

void TransferWorker::stopKeepingResume()
{
    salvageReceivedData();
    flushPendingWrite();
    detachAllReplies();
    prefixHasher.stop();
    hashing = false;

    // Drained before the checkpoint, so the meta file can claim every byte
    // that was counted; once the data is synced it is marked clean and a
    // resume re-fetches nothing.
    diskWriter.drain();
    if (!task->chunks.isEmpty())
        saveCleanCheckpoint();
    closeChunkFiles(true);
    stopTimers();
    unlockTarget();
}

void TransferWorker::cancelDownload(DownloadTask *t)
{
    if (!t || (t != task && running))
        return;
    task = t;

    cancelled = true;
    dropPendingCleanCheckpoint();
    flushPendingWrite();
    dropProbe();
    detachAllReplies();
    stopTimers();
    diskWriter.drain();
    closeChunkFiles(false);

    // A paused download holds no lock; if another run of the target has
    // taken it since, the files are that run's.
    if (holdTargetLock(task)) {
        QFile::remove(task->tempFilePath());
        QFile::remove(task->metaFilePath());
        if (!task->partUrls.isEmpty()) {
            QFile::remove(task->partTempFilePath(task->currentPart));
            QFile::remove(task->partMetaFilePath(task->currentPart));
        }
    }
    running = false;
    cleanup();
}

void TransferWorker::restartDownload(DownloadTask *t)
{
    if (!t)
        return;
    if (task == t && running) {
        // A restart while transfers are in flight must not leave their
        // writes landing in the file that is about to be replaced.
        cancelled = true;
        dropProbe();
        cleanup();
    }
    maxRetries = settings.retryCount;
    t->errorMessage.clear();
    t->resetProgress();
    // Files another download of this target is writing stay; the start
    // below then refuses.
    if (holdTargetLock(t)) {
        QFile::remove(t->tempFilePath());
        QFile::remove(t->metaFilePath());
        if (!t->partUrls.isEmpty()) {
            QFile::remove(t->partTempFilePath(t->currentPart));
            QFile::remove(t->partMetaFilePath(t->currentPart));
        }
    }
    startDownload(t);
}

void TransferWorker::salvageReceivedData()
{
    // What the replies already hold has crossed the network; keeping it
    // spares a resume from fetching it again. Only answers that passed the
    // first-response check are trusted.
    if (!task)
        return;
    const QList<ChunkConnection *> live = connections;
    for (ChunkConnection *r : live) {
        const int index = r->rangeIndex();
        if (index < 0 || index >= task->chunks.size())
            continue;
        if (!r->validated())
            continue;
        const int code = r->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code != 200 && code != 206)
            continue;
        if (code == 200 && r->requestStart() != 0)
            continue;
        ChunkInfo &c = task->chunks[index];
        const qint64 n = qMin(r->bytesAvailable(), c.remaining());
        if (n > 0)
            BandwidthLimiter::instance()->consume(readIntoChunk(*r, c, n));
    }
    flushPendingWrite();
}

void TransferWorker::stopTimers()
{
    progressTimer.stop();
    metaTimer.stop();
    pollTimer.stop();
}

void TransferWorker::detachAllReplies()
{
    // Each request is ended as its connection is retired.
    const QList<ChunkConnection *> live = connections;
    connections.clear();
    for (ChunkConnection *c : live)
        retireConnection(c);
}

void TransferWorker::closeChunkFiles(bool flush)
{
    diskWriter.closeRanges(flush);
}

void TransferWorker::cleanup()
{
    stopTimers();
    flushPendingWrite();
    // The writer's thread stays for this worker's next task (the destructor
    // ends it); what is queued is written now.
    diskWriter.drain();
    prefixHasher.stop();
    hashing = false;
    detachAllReplies();
    if (task)
        closeChunkFiles(false);
    running = false;
    unlockTarget();
}

void TransferWorker::failDownload(const QString &message)
{
    if (!task)
        return;
    task->errorMessage = message;
    task->status = DownloadTask::Failed;
    task->speed = 0;
    running = false;
    emit downloadFailed(task, task->errorMessage);
    cleanup();
}

void TransferWorker::abandonForTesting()
{
    stopTimers();
    dropProbe();
    detachAllReplies();
    pendingBuffer.clear();
    pendingChunkIndex = -1;
    sinkBlocks.clear();
    // Whatever is still queued never reaches the disk, as in a crash.
    diskWriter.abandon();
    closeChunkFiles(false);
    // The system lets go of a dead process's lock.
    unlockTarget();
    running = false;
    task = nullptr;
}

void TransferWorker::applyTrust()
{
    if (transport && transport->extraCaFile() != settings.extraCaFile)
        transport->setExtraCaFile(settings.extraCaFile);
}
