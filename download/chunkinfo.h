#pragma once

#include <QtGlobal>

// One byte range of a download. Held by value in DownloadTask::chunks; the
// end offset is inclusive.
struct ChunkInfo
{
    int index = 0;
    qint64 startByte = 0;
    qint64 endByte = -1;
    // Counted when handed to the writer thread, not when on disk.
    qint64 downloadedBytes = 0;
    bool completed = false;
    bool active = false;
    // Retries used since data last arrived.
    int retryCount = 0;
    // Wall-clock ms since the epoch of the last received data; 0 = none yet.
    qint64 lastDataTime = 0;
    // Absolute offset asked for by the range's current request.
    qint64 requestStart = 0;

    qint64 length() const { return endByte - startByte + 1; }
    qint64 remaining() const { return endByte - startByte - downloadedBytes + 1; }
    qint64 resumePosition() const { return startByte + downloadedBytes; }
};
