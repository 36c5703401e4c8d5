#pragma once

#include "download/speedmeter.h"

#include <QHash>
#include <QtGlobal>

#include <functional>

class BlockFiller;
class DiskWriter;
class RangeRequests;
struct ChunkInfo;
struct RunState;

// Keeps every connection of a run busy and none of them slow: a connection
// freed by a finished range takes over half of the largest remainder
// (split), and a range far slower than the others, or than the rest of the
// download would take, moves to a fresh connection from its resume position
// (handover). ChunkTable decides which; this acts on its answers, and
// measures each range's recent speed for it.
//
// Owned by TransferWorker, used on its thread.
class RangeBalancer
{
public:
    // startRange: sends a range's request with the retries it carries.
    using StartRange = std::function<void(ChunkInfo &chunk, int retries)>;
    RangeBalancer(RunState &run, RangeRequests &requests, BlockFiller &blocks, DiskWriter &writer,
                  StartRange startRange);

    // The ranges of an attempt begin now, with `bytes` counted already.
    void beginAttempt(qint64 nowMs, qint64 bytes);
    // A connection is free: split a range onto it, or else hand a slow one
    // over.
    void trySplit();
    // The progress tick: each live range's speed, then the handovers.
    void sampleRates(qint64 nowMs);
    bool tryHandover();

private:
    RunState &run;
    RangeRequests &requests;
    BlockFiller &blocks;
    DiskWriter &writer;
    StartRange startRange;
    // Recent speed per range and how often each moved, for the attempt
    // rateGeneration (a RunState::generation); a new attempt starts both
    // afresh.
    QHash<int, RateWindow> rates;
    QHash<int, int> handovers;
    qint64 rateGeneration = -1;
    // When the ranges of this attempt began (ms since the epoch), and the
    // bytes counted then: the attempt's average speed.
    qint64 startedMs = 0;
    qint64 baselineBytes = 0;
};
