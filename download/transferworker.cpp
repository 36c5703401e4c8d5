#include "download/transferworker.h"

#include "base/textutils.h"
#include "download/chunktable.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"
#include "download/temporaryfile.h"
#include "platform/filelock.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QUrl>

namespace {
// Files above this size get a checkpoint as soon as their ranges exist; a
// smaller one is fetched again whole rather than paying its syncs.
constexpr qint64 EarlyCheckpointAbove = 1048576;

QString changedText()
{
    return TransferWorker::tr("The file on the server changed; downloading it again");
}
} // namespace

TransferWorker::TransferWorker(const TransferSettings &settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , transport(new CurlSession(this))
    , probe(*this, *transport, requests, run, *this)
    , live(*this, *transport, requests, run)
    , blocks(run, diskWriter, live)
    , checkpoints(run, diskWriter, blocks)
    , finisher(*this, run, diskWriter, blocks, *this)
    , balancer(run, live, blocks, diskWriter, [this](ChunkInfo &chunk, int retries) { ranges.start(chunk, retries); })
    , ranges(*this, run, live, blocks, diskWriter, balancer, finisher, requests, *this)
    , resume(run, diskWriter)
    , parts(*this, run)
{
    qRegisterMetaType<DownloadTask *>();
    run.maxRetries = settings.retryCount;
    run.timeoutSeconds = settings.timeoutSeconds;
    run.maxConnections = settings.maxConnections;
    applyTrust();
    // Children, so they move with the worker to its thread.
    progressTimer.setParent(this);
    metaTimer.setParent(this);
    pollTimer.setParent(this);
    diskWriter.setParent(this);
    requests.setParent(this);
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
    connect(&metaTimer, &QTimer::timeout, this, [this]() { checkpoints.tick(); });
    connect(&pollTimer, &QTimer::timeout, this, [this]() { ranges.poll(); });
    requests.setProxy(settings.proxy);
    // Whichever attempt is running when the look-up ends waits for it (a
    // look-up of an earlier attempt stands in for its own).
    connect(&requests, &RequestBuilder::dnsFinished, this, [this]() {
        if (run.active())
            ranges.startPending();
    });
    // The writer reports from its own thread; the download stops on this one.
    connect(&diskWriter, &DiskWriter::writeFailed, this, &TransferWorker::onWriteFailure, Qt::QueuedConnection);
    // Room in the writer's queue again: the held transfers go on at once,
    // not at the next tick.
    connect(&diskWriter, &DiskWriter::roomAgain, this, [this]() { ranges.poll(); }, Qt::QueuedConnection);
}

TransferWorker::~TransferWorker()
{
    if (run.task && run.running) {
        // Application exit: stop like a pause, but leave the task's status to
        // the queue, which restores it as paused at the next start.
        run.paused = true;
        stopKeepingResume();
    }
    probe.drop();
    cleanup();
    diskWriter.stop();
}

void TransferWorker::setSettings(const TransferSettings &s)
{
    settings = s;
    run.maxConnections = s.maxConnections;
    requests.setProxy(s.proxy);
    applyTrust();
}

void TransferWorker::startDownload(DownloadTask *t)
{
    if (!t || t->url.isEmpty())
        return;
    resume.newRun();
    startAttempt(t);
}

void TransferWorker::startAttempt(DownloadTask *t)
{
    run.begin(t);
    checkpoints.dropPending();
    t->downloadedBytes = 0;
    QString nameError;
    if (!TemporaryFile::targetNameFits(*t, &nameError)) {
        failRun(nameError);
        return;
    }
    if (!lock.hold(*t, diskWriter.checkpointToken())) {
        qWarning() << "Refusing a second download of" << t->fileName << "- another one holds its lock";
        failRun(tr("This file is already being downloaded"));
        return;
    }
    t->status = DownloadTask::Connecting;
    emit statusChanged(t);

    if (parts.checkBeforeStart([this]() { startDownload(run.task); }))
        return;

    const bool multiPart = !t->partUrls.isEmpty();
    const QString tempPath = multiPart ? t->partTempFilePath(t->currentPart) : t->tempFilePath();
    const QString metaPath = multiPart ? t->partMetaFilePath(t->currentPart) : t->metaFilePath();
    if (resume.open(tempPath, metaPath, !finisher.contentHash().isEmpty()) == MetaResume::Start::Resume) {
        resumeFromMeta();
        return;
    }
    probe.start([this](const SizeProbe::Result &result) { onProbe(result); });
}

void TransferWorker::onProbe(const SizeProbe::Result &result)
{
    DownloadTask *task = run.task;
    if (result.failed) {
        failRun(result.error);
        return;
    }
    switch (result.answer.kind) {
    case ProbeAnswer::Kind::Empty:
        finisher.finishEmptyFile();
        return;
    case ProbeAnswer::Kind::Sized:
        task->fileSize = result.answer.size;
        task->supportsRange = result.answer.ranges;
        break;
    case ProbeAnswer::Kind::Unknown:
        // Fetched as one stream to its end, as curl and aria2c do; the size
        // is known once it has ended.
        qInfo() << "The server names no size; downloading as one stream to its end";
        run.sizeUnknown = true;
        task->fileSize = 0;
        task->supportsRange = false;
        break;
    case ProbeAnswer::Kind::AskBody:
    case ProbeAnswer::Kind::Unreadable:
        failRun(tr("Cannot get the file size"));
        return;
    }
    switch (resume.takeProbe(result.etag, result.lastModified)) {
    case MetaResume::Verdict::Resume:
        resumeFromMeta();
        return;
    case MetaResume::Verdict::Changed:
        emit notice(task, changedText());
        break;
    case MetaResume::Verdict::Fresh:
        break;
    }
    planAndPrepare();
}

void TransferWorker::planAndPrepare()
{
    DownloadTask *task = run.task;
    if (run.sizeUnknown) {
        ChunkInfo stream;
        stream.index = 0;
        stream.startByte = 0;
        stream.endByte = RunState::OpenEnd;
        task->chunks = {stream};
    } else {
        const int connections = task->connectionCount > 0 ? task->connectionCount : settings.maxConnections;
        task->chunks = ChunkTable::plan(task->fileSize, connections, task->supportsRange);
    }
    task->connectionCount = task->chunks.size();
    // A part is written under its own temporary name from the start, the
    // same name its resume looks for, so a paused part continues.
    run.tempFilePath = task->activeTempFilePath();
    QString error;
    if (!TemporaryFile::prepare(*task, run.tempFilePath, diskWriter, &error)) {
        failRun(error);
        return;
    }
    diskWriter.clearFailure();
    diskWriter.resetWrittenOffsets(task->chunks);
    beginTransfer();
    // A checkpoint as soon as the ranges exist: a run stopped before its
    // first meta tick still leaves a resumable download. A small file is
    // not worth its disk syncs: fetched again whole, it costs less.
    if (task->fileSize > EarlyCheckpointAbove)
        checkpoints.queue();

    const QUrl hostUrl(RequestBuilder::fetchUrl(task->currentUrl()));
    requests.precacheDns(hostUrl.host(QUrl::FullyDecoded), run.timeoutSeconds);
    if (!requests.dnsPending())
        ranges.startPending();
}

void TransferWorker::resumeFromMeta()
{
    if (!resume.reopen()) {
        failRun(tr("Cannot open the temporary file"));
        return;
    }
    if (run.completedChunks == run.task->chunks.size()) {
        diskWriter.start();
        finisher.checkCompletion();
        return;
    }
    beginTransfer();
    ranges.startIdle();
}

void TransferWorker::beginTransfer()
{
    DownloadTask *task = run.task;
    task->status = DownloadTask::Downloading;
    emit statusChanged(task);
    // Bytes from earlier runs are not speed; only what arrives from now on
    // counts in the first sample.
    blocks.speed().reset();
    blocks.speed().addBaseline(task->downloadedBytes);
    balancer.beginAttempt(QDateTime::currentMSecsSinceEpoch(), task->downloadedBytes);
    progressTimer.start();
    metaTimer.start();
    pollTimer.start();
    diskWriter.start();
    // A resumed file's existing prefix is hashed once, as the hasher
    // catches up with the written mark.
    finisher.restartHashing();
}

void TransferWorker::pauseDownload(DownloadTask *t)
{
    // A pause that arrives after the run ended (it finished or failed while
    // the request was on its way) has nothing to stop.
    if (!t || t != run.task || !run.running)
        return;
    run.paused = true;
    probe.drop();
    stopKeepingResume();
    t->status = DownloadTask::Paused;
    t->speed = 0;
    run.running = false;
    emit downloadPaused(t);
}

void TransferWorker::stopKeepingResume()
{
    ranges.salvage();
    live.dropAll();
    finisher.stopHashing();
    // Drained before the checkpoint, so the meta file can claim every byte
    // that was counted; once the data is synced it is marked clean and a
    // resume re-fetches nothing.
    diskWriter.drain();
    if (!run.task->chunks.isEmpty() && !run.sizeUnknown)
        checkpoints.saveAtPause(lock.current());
    diskWriter.closeRanges(true);
    stopClocks();
    lock.release(diskWriter.checkpointToken());
}

void TransferWorker::cancelDownload(DownloadTask *t)
{
    if (!t || (t != run.task && run.running))
        return;
    run.task = t;
    run.cancelled = true;
    checkpoints.dropPending();
    blocks.flushAll();
    probe.drop();
    live.dropAll();
    stopClocks();
    diskWriter.drain();
    diskWriter.closeRanges(false);
    // A paused download holds no lock; if another run of the target has
    // taken it since, the files are that run's.
    if (lock.hold(*t, diskWriter.checkpointToken()))
        removeFiles(*t);
    run.running = false;
    cleanup();
}

void TransferWorker::restartDownload(DownloadTask *t)
{
    if (!t)
        return;
    if (run.task == t && run.running) {
        // A restart while transfers are in flight must not leave their
        // writes landing in the file that is about to be replaced.
        run.cancelled = true;
        probe.drop();
        cleanup();
    }
    run.maxRetries = settings.retryCount;
    t->errorMessage.clear();
    t->resetProgress();
    // Files another download of this target is writing stay; the start
    // below then refuses.
    if (lock.hold(*t, diskWriter.checkpointToken()))
        removeFiles(*t);
    startDownload(t);
}

void TransferWorker::removeFiles(const DownloadTask &t)
{
    QFile::remove(t.tempFilePath());
    QFile::remove(t.metaFilePath());
    if (!t.partUrls.isEmpty()) {
        QFile::remove(t.partTempFilePath(t.currentPart));
        QFile::remove(t.partMetaFilePath(t.currentPart));
    }
}

void TransferWorker::stopClocks()
{
    progressTimer.stop();
    metaTimer.stop();
    pollTimer.stop();
}

void TransferWorker::cleanup()
{
    stopClocks();
    blocks.flushAll();
    // The writer's thread stays for this worker's next task (the destructor
    // ends it); what is queued is written now.
    diskWriter.drain();
    finisher.stopHashing();
    live.dropAll();
    if (run.task)
        diskWriter.closeRanges(false);
    run.running = false;
    lock.release(diskWriter.checkpointToken());
}

void TransferWorker::failRun(const QString &message)
{
    DownloadTask *task = run.task;
    if (!task)
        return;
    task->errorMessage = message;
    task->status = DownloadTask::Failed;
    task->speed = 0;
    run.running = false;
    emit downloadFailed(task, message);
    cleanup();
}

void TransferWorker::endRun()
{
    cleanup();
}

void TransferWorker::completeRun()
{
    run.running = false;
    emit downloadCompleted(run.task);
    cleanup();
}

void TransferWorker::partFinished(const QString &finishedPath)
{
    DownloadTask *task = run.task;
    if (!parts.advance(*task, finishedPath)) {
        completeRun();
        return;
    }
    task->status = DownloadTask::Connecting;
    emit statusChanged(task);
    startDownload(task);
}

// Everything fetched so far belongs to a file the server no longer has: it
// is dropped with the temporary and meta files, and the download starts
// over with a new probe.
void TransferWorker::startOver(const QString &reason)
{
    DownloadTask *task = run.task;
    qWarning().noquote() << "The file on the server changed (" + reason + "); downloading it again";
    if (!resume.mayStartOver()) {
        failRun(tr("The file on the server keeps changing; the download stopped"));
        return;
    }
    emit notice(task, changedText());

    blocks.dropUnwritten();
    live.dropAll();
    stopClocks();
    diskWriter.drain();
    diskWriter.closeRanges(false);
    checkpoints.dropPending();
    finisher.stopHashing();
    QFile::remove(run.tempFilePath.isEmpty() ? task->activeTempFilePath() : run.tempFilePath);
    QFile::remove(task->activeMetaFilePath());
    task->chunks.clear();
    task->downloadedBytes = 0;
    task->etag.clear();
    task->lastModified.clear();
    run.completedChunks = 0;
    run.retryWaiting.clear();
    // Retry timers of the old layout must not fire into the new one.
    run.generation += 1;
    const qint64 gen = run.generation;
    QTimer::singleShot(0, this, [this, gen]() {
        if (gen == run.generation && run.active())
            startAttempt(run.task);
    });
}

void TransferWorker::reportStatus()
{
    emit statusChanged(run.task);
}

void TransferWorker::noteRetry(int attempt, int delayMs, const QString &reason, bool proxyFailure)
{
    DownloadTask *task = run.task;
    if (!task)
        return;
    RetryState state;
    state.attempt = attempt;
    state.maxAttempts = run.maxRetries;
    state.nextAtMs = QDateTime::currentMSecsSinceEpoch() + delayMs;
    state.reason = reason;
    if (proxyFailure)
        state.proxy = QStringLiteral("%1:%2").arg(settings.proxy.hostName()).arg(settings.proxy.port());
    state.bytesAtFailure = task->downloadedBytes;
    // Of several ranges waiting at once, the one furthest along its retries
    // tells how close the download is to giving up.
    if (task->retry.waiting() && task->retry.attempt > attempt
        && task->retry.nextAtMs > QDateTime::currentMSecsSinceEpoch())
        return;
    task->retry = state;
    emit statusChanged(task);
}

void TransferWorker::onWriteFailure()
{
    if (!run.task || !run.running || !diskWriter.hasFailed())
        return;
    const QString reason = diskWriter.failureReason();
    qWarning() << "Download stopped: could not write to the temporary file -" << reason;
    // The meta file keeps the last checkpoint, which claims only bytes that
    // were on disk, so once space is freed a rerun continues from there.
    failRun(tr("Disk write failed: %1").arg(reason));
}

void TransferWorker::onProgressTimer()
{
    DownloadTask *task = run.task;
    if (!task)
        return;
    task->speed = blocks.speed().currentSpeed();
    finisher.advanceHashing();
    // New bytes: the connection is back, whatever try brought it.
    if (task->retry.waiting() && task->downloadedBytes > task->retry.bytesAtFailure)
        task->retry = RetryState();
    // The speed setting may have changed; reply buffers follow it.
    live.rebalance();
    balancer.sampleRates(QDateTime::currentMSecsSinceEpoch());
    const int active = live.liveRanges();
    // A range stuck on a slow connection is moved as soon as its speed is
    // known, not only when some other range finishes: a handover swaps one
    // connection for another, so it needs no free slot.
    if (active > 0)
        balancer.tryHandover();
    qDebug() << "Speed:" << formatSize(task->speed) << "/s" << "Active chunks:" << active << "/"
             << task->chunks.size() << "Downloaded:" << formatSize(task->downloadedBytes) << "/"
             << formatSize(task->fileSize);
    emit progressUpdated(task);
}

void TransferWorker::abandonForTesting()
{
    stopClocks();
    probe.drop();
    live.dropAll();
    blocks.dropUnwritten();
    // Whatever is still queued never reaches the disk, as in a crash.
    diskWriter.abandon();
    diskWriter.closeRanges(false);
    // The system lets go of a dead process's lock.
    lock.release(diskWriter.checkpointToken());
    run.running = false;
    run.task = nullptr;
}

void TransferWorker::applyTrust()
{
    if (transport->extraCaFile() != settings.extraCaFile)
        transport->setExtraCaFile(settings.extraCaFile);
}
