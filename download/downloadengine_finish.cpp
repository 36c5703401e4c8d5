/*
 * Takes a transfer whose chunks have all ended to its final file. checkCompletion drains the
 * writer and tests the chunk records against the temp file; startVerificationThenFinalize then
 * hashes and syncs that file on the thread pool, and its finished handler either fails the task or
 * calls finalizeDownload for the rename. The order matters: nothing is measured before the writer
 * is idle, and nothing is renamed before the data is synced. The startGeneration counter ties a
 * pool result to the run that asked for it.
 */
#include "download/downloadengine.h"

#include "app/fileutils.h"
#include "download/downloadtask.h"
#include "download/filehasher.h"
#include "platform/filesync.h"
#include "platform/linksafefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

// Each failed test ends in failDownload and a return, so verification starts only when all of them
// hold. An empty chunk list passes the first guard (0 < 0 is false) and is then judged by fileSize
// and the temp file's size alone.
void DownloadEngine::checkCompletion()
{
    if (!task || completedChunks.load() < task->chunks.size())
        return;

    // Buffered data is handed over first and the writer waited for second; only after that is
    // diskWriteError final, since a write still queued could yet set it.
    stopTimers();
    flushPendingWrite();
    waitForWriterDrain();

    if (diskWriteError.load()) {
        qWarning() << "Download failed: disk write error detected during download";
        failDownload(QStringLiteral("磁盘写入失败，数据不完整"));
        return;
    }

    closeChunkFiles(true);

    qint64 total = 0;
    for (int i = 0; i < task->chunks.size(); ++i) {
        const ChunkInfo &c = task->chunks.at(i);
        const qint64 length = c.length();
        if (c.downloadedBytes != length || !c.completed) {
            qWarning() << "Chunk" << i << "incomplete at finish: downloaded" << c.downloadedBytes << "expected"
                       << length << "completed" << c.completed;
            failDownload(QStringLiteral("Chunk %1 数据不完整: 已下载 %2 / 预期 %3 字节")
                             .arg(i)
                             .arg(c.downloadedBytes)
                             .arg(length));
            return;
        }
        total += length;
    }

    // A matching sum does not prove full coverage: 0..9 and 5..14 add up to 20 bytes for a 20-byte
    // file, yet overlap and leave 15..19 unwritten. The continuity test below catches that.
    if (total != task->fileSize) {
        qWarning() << "Chunk range total" << total << "!= fileSize" << task->fileSize;
        failDownload(QStringLiteral("Chunk 范围总和不匹配: %1 / 预期 %2").arg(total).arg(task->fileSize));
        return;
    }

    QList<QPair<qint64, qint64>> ranges;
    for (const ChunkInfo &c : qAsConst(task->chunks))
        ranges.append(qMakePair(c.startByte, c.endByte));
    // Sorted by start byte, so the test does not depend on the order of the chunk list. Ends are
    // inclusive: after 0..49 the next range must start at 50.
    std::sort(ranges.begin(), ranges.end());
    for (int i = 1; i < ranges.size(); ++i) {
        const qint64 prevEnd = ranges.at(i - 1).second;
        const qint64 curStart = ranges.at(i).first;
        if (curStart != prevEnd + 1) {
            qWarning() << "Chunk range discontinuity: prev.endByte=" << prevEnd << "cur.startByte=" << curStart
                       << "(expected" << prevEnd + 1 << ")";
            failDownload(QStringLiteral("Chunk 范围不连续: 前段结尾 %1, 后段起始 %2 (预期 %3)")
                             .arg(prevEnd)
                             .arg(curStart)
                             .arg(prevEnd + 1));
            return;
        }
    }
    // Continuous ranges can still sit at the wrong place: 10..109 has the right total for 100
    // bytes but must be 0..99. The emptiness test keeps first() and last() off an empty list.
    if (!ranges.isEmpty()) {
        const qint64 first = ranges.first().first;
        const qint64 last = ranges.last().second;
        if (first != 0 || last != task->fileSize - 1) {
            qWarning() << "Chunk range endpoints invalid: first.start=" << first << "last.end=" << last
                       << "expected [0," << task->fileSize - 1 << "]";
            failDownload(QStringLiteral("Chunk 范围端点错误: 起始 %1 结尾 %2 (预期 0 .. %3)")
                             .arg(first)
                             .arg(last)
                             .arg(task->fileSize - 1));
            return;
        }
    }

    // QFileInfo reports 0 for a file that does not exist, so a vanished temp file ends as a size
    // mismatch unless 0 bytes were expected.
    const qint64 actualSize = QFileInfo(tempFilePath).size();
    const qint64 expectedSize = task->fileSize;
    qDebug() << "Download complete: actualSize=" << actualSize << "expectedSize=" << expectedSize
             << "totalDownloaded=" << task->downloadedBytes << "chunkCount=" << task->chunks.size();
    for (int k = 0; k < task->chunks.size(); ++k) {
        const ChunkInfo &c = task->chunks.at(k);
        qDebug().noquote() << "  chunk" << k << "start=" << c.startByte << "end=" << c.endByte
                           << "downloaded=" << c.downloadedBytes << "completed=" << (c.completed ? "true" : "false");
    }
    // The ranges were shown to cover exactly 0..fileSize-1, so bytes past that belong to no chunk
    // and can be cut. A file that is too short lacks data, so it fails instead.
    if (actualSize > expectedSize) {
        qWarning() << "Truncating temp file from" << actualSize << "to" << expectedSize;
        // A link planted at the name is removed, never followed: the cut must
        // land on our own file only.
        QFile f;
        QString why;
        if (!LinkSafeFile::open(f, tempFilePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why)
            || !f.resize(expectedSize)) {
            failDownload(QStringLiteral("磁盘写入失败：%1").arg(why.isEmpty() ? f.errorString() : why));
            return;
        }
        f.close();
    } else if (actualSize < expectedSize) {
        qWarning() << "Download size mismatch! actual=" << actualSize << "expected=" << expectedSize;
        failDownload(QStringLiteral("文件大小不匹配: 实际 %1 字节, 预期 %2 字节").arg(actualSize).arg(expectedSize));
        return;
    }

    startVerificationThenFinalize();
}

// An empty result means there is nothing to compare with, and the content check is skipped. That
// also covers a digest list shorter than the part list: with two digests, currentPart 2 yields an
// empty string.
QString DownloadEngine::contentHash() const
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

bool DownloadEngine::hasContentHash() const
{
    return !contentHash().isEmpty();
}

void DownloadEngine::startVerificationThenFinalize()
{
    // Copied here because the pool job gets only these values and never touches the task, which
    // may change while it runs.
    const QString path = tempFilePath;
    const QString hash = contentHash();

    // The rename below makes the file final and the meta file goes with it;
    // the data must be on stable storage first, or a power cut could leave a
    // final file with holes and nothing to resume from. Hashing and the sync
    // both wait on the disk, so they run on the pool.
    task->status = DownloadTask::Merging;
    emit statusChanged(task);
    // The handler compares this number with the current one; a result that arrives after the
    // counter has moved on, or after a cancel, is dropped without touching the task.
    startGeneration += 1;
    const qint64 gen = startGeneration;

    auto *watcher = new QFutureWatcher<FinishCheck>(this);
    // Connected before setFuture, so a job that finishes very quickly cannot signal before anyone
    // listens.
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
        // Only a digest mismatch discards the data. When opening or syncing failed, this branch is
        // skipped and the chunk progress is not reset.
        if (result.wrongContent) {
            // The ranges claim a file that is wrong somewhere: resuming from
            // them would fetch only the roll-back margin and fail again, so
            // the next attempt starts from nothing.
            dropPendingCleanCheckpoint();
            QFile::remove(tempFilePath);
            QFile::remove(task->activeMetaFilePath());
            task->resetProgress();
        }
        task->errorMessage = result.error;
        task->status = DownloadTask::Failed;
        // Cleared before the signal, so a slot that looks at the state already finds the run over.
        running = false;
        emit downloadFailed(task, result.error);
        cleanup();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &DownloadEngine::checkAndSyncContent, path, hash));
}

// Runs on a pool thread and works from its arguments alone. The digest comes first, so no sync is
// spent on content that is rejected anyway; an empty error in the result means accepted.
DownloadEngine::FinishCheck DownloadEngine::checkAndSyncContent(QString filePath, QString expectedHash)
{
    FinishCheck check;
    if (!expectedHash.isEmpty()) {
        check.error = verifyContent(filePath, expectedHash);
        if (!check.error.isEmpty()) {
            check.wrongContent = true;
            return check;
        }
    }
    QFile file;
    QString why;
    // ExistingOnly makes the open fail if the temp file is gone, instead of creating an empty one
    // and syncing that.
    if (!LinkSafeFile::open(file, filePath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &why)) {
        check.error = QStringLiteral("磁盘写入失败：%1").arg(why);
    } else if (!syncFileToDisk(file)) {
        check.error = QStringLiteral("磁盘写入失败：%1").arg(QStringLiteral("could not flush the temporary file to disk"));
    }
    return check;
}

QString DownloadEngine::verifyContent(QString filePath, QString expectedHash)
{
    const QString actual = FileHasher::sha256Hex(filePath);
    // Hex digits may come in either case, so "AB12" matches "ab12". An empty digest counts as a
    // mismatch too.
    if (actual.isEmpty() || actual.compare(expectedHash, Qt::CaseInsensitive) != 0)
        return QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2").arg(expectedHash, actual);
    return QString();
}

void DownloadEngine::finalizeDownload()
{
    task->status = DownloadTask::Merging;
    emit statusChanged(task);

    const bool multiPart = !task->partUrls.isEmpty();
    const QString finalPath = multiPart ? task->partFilePath(task->currentPart) : task->filePath;
    // Renamed before the meta file is removed: if the rename fails, the return below leaves the
    // meta file beside the temp file.
    if (!replaceFile(tempFilePath, finalPath)) {
        task->errorMessage = QStringLiteral("无法重命名临时文件");
        task->status = DownloadTask::Failed;
        running = false;
        emit downloadFailed(task, QStringLiteral("无法重命名临时文件"));
        cleanup();
        return;
    }
    QFile::remove(multiPart ? task->partMetaFilePath(task->currentPart) : task->metaFilePath());

    // For a multi-part task this holds for one part only; continueWithNextPart sets Connecting
    // again while parts remain, and completedAt ends up with the time of the last part.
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
