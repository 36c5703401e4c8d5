#pragma once

#include <QCoreApplication>
#include <QString>

class BlockFiller;
class ChunkConnection;
class DiskWriter;
class Finisher;
class QObject;
class RangeBalancer;
class RangeRequests;
class RequestBuilder;
class RunControl;
struct ChunkInfo;
struct RunState;

// Runs the ranges of a download: starts their requests, judges each first
// answer before a byte of it is used (ResponseCheck, FailurePolicy), reads
// buffered bodies on the poll tick within the speed budget, ends a request
// (its last bytes read, the range finished or retried after a growing wait,
// or the run failed once its retries are used up), restarts a stalled
// connection, and goes on as one stream when the server ignores ranges.
//
// Owned by TransferWorker, used on its thread. The requests are
// RangeRequests', the bytes go through BlockFiller; what ends or restarts
// the run goes to RunControl. Its texts are the transfer's (context
// TransferWorker).
class RangeRunner
{
    Q_DECLARE_TR_FUNCTIONS(TransferWorker)

public:
    RangeRunner(QObject &context, RunState &run, RangeRequests &requests, BlockFiller &blocks, DiskWriter &writer,
                RangeBalancer &balancer, Finisher &finisher, const RequestBuilder &builder, RunControl &control);

    // retries: those the range used since its data last came.
    void start(ChunkInfo &chunk, int retries = 0);
    // Every unfinished range without a request.
    void startPending();
    // Waiting ranges while fewer than the task's connections are busy: a
    // resumed download may hold many more ranges than connections.
    void startIdle();
    // The poll tick.
    void poll();
    // What validated answers already hold is read before they are dropped.
    void salvage();

private:
    enum class FirstResponse {
        Ready,   // the body may be read
        Wait,    // no final status yet, or the end of the answer decides
        Dropped, // refused; the range is retried (or the run failed)
        Stop,    // the run changed its plan: the caller's list is stale
    };
    FirstResponse judgeFirst(ChunkConnection &connection, ChunkInfo &chunk);
    void finished(ChunkConnection *connection);
    bool finishDrained(ChunkConnection *connection, const ChunkInfo &chunk);
    bool restartIfStale(ChunkConnection &connection, ChunkInfo &chunk, qint64 nowMs);
    void scheduleRetry(int index, int delayMs, int retries, const QString &reason, bool proxyFailure = false);
    void retryOrFail(ChunkInfo &chunk, int retriesUsed, const QString &failMessage, const QString &logText,
                     const QString &reason, bool proxyFailure = false);
    void switchToSingleStream(ChunkConnection *keep);
    void rewindSingleStream(ChunkInfo &chunk);

    QObject &context;
    RunState &run;
    RangeRequests &requests;
    BlockFiller &blocks;
    DiskWriter &writer;
    RangeBalancer &balancer;
    Finisher &finisher;
    const RequestBuilder &builder;
    RunControl &control;
    // Rotates which reply reads first each tick, so a shared speed budget is
    // spread over all connections.
    int pollRotation = 0;
};
