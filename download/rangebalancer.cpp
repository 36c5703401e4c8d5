#include "download/rangebalancer.h"

#include "download/blockfiller.h"
#include "download/chunkconnection.h"
#include "download/chunktable.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/rangerequests.h"
#include "download/runstate.h"

#include <QDateTime>
#include <QDebug>

#include <limits>
#include <vector>

RangeBalancer::RangeBalancer(RunState &run, RangeRequests &requests, BlockFiller &blocks, DiskWriter &writer,
                             StartRange startRange)
    : run(run)
    , requests(requests)
    , blocks(blocks)
    , writer(writer)
    , startRange(std::move(startRange))
{
}

void RangeBalancer::beginAttempt(qint64 nowMs, qint64 bytes)
{
    startedMs = nowMs;
    baselineBytes = bytes;
}

void RangeBalancer::trySplit()
{
    DownloadTask *task = run.task;
    if (!task)
        return;
    const int limit = ChunkTable::connectionLimit(task->connectionCount, run.maxConnections);
    if (!ChunkTable::mayUseFreeConnection(task->supportsRange, run.stopping(), requests.liveRanges(), limit))
        return;

    // Past the split ceiling, or with every remainder below its minimum, the
    // free slot may still rescue a range stuck on a slow connection.
    const ChunkTable::Split split = ChunkTable::chooseSplit(task->chunks, limit);
    if (split.position < 0) {
        if (!task->chunks.isEmpty())
            tryHandover();
        return;
    }
    const int victimIndex = split.position;
    ChunkInfo *victim = &task->chunks[victimIndex];
    // The victim's request asked for the old end: it is cut off and the
    // range asked for again up to the cut.
    int victimRetries = 0;
    ChunkConnection *found = requests.take(victim->index);
    const bool wasActive = found != nullptr;
    if (found) {
        victimRetries = found->retries();
        blocks.flushAll();
        found->discardBuffered();
        requests.retire(found);
    }

    // The temporary file was made at full size before any range ran; one
    // missing now was removed behind our back, and a fresh empty file in its
    // place would hide that the bytes before the cut are gone. applySplit
    // numbers the new range after the last one; its handle is opened first,
    // so a failure leaves the ranges as they were.
    const int fresh = task->chunks.size();
    if (!writer.openRange(fresh, run.tempFilePath, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        if (wasActive)
            startRange(*victim, victimRetries);
        return;
    }
    const qint64 oldEnd = victim->endByte;
    const int n = ChunkTable::applySplit(task->chunks, split);
    // applySplit appended: the list's storage may have moved.
    victim = &task->chunks[victimIndex];
    qDebug() << "Chunk split: chunk" << victim->index << (wasActive ? "(active)" : "(inactive)") << "split at"
             << split.cut << "orig now" << victim->startByte << "-" << victim->endByte << "new chunk" << n
             << split.cut << "-" << oldEnd;
    writer.setWrittenOffset(n, split.cut);
    if (wasActive)
        startRange(*victim, victimRetries);
    startRange(task->chunks[n], 0);
}

void RangeBalancer::sampleRates(qint64 nowMs)
{
    const DownloadTask *task = run.task;
    if (!task)
        return;
    if (rateGeneration != run.generation) {
        rates.clear();
        handovers.clear();
        rateGeneration = run.generation;
    }
    // When each range's request went out: a window that starts over begins
    // there, with the count the request started from, so a connection is
    // judged on everything since it was asked for (its first burst and its
    // silence after it) rather than from the first tick that saw it.
    for (const ChunkConnection *connection : requests.all()) {
        const int index = connection->rangeIndex();
        if (index < 0 || index >= task->chunks.size() || task->chunks.at(index).completed)
            continue;
        const ChunkInfo &c = task->chunks.at(index);
        const qint64 requestStart = connection->requestStart();
        RateWindow &w = rates[c.index];
        if (!w.belongsTo(requestStart)) {
            w.restart(requestStart);
            const qint64 sent = connection->sentAt();
            if (sent > 0 && sent < nowMs)
                w.sample(sent, requestStart, requestStart - c.startByte);
        }
        w.sample(nowMs, requestStart, c.downloadedBytes);
    }
}

bool RangeBalancer::tryHandover()
{
    DownloadTask *task = run.task;
    if (!task || !task->supportsRange || !run.active())
        return false;
    // Speeds are only known once the progress tick has sampled this attempt.
    if (rateGeneration != run.generation || rates.isEmpty())
        return false;
    if (requests.liveRanges() == 0)
        return false;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<ChunkTable::Rate> measured;
    measured.reserve(task->chunks.size());
    for (int i = 0; i < task->chunks.size(); ++i) {
        const ChunkInfo &c = task->chunks.at(i);
        const auto it = rates.constFind(c.index);
        if (it == rates.constEnd())
            continue;
        ChunkTable::Rate r;
        r.position = i;
        r.live = !c.completed && requests.find(c.index);
        r.bytesPerSecond = it->rate();
        r.spanMs = it->spanMs();
        r.sinceSampleMs = now - it->lastSampleMs();
        r.handovers = handovers.value(c.index);
        r.remaining = c.remaining();
        measured.push_back(r);
    }
    // The attempt's own average: the measure for a range left slow on its
    // own once the others have finished unmeasured.
    const qint64 elapsedMs = now - startedMs;
    const qint64 average = elapsedMs > 0 ? (task->downloadedBytes - baselineBytes) * 1000 / elapsedMs : 0;
    const std::vector<ChunkTable::Handover> victims = ChunkTable::chooseHandovers(measured, average);

    bool moved = false;
    for (const ChunkTable::Handover &v : victims) {
        if (!run.active())
            break;
        ChunkInfo &victim = task->chunks[v.position];
        ChunkConnection *found = requests.take(victim.index);
        if (!found)
            continue;
        const int retries = found->retries();
        // Bytes already counted reach the writer before the range is asked
        // for again from its resume position.
        blocks.flushAll();
        found->discardBuffered();
        requests.retire(found);

        const int count = handovers.value(victim.index) + 1;
        handovers.insert(victim.index, count);
        qDebug() << "Chunk handover: chunk" << victim.index << "at" << v.bytesPerSecond << "B/s, median"
                 << v.medianBytesPerSecond << "B/s, about"
                 << (v.etaMs == std::numeric_limits<qint64>::max() ? -1 : v.etaMs / 1000)
                 << "s left; remainder" << victim.resumePosition() << "-" << victim.endByte
                 << "goes to a new connection, handover" << count << "of" << ChunkTable::MaxHandoversPerChunk;
        startRange(victim, retries);
        // The next sample starts the window over at the new request.
        rates[victim.index].restart(-1);
        moved = true;
    }
    return moved;
}
