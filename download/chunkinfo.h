#pragma once

#include <QtGlobal>

// One byte range of a download, as it is stored. Held by value in
// DownloadTask::chunks; the end offset is inclusive. Whether a request runs
// for it, and that request's state, is a ChunkConnection's; its handle on
// the temporary file is the DiskWriter's.
struct ChunkInfo
{
    int index = 0;
    qint64 startByte = 0;
    qint64 endByte = -1;
    // Counted when handed to the writer thread, not when on disk.
    qint64 downloadedBytes = 0;
    bool completed = false;

    qint64 length() const { return endByte - startByte + 1; }
    qint64 remaining() const { return endByte - startByte - downloadedBytes + 1; }
    qint64 resumePosition() const { return startByte + downloadedBytes; }
};
