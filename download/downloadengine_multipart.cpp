/*
 * Records a finished part of a multi-part download, then either resets the per-part state and
 * starts the next one or reports the whole task as completed.
 */
#include "download/downloadengine.h"

#include "download/downloadtask.h"

#include <QDebug>

void DownloadEngine::continueWithNextPart(const QString &finishedPath)
{
    // A part that finishes twice is listed once.
    if (!task->completedPartFiles.contains(finishedPath))
        task->completedPartFiles.append(finishedPath);
    const int parts = task->partUrls.size();
    qDebug() << "Multi-part: part" << task->currentPart + 1 << "/" << parts << "completed:" << finishedPath;

    // currentPart counts from 0: of three parts, 1 moves on to 2, while 2 ends the download.
    if (task->currentPart + 1 < parts) {
        task->currentPart += 1;
        qDebug() << "Multi-part: starting part" << task->currentPart + 1
                 << "url:" << logSafeUrl(task->currentUrl()).left(80);
        task->status = DownloadTask::Connecting;
        emit statusChanged(task);
        task->chunks.clear();
        task->supportsRange = false;
        task->fileSize = 0;
        task->resetProgress();
        completedChunks = 0;
        failedChunks = 0;
        startDownload(task);
        return;
    }

    qDebug() << "Multi-part: all" << parts << "parts completed";
    running = false;
    emit downloadCompleted(task);
    cleanup();
}
