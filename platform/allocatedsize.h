#pragma once

#include <QString>
#include <QtGlobal>

// Bytes of disk space a regular file occupies now: its allocated blocks, not
// its length, so a sparse or partly preallocated file counts for what it
// really holds. 0 for a missing file, a link (which is never followed) or
// anything that is not a regular file.
qint64 allocatedFileSize(const QString &path);
