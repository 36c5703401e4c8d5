/*
 * Moves body bytes into write blocks along two paths: readInto fills one shared block for the
 * range being read, and the callback installed by attachSink fills a block per range. Both fix a
 * block's file offset from the range's resume position when the block is started, and both count
 * bytes as they enter memory, so the counters run ahead of what the writer has been given until a
 * flush. A range that changes path has its older block flushed first, because that block holds the
 * earlier bytes.
 */
#include "download/blockfiller.h"

#include "download/bandwidthlimiter.h"
#include "download/chunkconnection.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/rangerequests.h"
#include "download/runstate.h"

#include <QDateTime>

namespace {
// Without a limit the body goes straight into the ranges' blocks; their
// fill level and the transport's receive buffers are what the ranges hold
// between two writes. Shared out like the read buffers: sixteen ranges
// write whole 128 KiB blocks from 64 KiB reads, 128 ranges 64 KiB blocks
// from 16 KiB reads.
constexpr qint64 SharedSinkBudget = 8388608;
constexpr qint64 MinSinkBlock = 65536;
} // namespace

BlockFiller::BlockFiller(RunState &run, DiskWriter &writer, const RangeRequests &requests)
    : run(run)
    , writer(writer)
    , requests(requests)
{
}

qint64 BlockFiller::sinkBlockBytes() const
{
    // The divisor must not be zero. With 100 concurrent ranges the share is 83886 bytes and is
    // used as it is; with 256 it would be 32768 and is raised to 65536, so the blocks together may
    // then exceed the budget.
    return qBound(MinSinkBlock, SharedSinkBudget / requests.concurrent(), DiskWriter::BlockSize);
}

void BlockFiller::flushAll()
{
    flushReadBlock();
    for (auto it = sinkBlocks.begin(); it != sinkBlocks.end(); ++it) {
        if (it->data.isEmpty())
            continue;
        writer.enqueueWrite(it.key(), it->offset, std::move(it->data));
        // The entry stays in the hash. Assigning an empty array, rather than relying on the
        // moved-from one, makes the next bytes start a new block with a new offset.
        it->data = QByteArray();
    }
}

void BlockFiller::flushSinkBlock(int rangeIndex)
{
    auto it = sinkBlocks.find(rangeIndex);
    if (it == sinkBlocks.end() || it->data.isEmpty())
        return;
    writer.enqueueWrite(rangeIndex, it->offset, std::move(it->data));
    it->data = QByteArray();
}

void BlockFiller::flushReadBlock()
{
    if (readBlock.isEmpty() || readBlockIndex < 0)
        return;
    // The block's state is reset before the data is handed over. Index -1 makes the next readInto
    // take a new offset, even when it goes on with the same range.
    const qint64 offset = readBlockOffset;
    const int index = readBlockIndex;
    QByteArray data = std::move(readBlock);
    readBlock = QByteArray();
    readBlockIndex = -1;
    writer.enqueueWrite(index, offset, std::move(data));
}

// Only the blocks are emptied; the range, task and meter counts that already include these bytes
// stay as they are.
void BlockFiller::dropUnwritten()
{
    readBlock.clear();
    readBlockIndex = -1;
    sinkBlocks.clear();
}

void BlockFiller::attachSink(ChunkConnection &connection)
{
    if (connection.hasSink() || BandwidthLimiter::instance()->isLimited())
        return;
    const int index = connection.rangeIndex();
    if (!run.task || index < 0 || index >= run.task->chunks.size() || !writer.hasRange(index))
        return;
    // What the poll tick already holds of this range is written first, so
    // the range's bytes reach the writer in order.
    if (readBlockIndex == index)
        flushReadBlock();
    ChunkConnection *c = &connection;
    // The range is looked up on each call, so a rebind applies to the next bytes. The connection's
    // close() removes the sink, and this object must live until then.
    connection.setSink([this, c](const char *data, qint64 size) { return takeIntoRange(c->rangeIndex(), data, size); });
}

qint64 BlockFiller::takeIntoRange(int rangeIndex, const char *data, qint64 size)
{
    DownloadTask *task = run.task;
    if (!task || run.stopping() || rangeIndex < 0 || rangeIndex >= task->chunks.size())
        return 0;
    // A full queue holds the transfer: TCP then slows the sender.
    if (writer.backlogged())
        return -1;
    ChunkInfo &chunk = task->chunks[rangeIndex];
    // Bytes past the range's end are not kept: with 1000 remaining, an offer of 1500 stores 1000
    // and returns 1000.
    const qint64 take = qMin(size, chunk.remaining());
    if (take <= 0)
        return 0;
    SinkBlock &block = sinkBlocks[rangeIndex];
    const qint64 blockBytes = sinkBlockBytes();
    qint64 done = 0;
    while (done < take) {
        if (block.data.isEmpty()) {
            if (block.data.capacity() < DiskWriter::BlockSize)
                block.data = writer.takeBlock();
            // The range's count is raised only after the loop, so done must be added here. With
            // 65536-byte blocks, 100000 bytes arriving at position 1000 start one block at 1000
            // and the next at 66536.
            block.offset = chunk.resumePosition() + done;
        }
        const qint64 n = qMin(take - done, blockBytes - qint64(block.data.size()));
        block.data.append(data + done, qsizetype(n));
        done += n;
        if (block.data.size() >= blockBytes) {
            writer.enqueueWrite(rangeIndex, block.offset, std::move(block.data));
            block.data = QByteArray();
        }
    }
    chunk.downloadedBytes += take;
    task->downloadedBytes += take;
    meter.addBytes(take);
    return take;
}

// Needs run.task to be set. maxBytes is not compared with the range's remaining bytes here, so the
// caller has to bound it.
qint64 BlockFiller::readInto(ChunkConnection &connection, ChunkInfo &chunk, qint64 maxBytes)
{
    qint64 total = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool hasHandle = writer.hasRange(chunk.index);
    while (total < maxBytes) {
        qint64 got = 0;
        if (hasHandle) {
            if (chunk.index != readBlockIndex) {
                // Both flushes come before the new offset is taken: the first releases the shared
                // block from another range, the second queues this range's earlier sink bytes.
                flushReadBlock();
                flushSinkBlock(chunk.index);
                readBlockIndex = chunk.index;
                readBlockOffset = chunk.resumePosition();
            }
            if (readBlock.isEmpty() && readBlock.capacity() < DiskWriter::BlockSize)
                readBlock = writer.takeBlock();
            const qint64 old = readBlock.size();
            const qint64 n = qMin(maxBytes - total, DiskWriter::BlockSize - old);
            // Grown to give the read room, then cut to what came. With 100000 of 131072 bytes
            // filled and 50000 wanted, 31072 are asked for; if 20000 arrive, the block ends at
            // 120000.
            readBlock.resize(old + n);
            got = connection.read(readBlock.data() + old, n, now);
            readBlock.resize(old + qMax<qint64>(got, 0));
        } else {
            got = connection.skip(maxBytes - total, now);
        }
        if (got <= 0)
            break;
        chunk.downloadedBytes += got;
        meter.addBytes(got);
        run.task->downloadedBytes += got;
        total += got;
        if (readBlock.size() >= DiskWriter::BlockSize)
            flushReadBlock();
    }
    return total;
}
