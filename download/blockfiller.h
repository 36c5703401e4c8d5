#pragma once

#include "download/speedmeter.h"

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

class ChunkConnection;
class DiskWriter;
class RangeRequests;
struct ChunkInfo;
struct RunState;

// The data path of a run, from an accepted answer to the writer's queue:
// the body read into the poll tick's block (`readInto`), or taken straight
// from the transport into a block per range (a sink, `attachSink`); each
// byte is counted in its range, the task and the speed meter as it enters a
// block, and every block goes to DiskWriter with the offset its first byte
// belongs at. A full queue holds a sink's transfer (back-pressure).
//
// Owned by TransferWorker, used on its thread; the blocks come from and go
// back to the writer's pool. It never judges an answer: only bodies of
// validated answers reach it.
class BlockFiller
{
public:
    BlockFiller(RunState &run, DiskWriter &writer, const RangeRequests &requests);

    // Reads up to maxBytes of the connection's body into its range; the
    // count read. Without a handle for the range the bytes are skipped.
    qint64 readInto(ChunkConnection &connection, ChunkInfo &chunk, qint64 maxBytes);
    // The body from now on goes straight into the range's block, unless a
    // speed limit is in force (the poll tick reads it then).
    void attachSink(ChunkConnection &connection);

    // Every block still being filled goes to the writer.
    void flushAll();
    void flushReadBlock();
    void flushSinkBlock(int rangeIndex);
    // What the blocks hold is of a file that is no longer wanted.
    void dropUnwritten();

    SpeedMeter &speed() { return meter; }

private:
    qint64 takeIntoRange(int rangeIndex, const char *data, qint64 size);
    // How full a sink's block gets before it goes to the writer.
    qint64 sinkBlockBytes() const;

    RunState &run;
    DiskWriter &writer;
    const RangeRequests &requests;
    SpeedMeter meter;
    // One block per range fed by a sink, written when full or flushed.
    struct SinkBlock
    {
        QByteArray data;
        qint64 offset = 0;
    };
    QHash<int, SinkBlock> sinkBlocks;
    // The block the poll tick fills, for one range at a time.
    QByteArray readBlock;
    int readBlockIndex = -1;
    qint64 readBlockOffset = 0;
};
