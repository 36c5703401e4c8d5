#pragma once

#include <QString>

// What the parts of a transfer ask of their owner: the steps that end or
// restart a run and the reports that go out to the engine. TransferWorker
// implements it; a part calls it instead of knowing the worker. Transfer
// thread only.
class RunControl
{
public:
    // The run fails with this message, in the words to show.
    virtual void failRun(const QString &message) = 0;
    // The run is over without a report (a cancel that overtook an answer).
    virtual void endRun() = 0;
    // The file is in place; the task (or its last part) is complete.
    virtual void completeRun() = 0;
    // The current part is in place; the next one starts, if any.
    virtual void partFinished(const QString &finishedPath) = 0;
    // The server's file changed: the download starts over from a new probe.
    virtual void startOver(const QString &reason) = 0;
    // The status changed; the engine is told.
    virtual void reportStatus() = 0;
    // Try `attempt` follows in delayMs; the window says so.
    virtual void noteRetry(int attempt, int delayMs, const QString &reason, bool proxyFailure) = 0;
    // The clocks of the run (progress, checkpoint, poll) stop.
    virtual void stopClocks() = 0;

protected:
    ~RunControl() = default;
};
