#pragma once

#include "download/chunkinfo.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <vector>

// The rules a download's byte ranges follow, over plain values: how a file
// is cut into ranges, which range a free connection takes half of, which
// ranges move to a fresh connection, when a free connection may take on more,
// whether the finished ranges make up the whole file and what a finished
// download does next, and how much of a range a resume from a checkpoint
// without the clean mark fetches again.
//
// Nothing here opens a file, a socket or reads a clock: the caller passes in
// what it knows (the transfer, on its own thread) and acts on the answer.
// ChunkInfo holds only the stored fields of a range (index, startByte,
// endByte, downloadedBytes, completed). What
// the engine knows of live requests comes in as plain values (Rate::live).
// Static functions, any thread.
class ChunkTable
{
    Q_DECLARE_TR_FUNCTIONS(ChunkTable)

public:
    // Never more ranges than this at the start, however many connections
    // are asked for, and none shorter than MinChunkSize.
    static constexpr int MaxPlannedChunks = 128;
    static constexpr qint64 MinChunkSize = 524288;
    // A free connection takes half of a range only when at least this much
    // of it is left: below that a new request costs more than it saves.
    static constexpr qint64 MinSplitRemainder = 4194304;
    // A range goes to a fresh connection at most this often: a new connection
    // can be slow again (a server that throttles by client port makes about
    // every other one slow), but a range is never thrown around without end.
    static constexpr int MaxHandoversPerChunk = 5;
    // Taken off every unfinished range's count on a resume from a checkpoint
    // that may count bytes that never reached the disk.
    static constexpr qint64 ResumeRollback = 4194304;

    // Contiguous ranges tiling 0 .. fileSize-1, indices equal to positions.
    // connections is the count wanted (at least 1); without range support
    // there is one range. The list's size is the connection count to use.
    static QList<ChunkInfo> plan(qint64 fileSize, int connections, bool ranges);

    // Which range a free connection should take half of. position < 0 when
    // none should: the list already holds twice the connections, or no
    // unfinished range has MinSplitRemainder left.
    struct Split
    {
        int position = -1;
        qint64 cut = -1; // first byte of the new range
    };
    static Split chooseSplit(const QList<ChunkInfo> &chunks, int connections);
    // Ends the chosen range before the cut and appends the rest of it as a
    // new range with the next index and nothing counted. Returns the new
    // range's position.
    static int applySplit(QList<ChunkInfo> &chunks, const Split &split);

    // What the engine measured of one range's connection.
    struct Rate
    {
        int position = -1;
        bool live = false;          // a request of it is running now
        qint64 bytesPerSecond = 0;
        qint64 spanMs = 0;          // how long the measurement covers
        qint64 sinceSampleMs = 0;   // since its last sample
        int handovers = 0;          // moves of this range so far
        qint64 remaining = 0;       // bytes of the range still to come
    };
    struct Handover
    {
        int position = -1;
        qint64 etaMs = 0;           // at its own speed; max() when stalled
        qint64 bytesPerSecond = 0;
        qint64 medianBytesPerSecond = 0;
    };
    // The live ranges clearly slower than the others (below a quarter of the
    // median of the running and recently finished ones, judged over at least
    // 600 ms) that are not about to finish anyway, the longest wait first.
    // The download's own average speed in this attempt,
    // downloadBytesPerSecond, shared among the live ranges, is a second
    // reference (the higher one counts): a slow connection left on its own
    // after the others finished unmeasured, or measured while they stalled
    // for a moment, still moves. Empty when there is nothing to compare with.
    static std::vector<Handover> chooseHandovers(const std::vector<Rate> &rates, qint64 downloadBytesPerSecond = 0);

    // Empty when the ranges are all counted in full and tile 0 .. fileSize-1;
    // else the message the download fails with.
    static QString completionError(const QList<ChunkInfo> &chunks, qint64 fileSize);

    // What a download whose ranges have all ended does next, judged once
    // the writer has drained: whether a write failed, the ranges, and the
    // temporary file's size on disk. A failed write is named first, since it
    // is what made the ranges or the size wrong.
    struct Finish
    {
        QString error;    // fail with this; nothing downloaded is deleted
        bool cut = false; // the file is longer than the download: cut it to fileSize, then verify
    };
    static Finish checkFinish(const QList<ChunkInfo> &chunks, qint64 fileSize, bool writeFailed, qint64 diskSize);

    // Connections a download runs side by side: the task's own count, or the
    // user's setting when the task names none (0).
    static int connectionLimit(int taskConnections, int settingConnections);
    // Whether a connection that came free may take over part of another
    // range: only with range support, never once a pause or cancel has begun
    // (the ranges are being saved as they are), and only while fewer than
    // `connections` requests run.
    static bool mayUseFreeConnection(bool ranges, bool stopping, int busy, int connections);

    // The count a resume trusts for a range read from a meta file.
    // How far the file is final from byte 0: ranges in file order, each
    // counted as far as it is on disk (`claimed`, as DiskWriter::claimOnDisk
    // gives them), up to the first that is short or the first gap.
    static qint64 writtenPrefix(const QList<ChunkInfo> &claimed);
    static qint64 resumeCount(qint64 counted, bool completed, bool clean);
};
