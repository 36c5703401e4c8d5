#pragma once

#include "download/chunkinfo.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The rules a resume meta file must pass before any of it is trusted. A meta
// file is only a claim: a torn write, an older build, a hand edit or another
// program may have left one that lies about ranges, counts or flags, and a
// resume built on it would write bytes at wrong offsets or never finish.
//
// Plain functions without state; usable from any thread. Every check returns
// an empty string when it passes, otherwise the reason in English for the log.
class MetaCheck
{
public:
    // The most ranges a download can have: the planner's limit, doubled by
    // the splitting of ranges while the download runs.
    static constexpr int MaxPlannedChunks = 128;
    static constexpr int MaxChunks = 2 * MaxPlannedChunks;

    // The meta file's own consistency, on its JSON: the range flag a real
    // boolean, sizes and counts real non-negative integers, each chunk's
    // index equal to its list position, counts within their ranges, a
    // completed range fully counted, several ranges only with range support,
    // and the ranges (in file order) contiguous over 0 .. fileSize - 1.
    static QString checkJson(const QJsonObject &meta);

    // Whether the file on the server is still the one the meta file describes.
    // Another size always means another file; a validator decides only when
    // both sides have one (an older meta file has none).
    static QString serverChange(qint64 metaSize, const QString &metaEtag, const QString &metaLastModified,
                                qint64 serverSize, const QString &serverEtag, const QString &serverLastModified);

    // The chunks against what the server offers now and the temporary file:
    // several ranges need range support, and every claimed byte must lie
    // inside the temporary file.
    static QString checkResume(const QList<ChunkInfo> &chunks, bool serverSupportsRange, qint64 tempFileSize);
};
