#include "download/downloadengine.h"

#include "app/textutils.h"
#include "download/downloadtask.h"

#include <QDebug>

void DownloadEngine::onProgressTimer()
{
    if (!task)
        return;
    task->speed = speedMeter.currentSpeed();
    // The speed setting may have changed; reply buffers follow it.
    rebalanceReadBuffers();
    int active = 0;
    for (const ChunkInfo &c : qAsConst(task->chunks)) {
        if (c.active && !c.completed)
            ++active;
    }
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
