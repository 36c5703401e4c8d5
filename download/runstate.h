#pragma once

#include "base/configdefaults.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <limits>

class DownloadTask;

// What the parts of one transfer share about the run in progress: the task
// (the engine's own copy of the caller's), whether the run goes on or a
// pause or cancel has begun, which attempt it is on, the temporary file its
// ranges go to, how many ranges are finished and which wait for a retry, and
// the limits it runs with.
//
// Owned by TransferWorker and handed by reference to each of its parts; a
// part reads it and changes only what its own step decides. begin() is the
// one place a run's values start afresh. Transfer thread only.
struct RunState
{
    DownloadTask *task = nullptr;
    bool running = false;
    bool paused = false;
    bool cancelled = false;
    // Bumped by every start, start-over and finish: a timer or an answer
    // that belongs to an earlier attempt compares it and does nothing.
    qint64 generation = 0;
    // Where the ranges are written; empty until the run has one.
    QString tempFilePath;
    int completedChunks = 0;
    // The server named no size: the file is one stream that ends where its
    // answer ends (OpenEnd is the end of its one range until then), and no
    // checkpoint promises a resume.
    bool sizeUnknown = false;
    static constexpr qint64 OpenEnd = std::numeric_limits<qint64>::max() - 1;
    // Ranges waiting for a retry timer: they are not started early.
    QSet<int> retryWaiting;

    // The limits: from the settings, changed by the engine as it goes.
    int maxRetries = ConfigDefaults::kRetryCount;
    int timeoutSeconds = ConfigDefaults::kTimeoutSeconds;
    // Connections for a task that names none.
    int maxConnections = ConfigDefaults::kMaxConnections;

    void begin(DownloadTask *t)
    {
        task = t;
        running = true;
        paused = false;
        cancelled = false;
        generation += 1;
        tempFilePath.clear();
        completedChunks = 0;
        sizeUnknown = false;
        retryWaiting.clear();
    }

    // The run goes on: neither over nor being paused or cancelled.
    bool active() const { return task && running && !paused && !cancelled; }
    bool stopping() const { return paused || cancelled; }
    qint64 timeoutMs() const { return qint64(timeoutSeconds) * 1000; }
};
