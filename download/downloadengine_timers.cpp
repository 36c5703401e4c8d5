#include "download/downloadengine.h"

#include "app/textutils.h"
#include "download/downloadtask.h"
#include "platform/filesync.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

void DownloadEngine::onProgressTimer()
{
    if (!task)
        return;
    task->speed = speedMeter.currentSpeed();
    // The speed setting may have changed; reply buffers follow it.
    rebalanceReadBuffers();
    sampleChunkRates(QDateTime::currentMSecsSinceEpoch());
    int active = 0;
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (c.active && !c.completed)
            ++active;
    }
    // A range stuck on a slow connection is moved as soon as its speed is
    // known, not only when some other chunk finishes: a handover swaps one
    // connection for another, so it needs no free slot.
    if (active > 0)
        tryHandover();
    qDebug() << "Speed:" << formatSize(task->speed) << "/s" << "Active chunks:" << active << "/"
             << task->chunks.size() << "Downloaded:" << formatSize(task->downloadedBytes) << "/"
             << formatSize(task->fileSize);
    emit progressUpdated(task);
}

void DownloadEngine::onMetaTimer()
{
    if (!task)
        return;
    saveCheckpoint();
}

bool DownloadEngine::saveCleanCheckpoint()
{
    if (!task)
        return false;
    // Only after a drain: every counted byte has been handed to the file. The
    // data is forced to stable storage before the meta file says so, so a
    // resume that trusts a clean checkpoint without rolling back can never
    // continue over bytes a power cut took from the disk cache.
    const QString path = tempFilePath.isEmpty() ? task->activeTempFilePath() : tempFilePath;
    QFile file(path);
    const bool synced = file.open(QIODevice::ReadWrite) && syncFileToDisk(file);
    file.close();
    if (!synced) {
        qWarning() << "Could not flush the temporary file to disk; the checkpoint keeps its resume margin";
        return saveCheckpoint();
    }
    return task->saveMeta(task->activeMetaFilePath(), checkpointChunks(), true);
}
