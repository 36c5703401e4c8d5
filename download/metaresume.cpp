#include "download/metaresume.h"

#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/metacheck.h"
#include "download/runstate.h"
#include "platform/atomicfilewriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {
// How often one run starts over because the server's file changed before it
// gives up: a server that reports a new validator on every request would
// otherwise restart the download forever.
constexpr int MaxServerChangeRestarts = 3;
} // namespace

MetaResume::MetaResume(RunState &run, DiskWriter &writer)
    : run(run)
    , writer(writer)
{
}

MetaResume::Start MetaResume::open(const QString &temp, const QString &meta, bool withDigest)
{
    DownloadTask *task = run.task;
    tempPath = temp;
    metaPath = meta;
    // A kill during a checkpoint leaves its staging file; with the target
    // locked, none is anyone else's.
    AtomicFileWriter::removeStaleStaging(metaPath);

    // A meta file without any range (written before a probe ever answered)
    // carries nothing to resume and is treated like no meta file at all.
    bool loaded = false;
    if (QFile::exists(metaPath))
        loaded = task->loadMeta(metaPath);
    pending = loaded && QFile::exists(tempPath) && !task->chunks.isEmpty();
    if (pending) {
        claimedSize = task->fileSize;
        claimedRanges = task->supportsRange;
        const QString problem = MetaCheck::checkResume(task->chunks, true, QFileInfo(tempPath).size());
        bool allDone = true;
        for (const ChunkInfo &c : qAsConst(task->chunks))
            allDone = allDone && (c.completed || c.downloadedBytes >= c.length());
        if (!problem.isEmpty()) {
            qWarning().noquote() << "Ignoring meta file:" << problem << "- starting over";
            discard();
            pending = false;
        } else if (!allDone || withDigest) {
            // No probe: every ranged request names the file's version in
            // If-Range and its answer is checked against size and validators
            // before a byte is used, so a changed file shows there; with
            // every range claimed, the digest checks the claim.
            pending = false;
            return Start::Resume;
        } else {
            // Nothing would ever be asked of the server: the probe has to
            // confirm the file first.
            return Start::ProbeFirst;
        }
    }
    if (loaded)
        task->downloadedBytes = 0;
    task->chunks.clear();
    return Start::Fresh;
}

MetaResume::Verdict MetaResume::takeProbe(const QString &etag, const QString &lastModified)
{
    DownloadTask *task = run.task;
    if (pending) {
        pending = false;
        const QString change = MetaCheck::serverChange(claimedSize, task->etag, task->lastModified, task->fileSize,
                                                       etag, lastModified);
        QString problem;
        if (change.isEmpty())
            problem = MetaCheck::checkResume(task->chunks, task->supportsRange || claimedRanges,
                                             QFileInfo(tempPath).size());
        // Only the probe stands between a meta file that claims every range
        // and a finished file: one that names no version cannot be vouched
        // for once the server names one.
        if (change.isEmpty() && problem.isEmpty() && task->etag.isEmpty() && task->lastModified.isEmpty()
            && !(etag.isEmpty() && lastModified.isEmpty()))
            problem = QStringLiteral("every range claimed, but no version of the file recorded");
        if (!change.isEmpty()) {
            qWarning().noquote() << "The file on the server changed (" + change + "); downloading it again";
            discard();
            task->etag = etag;
            task->lastModified = lastModified;
            return Verdict::Changed;
        }
        if (!problem.isEmpty()) {
            qWarning().noquote() << "Ignoring meta file:" << problem << "- starting over";
            discard();
        } else {
            // An older meta file has no validators; from now on the bytes are
            // held to the ones the server gives today.
            if (task->etag.isEmpty() && task->lastModified.isEmpty()) {
                task->etag = etag;
                task->lastModified = lastModified;
            }
            task->supportsRange = claimedRanges;
            return Verdict::Resume;
        }
    }
    task->etag = etag;
    task->lastModified = lastModified;
    return Verdict::Fresh;
}

void MetaResume::discard()
{
    writer.dropCheckpoints();
    run.task->chunks.clear();
    run.task->downloadedBytes = 0;
    QFile::remove(metaPath);
    QFile::remove(tempPath);
}

bool MetaResume::reopen()
{
    DownloadTask *task = run.task;
    run.tempFilePath = tempPath;
    writer.clearFailure();
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (!writer.openRange(c.index, run.tempFilePath,
                              QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
            return false;
    }
    int done = 0;
    for (ChunkInfo &c : task->chunks) {
        if (c.completed || c.downloadedBytes >= c.length()) {
            c.completed = true;
            ++done;
        }
    }
    run.completedChunks = done;
    writer.resetWrittenOffsets(task->chunks);
    return true;
}

bool MetaResume::mayStartOver()
{
    if (startOvers >= MaxServerChangeRestarts)
        return false;
    ++startOvers;
    return true;
}
