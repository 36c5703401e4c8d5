#include "download/transferworker.h"

#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/chunktable.h"
#include "download/downloadtask.h"
#include "base/filehasher.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

void TransferWorker::checkCompletion()
{
    if (!task || completedChunks.load() < task->chunks.size())
        return;

    stopTimers();
    flushPendingWrite();
    diskWriter.drain();

    const bool writeFailed = diskWriter.hasFailed();
    closeChunkFiles(true);

    const qint64 actualSize = QFileInfo(tempFilePath).size();
    const ChunkTable::Finish finish = ChunkTable::checkFinish(task->chunks, task->fileSize, writeFailed, actualSize);
    if (!finish.error.isEmpty()) {
        qWarning() << "Finished ranges not accepted: write failed" << writeFailed << "size on disk" << actualSize
                   << "expected" << task->fileSize << "-" << finish.error;
        failDownload(finish.error);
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
        if (!LinkSafeFile::open(f, tempFilePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why)
            || !f.resize(expectedSize)) {
            failDownload(tr("Disk write failed: %1").arg(why.isEmpty() ? f.errorString() : why));
            return;
        }
        f.close();
    }

    startVerificationThenFinalize();
}

QString TransferWorker::contentHash() const
{
    // A multi-part download checks each part against its own digest; the
    // whole-file digest does not describe a part.
    QString hash;
    if (task->partUrls.isEmpty())
        hash = task->fileHash;
    else if (task->currentPart >= 0 && task->currentPart < task->partHashes.size())
        hash = task->partHashes.at(task->currentPart);
    return hash.trimmed();
}

bool TransferWorker::hasContentHash() const
{
    return !contentHash().isEmpty();
}

void TransferWorker::startVerificationThenFinalize()
{
    const QString path = tempFilePath;
    const QString hash = contentHash();
    std::function<QString()> digest;
    if (hashing && !hash.isEmpty()) {
        qDebug() << "SHA-256 of" << prefixHasher.hashedBytes() << "of" << task->fileSize
                 << "bytes taken while downloading";
        digest = prefixHasher.finishing(path, task->fileSize);
    }

    // The rename below makes the file final and the meta file goes with it;
    // the data must be on stable storage first, or a power cut could leave a
    // final file with holes and nothing to resume from. Hashing and the sync
    // both wait on the disk, so they run on the pool.
    task->status = DownloadTask::Merging;
    emit statusChanged(task);
    startGeneration += 1;
    const qint64 gen = startGeneration;

    auto *watcher = new QFutureWatcher<FinishCheck>(this);
    connect(watcher, &QFutureWatcher<FinishCheck>::finished, this, [this, watcher, gen]() {
        const FinishCheck result = watcher->result();
        watcher->deleteLater();
        if (startGeneration != gen || !task || cancelled)
            return;
        if (result.error.isEmpty()) {
            finalizeDownload();
            return;
        }
        qWarning() << "Finished file not accepted:" << result.error;
        if (result.wrongContent) {
            // The ranges claim a file that is wrong somewhere: resuming from
            // them would fetch only the roll-back margin and fail again, so
            // the next attempt starts from nothing.
            dropPendingCleanCheckpoint();
            QFile::remove(tempFilePath);
            QFile::remove(task->activeMetaFilePath());
            // The counts stay as they were: the user sees how much came down
            // before the check refused it. Without a meta file the next
            // start plans the ranges afresh from byte 0.
        }
        task->errorMessage = result.error;
        task->status = DownloadTask::Failed;
        running = false;
        emit downloadFailed(task, result.error);
        cleanup();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &TransferWorker::checkAndSyncContent, path, hash, digest));
}

TransferWorker::FinishCheck TransferWorker::checkAndSyncContent(QString filePath, QString expectedHash,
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
    if (!LinkSafeFile::open(file, filePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why)) {
        check.error = tr("Disk write failed: %1").arg(why);
    } else if (!syncFileToDisk(file)) {
        check.error = tr("Disk write failed: %1").arg(tr("could not flush the temporary file to disk"));
    }
    return check;
}

QString TransferWorker::verifyContent(QString filePath, QString expectedHash, const QString &knownDigest)
{
    const QString actual = knownDigest.isEmpty() ? FileHasher::sha256Hex(filePath) : knownDigest;
    if (!actual.isEmpty() && actual.compare(expectedHash, Qt::CaseInsensitive) == 0)
        return QString();
    // Two 64-digit digests bury the sentence; the first digits tell them
    // apart, and the log keeps both whole.
    qWarning() << "Checksum mismatch: expected" << expectedHash << "got" << (actual.isEmpty() ? "nothing (unreadable)" : qPrintable(actual));
    return tr("Download failed: the checksum does not match (expected %1, got %2).")
               .arg(shortDigest(expectedHash), actual.isEmpty() ? QStringLiteral("—") : shortDigest(actual))
        + QLatin1Char(' ') + tr("The damaged data was discarded; the next attempt downloads the file again.");
}

void TransferWorker::finalizeDownload()
{
    task->status = DownloadTask::Merging;
    emit statusChanged(task);

    const bool multiPart = !task->partUrls.isEmpty();
    const QString finalPath = multiPart ? task->partFilePath(task->currentPart) : task->filePath;
    if (!replaceFile(tempFilePath, finalPath)) {
        task->errorMessage = tr("Cannot rename the temporary file");
        task->status = DownloadTask::Failed;
        running = false;
        emit downloadFailed(task, task->errorMessage);
        cleanup();
        return;
    }
    QFile::remove(multiPart ? task->partMetaFilePath(task->currentPart) : task->metaFilePath());

    task->status = DownloadTask::Completed;
    task->completedAt = QDateTime::currentDateTime();
    task->speed = 0;

    if (multiPart) {
        continueWithNextPart(finalPath);
        return;
    }
    running = false;
    emit downloadCompleted(task);
    cleanup();
}
