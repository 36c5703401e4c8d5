/*
 * Decides whether a partly finished download can be continued from its meta file. checkJson tests
 * the stored JSON by itself, serverChange compares the stored size and validators with the
 * server's present ones, and checkResume holds the loaded chunks against range support and the
 * length of the temporary file. Each stops at the first broken rule and returns its reason, so an
 * empty string means that every rule passed. checkResume does not repeat the tests on single
 * ranges, so it relies on chunks that already went through checkJson.
 */
#include "download/metacheck.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {
// JSON numbers are doubles: beyond 2^53 they no longer name one integer.
constexpr double MaxExactInteger = 9007199254740992.0;

// `out` is written only on success. A missing key arrives as an undefined value and fails like a
// string would, so a field read through here is required unless the caller tests for undefined
// first.
bool readCount(const QJsonValue &v, qint64 *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too. The floor test refuses fractions such as 1.5.
    if (!(d >= 0.0) || d > MaxExactInteger || std::floor(d) != d)
        return false;
    *out = qint64(d);
    return true;
}
} // namespace

QString MetaCheck::checkJson(const QJsonObject &meta)
{
    qint64 fileSize = 0;
    if (!readCount(meta.value(QStringLiteral("fileSize")), &fileSize))
        return QStringLiteral("fileSize is not a non-negative integer");
    const QJsonValue rangeFlag = meta.value(QStringLiteral("supportsRange"));
    if (!rangeFlag.isUndefined() && !rangeFlag.isBool())
        return QStringLiteral("supportsRange is not a boolean");
    const bool supportsRange = rangeFlag.toBool(false);
    // Optional: a file without the key passes, but a value that is present must be a whole number
    // from 0 to MaxPlannedChunks.
    const QJsonValue connections = meta.value(QStringLiteral("connectionCount"));
    if (!connections.isUndefined()) {
        qint64 n = 0;
        if (!readCount(connections, &n) || n > MaxPlannedChunks)
            return QStringLiteral("connectionCount outside 0 .. %1").arg(MaxPlannedChunks);
    }
    for (const char *key : {"etag", "lastModified"}) {
        const QJsonValue v = meta.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString())
            return QStringLiteral("%1 is not a string").arg(QLatin1String(key));
    }

    // No chunk list, or an empty one, claims no bytes, so it passes even with a fileSize of 0. The
    // rules below apply once there is at least one range.
    const QJsonValue chunkValue = meta.value(QStringLiteral("chunks"));
    if (chunkValue.isUndefined())
        return QString();
    if (!chunkValue.isArray())
        return QStringLiteral("chunks is not an array");
    const QJsonArray arr = chunkValue.toArray();
    if (arr.isEmpty())
        return QString();
    if (arr.size() > MaxChunks)
        return QStringLiteral("%1 chunks, more than %2").arg(arr.size()).arg(MaxChunks);
    if (arr.size() > 1 && !supportsRange)
        return QStringLiteral("%1 chunks without range support").arg(arr.size());
    if (fileSize <= 0)
        return QStringLiteral("chunks over a file of size %1").arg(fileSize);

    QList<QPair<qint64, qint64>> ranges;
    for (int i = 0; i < arr.size(); ++i) {
        if (!arr.at(i).isObject())
            return QStringLiteral("chunk %1 is not an object").arg(i);
        const QJsonObject c = arr.at(i).toObject();
        qint64 index = -1, start = 0, end = 0, done = 0;
        if (!readCount(c.value(QStringLiteral("index")), &index) || index != i)
            return QStringLiteral("chunk at position %1 has another index").arg(i);
        // endByte is inclusive, so the last valid one is fileSize - 1 and a range holds end -
        // start + 1 bytes: 100 to 199 is 100 bytes, and a count of 101 is refused below.
        if (!readCount(c.value(QStringLiteral("startByte")), &start)
            || !readCount(c.value(QStringLiteral("endByte")), &end) || end < start || end >= fileSize)
            return QStringLiteral("chunk %1 has no valid range inside the file").arg(i);
        if (!readCount(c.value(QStringLiteral("downloadedBytes")), &done) || done > end - start + 1)
            return QStringLiteral("chunk %1 counts bytes outside its range").arg(i);
        const QJsonValue completed = c.value(QStringLiteral("completed"));
        if (!completed.isUndefined() && !completed.isBool())
            return QStringLiteral("chunk %1 completed flag is not a boolean").arg(i);
        // Checked in one direction only: a range with its full count but no completed flag still
        // passes.
        if (completed.toBool(false) && done != end - start + 1)
            return QStringLiteral("chunk %1 is marked completed but not fully counted").arg(i);
        ranges.append(qMakePair(start, end));
    }
    // Split ranges are appended at the end of the list, so the list itself
    // is not in file order; sorted, the ranges must tile the file.
    std::sort(ranges.begin(), ranges.end());
    // `next` is the first byte not yet covered. For a size of 300, the ranges 0-99, 100-199 and
    // 200-299 move it to 100, 200 and 300. If the second began at 150 there would be a gap,
    // reported at byte 100; if it began at 50, an overlap, reported at byte 50.
    qint64 next = 0;
    for (const auto &r : qAsConst(ranges)) {
        if (r.first != next)
            return QStringLiteral("ranges leave a gap or overlap at byte %1").arg(qMin(next, r.first));
        next = r.second + 1;
    }
    // No endByte reaches fileSize, so a mismatch here means that the tail of the file belongs to
    // no range and would never be fetched.
    if (next != fileSize)
        return QStringLiteral("ranges end at %1, the file at %2").arg(next).arg(fileSize);
    return QString();
}

QString MetaCheck::serverChange(qint64 metaSize, const QString &metaEtag, const QString &metaLastModified,
                                qint64 serverSize, const QString &serverEtag, const QString &serverLastModified)
{
    if (metaSize != serverSize)
        return QStringLiteral("size %1 is now %2").arg(metaSize).arg(serverSize);
    // A validator the meta file lacks is skipped, but one it holds must match exactly; a server
    // that no longer sends it counts as changed. Both values go into one arg() call because an
    // ETag may itself contain a percent marker.
    if (!metaEtag.isEmpty() && metaEtag != serverEtag)
        return QStringLiteral("ETag %1 is now %2").arg(metaEtag, serverEtag.isEmpty() ? QStringLiteral("absent") : serverEtag);
    if (!metaLastModified.isEmpty() && metaLastModified != serverLastModified)
        return QStringLiteral("Last-Modified %1 is now %2")
            .arg(metaLastModified, serverLastModified.isEmpty() ? QStringLiteral("absent") : serverLastModified);
    return QString();
}

QString MetaCheck::checkResume(const QList<ChunkInfo> &chunks, bool serverSupportsRange, qint64 tempFileSize)
{
    // A single chunk passes without range support; several cannot, since each needs its own part
    // of the file.
    if (chunks.size() > 1 && !serverSupportsRange)
        return QStringLiteral("%1 ranges but the server offers no ranges").arg(chunks.size());
    for (const ChunkInfo &c : chunks) {
        // A chunk starting at 100 with 50 bytes counted needs a temporary file of at least 150
        // bytes. Chunks with nothing counted are skipped, as their start may lie beyond the
        // present end of that file.
        if (c.downloadedBytes > 0 && c.startByte + c.downloadedBytes > tempFileSize)
            return QStringLiteral("chunk %1 claims bytes up to %2, the temporary file holds %3")
                .arg(c.index)
                .arg(c.startByte + c.downloadedBytes)
                .arg(tempFileSize);
    }
    return QString();
}
