#pragma once

#include <QString>
#include <QtGlobal>

// Creates (or replaces) `path` as a file of exactly `size` bytes without
// writing them: the file system reports them as zero until written. On a
// disk the blocks are reserved at once; on a file system in memory (tmpfs)
// the file stays sparse, since reserving there means zeroing the whole size
// in RAM up front. True on success; size <= 0 creates nothing and succeeds.
bool preAllocateFile(const QString &path, qint64 size);
