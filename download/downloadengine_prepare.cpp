/*
 * Takes a task whose chunks are already planned and gets it downloading: it secures the folder and
 * the disk space, opens handles on the temporary file, resets the per-run state, then starts the
 * timers, the writer thread and the chunk requests. Each failure path clears running, emits
 * downloadFailed with the task and calls cleanup last, so listeners get the task before the
 * teardown.
 */
#include "download/downloadengine.h"

#include "app/fileutils.h"
#include "app/textutils.h"
#include "download/downloadtask.h"
#include "platform/preallocate.h"

#include <QFile>
#include <QUrl>

void DownloadEngine::prepareTargetFile()
{
    if (!task)
        return;

    if (!ensureDirectory(task->savePath)) {
        running = false;
        emit downloadFailed(task, QStringLiteral("无法创建保存目录"));
        cleanup();
        return;
    }

    // A part is written under its own temporary name from the start, the
    // same name its resume looks for, so a paused part continues.
    tempFilePath = task->activeTempFilePath();

    // Parallel chunks need both range support and a known size, because the file is laid out at
    // full length and each chunk writes at its own offset.
    if (task->supportsRange && task->fileSize > 0) {
        const qint64 avail = availableDiskSpace(task->savePath);
        if (avail < task->fileSize) {
            const QString message = QStringLiteral("磁盘空间不足：需要 %1，可用 %2")
                                        .arg(formatSize(task->fileSize), formatSize(avail));
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
        if (!preAllocateFile(tempFilePath, task->fileSize)) {
            const QString message =
                QStringLiteral("无法预分配文件空间（%1）\n路径: %2\n请检查路径是否有效或磁盘空间是否充足")
                    .arg(formatSize(task->fileSize), tempFilePath);
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
        for (ChunkInfo &c : task->chunks) {
            c.file = new QFile(tempFilePath);
            // ReadWrite keeps the bytes of an earlier run; the WriteOnly open in the other branch
            // empties an existing file.
            if (!c.file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
                const QString message = QStringLiteral("无法打开文件句柄: %1\n错误: %2")
                                            .arg(tempFilePath, c.file->errorString());
                running = false;
                emit downloadFailed(task, message);
                cleanup();
                return;
            }
            c.file->seek(c.resumePosition());
        }
    } else {
        if (task->chunks.isEmpty()) {
            running = false;
            emit downloadFailed(task, QStringLiteral("无法获取文件大小"));
            cleanup();
            return;
        }
        ChunkInfo &first = task->chunks.first();
        first.file = new QFile(tempFilePath);
        if (!first.file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QString message = QStringLiteral("无法打开临时文件: %1\n错误: %2")
                                        .arg(tempFilePath, first.file->errorString());
            running = false;
            emit downloadFailed(task, message);
            cleanup();
            return;
        }
    }

    task->status = DownloadTask::Downloading;
    emit statusChanged(task);
    // The error flag and the write marks have to be fresh before the writer thread starts, since
    // it updates both while running.
    diskWriteError = false;
    resetWrittenOffsets();
    speedMeter.reset();
    speedMeter.addBaseline(task->downloadedBytes);
    progressTimer.start();
    metaTimer.start();
    pollTimer.start();
    startWriterThread();

    const QUrl hostUrl(task->partUrls.isEmpty() ? task->url : task->currentUrl());
    precacheDns(hostUrl.host(QUrl::FullyDecoded));
    if (!dnsPending)
        startPendingChunks();
}

void DownloadEngine::startPendingChunks()
{
    if (!task)
        return;
    for (int i = 0; i < task->chunks.size(); ++i) {
        // Tested again for each chunk, so a stop, pause or cancel raised while one is being
        // started keeps the rest from being requested.
        if (!running || paused || cancelled)
            return;
        ChunkInfo &c = task->chunks[i];
        // Active chunks are skipped, so a second call does not open a second request for the same
        // range.
        if (!c.completed && !c.active)
            startChunk(c);
    }
}
