#pragma once

#include <memory>

class BlockFiller;
class DiskWriter;
class FileLock;
struct RunState;

// The checkpoints of a run: what the meta file claims and when it is
// written. A periodic one is queued on the writer behind the data it
// claims (DiskWriter syncs the file and writes it there); a pause writes
// one at once without the clean mark, then, once the temporary file is on
// stable storage, the clean one on a pool thread of its own. A checkpoint
// that a later start, pause or cancel has overtaken (the writer's token)
// writes nothing.
//
// Owned by TransferWorker and used on its thread; the pause pool is shared
// by every transfer of the process.
class Checkpoints
{
public:
    Checkpoints(RunState &run, DiskWriter &writer, BlockFiller &blocks);

    // Queues one behind the data, unless one is still waiting.
    void queue();
    // The meta tick: one when it is due (its interval follows its cost).
    void tick();
    // After a drain: every counted byte has been handed to the file. lock
    // is held until the clean checkpoint is written, so no other download
    // takes the target meanwhile.
    void saveAtPause(const std::shared_ptr<FileLock> &lock);
    // Every checkpoint queued or waiting for its sync becomes stale.
    void dropPending();
    // Tools that exit right after a pause, and tests, wait here for the
    // clean checkpoints still being written.
    static void waitForClean();

private:
    RunState &run;
    DiskWriter &writer;
    BlockFiller &blocks;
};
