#include "download/chunktable.h"

#include "download/metacheck.h"

#include <QDebug>

#include <algorithm>
#include <limits>
#include <utility>

static_assert(ChunkTable::MaxPlannedChunks == MetaCheck::MaxPlannedChunks,
              "a meta file must accept every plan this table makes");

namespace {
// A connection is judged only on a window of at least this long, so a
// request still opening is not mistaken for a slow one.
constexpr qint64 MinJudgedSpanMs = 600;
// A speed it is compared with may be shorter: a fast connection often
// finishes its range before a longer window exists.
constexpr qint64 MinReferenceSpanMs = 300;
// The speeds a connection is compared with: those of the running connections
// and of any that delivered within this long (the fast ones often have just
// finished when a slow one is left alone).
constexpr qint64 RecentRateMs = 10000;
// Clearly slow: below a quarter of the median of the others, and not about to
// finish anyway.
constexpr int SlowFactor = 4;
constexpr qint64 MinHandoverEtaMs = 1500;
}

QList<ChunkInfo> ChunkTable::plan(qint64 fileSize, int connections, bool ranges)
{
    int n = 1;
    if (ranges) {
        n = qBound(1, connections, MaxPlannedChunks);
        n = int(qMin<qint64>(n, fileSize / MinChunkSize));
        n = qMax(n, 1);
    }
    QList<ChunkInfo> chunks;
    const qint64 per = fileSize / n;
    for (int i = 0; i < n; ++i) {
        ChunkInfo c;
        c.index = i;
        c.startByte = qint64(i) * per;
        // The remainder of the division goes to the last range.
        c.endByte = (i == n - 1) ? fileSize - 1 : qint64(i) * per + per - 1;
        chunks.append(c);
    }
    return chunks;
}

ChunkTable::Split ChunkTable::chooseSplit(const QList<ChunkInfo> &chunks, int connections)
{
    Split split;
    if (chunks.isEmpty() || chunks.size() >= 2 * connections)
        return split;
    qint64 best = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        const ChunkInfo &c = chunks.at(i);
        if (c.completed)
            continue;
        const qint64 rem = c.remaining();
        if (rem >= MinSplitRemainder && rem > best) {
            best = rem;
            split.position = i;
        }
    }
    if (split.position >= 0) {
        const ChunkInfo &c = chunks.at(split.position);
        split.cut = c.resumePosition() + c.remaining() / 2;
    }
    return split;
}

int ChunkTable::applySplit(QList<ChunkInfo> &chunks, const Split &split)
{
    ChunkInfo fresh;
    fresh.index = chunks.size();
    fresh.startByte = split.cut;
    fresh.endByte = chunks.at(split.position).endByte;
    chunks[split.position].endByte = split.cut - 1;
    chunks.append(fresh);
    return fresh.index;
}

std::vector<ChunkTable::Handover> ChunkTable::chooseHandovers(const std::vector<Rate> &rates,
                                                              qint64 downloadBytesPerSecond)
{
    std::vector<qint64> reference;
    reference.reserve(rates.size());
    qint64 live = 0;
    for (const Rate &r : rates) {
        live += r.live ? 1 : 0;
        if (r.spanMs >= MinReferenceSpanMs && (r.live || r.sinceSampleMs <= RecentRateMs))
            reference.push_back(r.bytesPerSecond);
    }
    // Slow is only relative: with nothing to compare against there is nothing
    // to gain from a new connection.
    std::vector<Handover> moves;
    qint64 median = 0;
    if (reference.size() >= 2) {
        std::nth_element(reference.begin(), reference.begin() + reference.size() / 2, reference.end());
        median = reference[reference.size() / 2];
    }
    // Ranges that finished while stalling for a moment leave low speeds
    // behind; what the download as a whole managed still shows a range that
    // holds its end back.
    if (downloadBytesPerSecond > 0)
        median = qMax(median, downloadBytesPerSecond / qMax<qint64>(1, live));
    if (median <= 0)
        return moves;

    // Every clearly slow range moves: one per tick would leave the others
    // crawling while the fast connections run dry.
    for (const Rate &r : rates) {
        if (!r.live || r.handovers >= MaxHandoversPerChunk || r.spanMs < MinJudgedSpanMs)
            continue;
        if (r.bytesPerSecond * SlowFactor >= median)
            continue;
        const qint64 eta = r.bytesPerSecond > 0 ? r.remaining * 1000 / r.bytesPerSecond
                                                : std::numeric_limits<qint64>::max();
        if (eta > MinHandoverEtaMs)
            moves.push_back({r.position, eta, r.bytesPerSecond, median});
    }
    std::sort(moves.begin(), moves.end(), [](const Handover &a, const Handover &b) { return a.etaMs > b.etaMs; });
    return moves;
}

QString ChunkTable::completionError(const QList<ChunkInfo> &chunks, qint64 fileSize)
{
    qint64 total = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        const ChunkInfo &c = chunks.at(i);
        const qint64 length = c.length();
        if (c.downloadedBytes != length || !c.completed) {
            qWarning() << "Chunk" << i << "incomplete at finish: downloaded" << c.downloadedBytes << "expected"
                       << length << "completed" << c.completed;
            return tr("Chunk %1 is incomplete: %2 of %3 bytes downloaded").arg(i).arg(c.downloadedBytes).arg(length);
        }
        total += length;
    }

    if (total != fileSize) {
        qWarning() << "Chunk range total" << total << "!= fileSize" << fileSize;
        return tr("Chunk ranges add up to %1 bytes, expected %2").arg(total).arg(fileSize);
    }

    QList<std::pair<qint64, qint64>> ranges;
    for (const ChunkInfo &c : chunks)
        ranges.append({c.startByte, c.endByte});
    std::sort(ranges.begin(), ranges.end());
    for (int i = 1; i < ranges.size(); ++i) {
        const qint64 prevEnd = ranges.at(i - 1).second;
        const qint64 curStart = ranges.at(i).first;
        if (curStart != prevEnd + 1) {
            qWarning() << "Chunk range discontinuity: prev.endByte=" << prevEnd << "cur.startByte=" << curStart
                       << "(expected" << prevEnd + 1 << ")";
            return tr("Chunk ranges are not continuous: one ends at %1, the next starts at %2 (expected %3)")
                .arg(prevEnd)
                .arg(curStart)
                .arg(prevEnd + 1);
        }
    }
    if (!ranges.isEmpty()) {
        const qint64 first = ranges.first().first;
        const qint64 last = ranges.last().second;
        if (first != 0 || last != fileSize - 1) {
            qWarning() << "Chunk range endpoints invalid: first.start=" << first << "last.end=" << last
                       << "expected [0," << fileSize - 1 << "]";
            return tr("Chunk ranges have wrong ends: start %1, end %2 (expected 0 .. %3)")
                .arg(first)
                .arg(last)
                .arg(fileSize - 1);
        }
    }
    return QString();
}

ChunkTable::Finish ChunkTable::checkFinish(const QList<ChunkInfo> &chunks, qint64 fileSize, bool writeFailed,
                                           qint64 diskSize)
{
    Finish finish;
    if (writeFailed) {
        finish.error = tr("Disk write failed; the data is incomplete");
        return finish;
    }
    finish.error = completionError(chunks, fileSize);
    if (!finish.error.isEmpty())
        return finish;
    // A shorter file lost bytes the ranges counted; a longer one only has a
    // tail past the last range, which goes before the digest is taken.
    if (diskSize < fileSize)
        finish.error = tr("File size mismatch: %1 bytes on disk, %2 bytes expected").arg(diskSize).arg(fileSize);
    else
        finish.cut = diskSize > fileSize;
    return finish;
}

int ChunkTable::connectionLimit(int taskConnections, int settingConnections)
{
    return taskConnections > 0 ? taskConnections : settingConnections;
}

bool ChunkTable::mayUseFreeConnection(bool ranges, bool stopping, int busy, int connections)
{
    return ranges && !stopping && busy < connections;
}

qint64 ChunkTable::resumeCount(qint64 counted, bool completed, bool clean)
{
    if (clean || completed || counted <= 0)
        return counted;
    return counted - qMin(counted, ResumeRollback);
}

qint64 ChunkTable::writtenPrefix(const QList<ChunkInfo> &claimed)
{
    QList<ChunkInfo> sorted = claimed;
    std::sort(sorted.begin(), sorted.end(),
              [](const ChunkInfo &a, const ChunkInfo &b) { return a.startByte < b.startByte; });
    qint64 prefix = 0;
    for (const ChunkInfo &c : qAsConst(sorted)) {
        if (c.startByte != prefix || c.length() <= 0)
            break;
        const qint64 held = qBound<qint64>(0, c.downloadedBytes, c.length());
        prefix += held;
        if (held < c.length())
            break;
    }
    return prefix;
}
