/*
 * Takes a run from its last finished range to a file under its final name. checkCompletion settles
 * outstanding writes and judges ranges and size, verifyThenFinalize has the content checked and
 * synced on the thread pool, and finalize renames back on the context's thread. Failures go to
 * control.failRun, and run.generation lets a late pool result see that its run is over. While data
 * still arrives, the hashing methods work through the part of the file already on disk, which
 * leaves less to read at the end.
 */
#include "download/finisher.h"

#include "base/filehasher.h"
#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/blockfiller.h"
#include "download/chunktable.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/runcontrol.h"
#include "download/runstate.h"
#include "download/temporaryfile.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

// The references are kept for the object's whole life, so all five objects must outlive it. The
// context is also the parent of the watcher and the receiver of its signal.
Finisher::Finisher(QObject &context, RunState &run, DiskWriter &writer, BlockFiller &blocks, RunControl &control)
    : context(context)
    , run(run)
    , writer(writer)
    , blocks(blocks)
    , control(control)
{
}

void Finisher::finishEmptyFile()
{
    DownloadTask *task = run.task;
    qDebug() << "Server reports an empty file";
    task->fileSize = 0;
    task->supportsRange = false;
    task->chunks.clear();
    task->downloadedBytes = 0;
    // With no ranges and a count of 0, checkCompletion's test "0 < 0" is false, so the empty file
    // goes through the same checks, sync and rename as any other.
    run.completedChunks = 0;
    run.tempFilePath = task->activeTempFilePath();
    QString error;
    if (!TemporaryFile::createEmpty(*task, run.tempFilePath, &error)) {
        control.failRun(error);
        return;
    }
    // A write failure left from before would otherwise be handed to checkFinish as if it concerned
    // this file.
    writer.clearFailure();
    task->status = DownloadTask::Downloading;
    control.reportStatus();
    checkCompletion();
}

void Finisher::checkCompletion()
{
    // Can be called after any range: with 3 of 4 finished, it returns before it stops or flushes
    // anything.
    DownloadTask *task = run.task;
    if (!task || run.completedChunks < task->chunks.size())
        return;

    // The order matters: blocks are flushed to the writer first, so that the drain covers them
    // too. The failure flag and the file size read below are final only after that, since a queued
    // write can still fail.
    control.stopClocks();
    blocks.flushAll();
    writer.drain();

    const bool writeFailed = writer.hasFailed();
    writer.closeRanges(true);

    const qint64 actualSize = QFileInfo(run.tempFilePath).size();
    const ChunkTable::Finish finish = ChunkTable::checkFinish(task->chunks, task->fileSize, writeFailed, actualSize);
    if (!finish.error.isEmpty()) {
        qWarning() << "Finished ranges not accepted: write failed" << writeFailed << "size on disk" << actualSize
                   << "expected" << task->fileSize << "-" << finish.error;
        control.failRun(finish.error);
        return;
    }

    const qint64 expectedSize = task->fileSize;
    qDebug() << "Download complete: actualSize=" << actualSize << "expectedSize=" << expectedSize
             << "totalDownloaded=" << task->downloadedBytes << "chunkCount=" << task->chunks.size();
    for (int k = 0; k < task->chunks.size(); ++k) {
        const ChunkInfo &c = task->chunks.at(k);
        qDebug().noquote() << "  chunk" << k << "start=" << c.startByte << "end=" << c.endByte
                           << "downloaded=" << c.downloadedBytes << "completed=" << (c.completed ? "true" : "false");
    }
    if (finish.cut) {
        qWarning() << "Truncating temp file from" << actualSize << "to" << expectedSize;
        // A link planted at the name is removed, never followed: the cut must
        // land on our own file only.
        QFile f;
        QString why;
        // ExistingOnly makes a vanished file an error. Otherwise a new one would be created and
        // stretched by resize to the right length without any of the data.
        if (!LinkSafeFile::open(f, run.tempFilePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why)
            || !f.resize(expectedSize)) {
            // An empty `why` means the open succeeded and the resize failed, so the reason is then
            // taken from the file.
            control.failRun(tr("Disk write failed: %1").arg(why.isEmpty() ? f.errorString() : why));
            return;
        }
        f.close();
    }
    verifyThenFinalize();
}

// An empty result means "no check". With one entry in partHashes for three parts, only part 0 is
// checked. Trimming keeps stray spaces or a line break around a digest from causing a mismatch.
QString Finisher::contentHash() const
{
    const DownloadTask *task = run.task;
    if (!task)
        return QString();
    // A multi-part download checks each part against its own digest; the
    // whole-file digest does not describe a part.
    QString hash;
    if (task->partUrls.isEmpty())
        hash = task->fileHash;
    else if (task->currentPart >= 0 && task->currentPart < task->partHashes.size())
        hash = task->partHashes.at(task->currentPart);
    return hash.trimmed();
}

// Needs the run's task and temporary path in place, so it must be called after those are set.
// Without an expected digest the hasher is stopped, as its result would have no use.
void Finisher::restartHashing()
{
    hashing = run.task && !contentHash().isEmpty() && !run.tempFilePath.isEmpty();
    if (hashing)
        hasher.restart(run.tempFilePath);
    else
        hasher.stop();
}

// With the flag down, verifyThenFinalize passes no digest, and the check reads the whole file from
// disk instead.
void Finisher::stopHashing()
{
    hasher.stop();
    hashing = false;
}

void Finisher::advanceHashing()
{
    if (!hashing || !run.task)
        return;
    lastAdvanceMs = QDateTime::currentMSecsSinceEpoch();
    // SHA-256 takes bytes in order, so only the unbroken stretch from the start of the file
    // counts. With 60 of the first 100 bytes on disk, the hasher can go to 60, however much of
    // later ranges has been written.
    hasher.advanceTo(ChunkTable::writtenPrefix(writer.claimOnDisk(run.task->chunks)));
}

// Limits hashing to one step in 50 ms: after a step at 1000, 1049 does nothing and 1050 goes on.
// nowMs must be milliseconds since the epoch, like lastAdvanceMs.
void Finisher::advanceHashingNow(qint64 nowMs)
{
    if (hashing && nowMs - lastAdvanceMs >= 50)
        advanceHashing();
}

void Finisher::verifyThenFinalize()
{
    DownloadTask *task = run.task;
    const QString path = run.tempFilePath;
    const QString hash = contentHash();
    // Stays empty when nothing was hashed during the download; checkAndSyncContent then passes on
    // an empty digest and verifyContent hashes the file itself.
    std::function<QString()> digest;
    if (hashing && !hash.isEmpty()) {
        qDebug() << "SHA-256 of" << hasher.hashedBytes() << "of" << task->fileSize << "bytes taken while downloading";
        digest = hasher.finishing(path, task->fileSize);
    }

    // The rename makes the file final and the meta file goes with it; the
    // data must be on stable storage first, or a power cut could leave a
    // final file with holes and nothing to resume from. Hashing and the sync
    // both wait on the disk, so they run on the pool.
    task->status = DownloadTask::Merging;
    control.reportStatus();
    // The new number is captured with the callback, so the result counts only while no later step
    // has raised it again.
    run.generation += 1;
    const qint64 gen = run.generation;

    auto *watcher = new QFutureWatcher<FinishCheck>(&context);
    QObject::connect(watcher, &QFutureWatcher<FinishCheck>::finished, &context, [this, watcher, gen]() {
        const FinishCheck result = watcher->result();
        watcher->deleteLater();
        // The run may have been cancelled, replaced or cleared while the pool worked. The watcher
        // is already due for deletion, so it is freed on this path as well.
        if (run.generation != gen || !run.task || run.cancelled)
            return;
        if (result.error.isEmpty()) {
            finalize();
            return;
        }
        qWarning() << "Finished file not accepted:" << result.error;
        if (result.wrongContent) {
            // The ranges claim a file that is wrong somewhere: resuming from
            // them would fetch only the roll-back margin and fail again, so
            // the next attempt starts from nothing. The counts stay as they
            // were: the user sees how much came down before the check
            // refused it.
            writer.dropCheckpoints();
            QFile::remove(run.tempFilePath);
            QFile::remove(run.task->activeMetaFilePath());
        }
        control.failRun(result.error);
    });
    // The future is set after the signal is connected, so even a check that ends at once is
    // reported. Path, digest and function are passed as copies, because the pool thread must not
    // read the run or its task.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &Finisher::checkAndSyncContent, path, hash, digest));
}

// Content is checked before the sync, since a file about to be discarded needn't be flushed.
// wrongContent is set only by the digest check: after a failed open or sync, the temporary and
// meta files stay for a resume.
Finisher::FinishCheck Finisher::checkAndSyncContent(QString filePath, QString expectedHash,
                                                    std::function<QString()> digest)
{
    FinishCheck check;
    if (!expectedHash.isEmpty()) {
        check.error = verifyContent(filePath, expectedHash, digest ? digest() : QString());
        if (!check.error.isEmpty()) {
            check.wrongContent = true;
            return check;
        }
    }
    QFile file;
    QString why;
    if (!LinkSafeFile::open(file, filePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why))
        check.error = tr("Disk write failed: %1").arg(why);
    else if (!syncFileToDisk(file))
        check.error = tr("Disk write failed: %1").arg(tr("could not flush the temporary file to disk"));
    return check;
}

// Returns an empty string for a match and the user's message otherwise. A file that can't be read
// gives no digest and counts as a mismatch, shown as a dash.
QString Finisher::verifyContent(const QString &filePath, const QString &expectedHash, const QString &knownDigest)
{
    const QString actual = knownDigest.isEmpty() ? FileHasher::sha256Hex(filePath) : knownDigest;
    if (!actual.isEmpty() && actual.compare(expectedHash, Qt::CaseInsensitive) == 0)
        return QString();
    // Two 64-digit digests bury the sentence; the first digits tell them
    // apart, and the log keeps both whole.
    qWarning() << "Checksum mismatch: expected" << expectedHash << "got"
               << (actual.isEmpty() ? "nothing (unreadable)" : qPrintable(actual));
    return tr("Download failed: the checksum does not match (expected %1, got %2).")
               .arg(shortDigest(expectedHash), actual.isEmpty() ? QStringLiteral("—") : shortDigest(actual))
        + QLatin1Char(' ') + tr("The damaged data was discarded; the next attempt downloads the file again.");
}

void Finisher::finalize()
{
    DownloadTask *task = run.task;
    task->status = DownloadTask::Merging;
    control.reportStatus();

    // A list with a single part address counts as multi-part here too, in step with
    // activeTempFilePath, so the right temporary file goes to the right target.
    const bool multiPart = !task->partUrls.isEmpty();
    const QString finalPath = multiPart ? task->partFilePath(task->currentPart) : task->filePath;
    // The rename comes before the meta file is removed: if it fails, both the data and its
    // checkpoint are still there for another attempt.
    if (!replaceFile(run.tempFilePath, finalPath)) {
        control.failRun(tr("Cannot rename the temporary file"));
        return;
    }
    QFile::remove(multiPart ? task->partMetaFilePath(task->currentPart) : task->metaFilePath());

    task->status = DownloadTask::Completed;
    task->completedAt = QDateTime::currentDateTime();
    task->speed = 0;
    // The task already says Completed at this point, even if other parts are still to come;
    // partFinished gets the path of the finished part and carries on from there.
    if (multiPart)
        control.partFinished(finalPath);
    else
        control.completeRun();
}
