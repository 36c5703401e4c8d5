#pragma once

#include "download/blockfiller.h"
#include "download/checkpoints.h"
#include "download/diskwriter.h"
#include "download/finisher.h"
#include "download/metaresume.h"
#include "download/partsequence.h"
#include "download/rangebalancer.h"
#include "download/rangerequests.h"
#include "download/rangerunner.h"
#include "download/requestbuilder.h"
#include "download/runcontrol.h"
#include "download/runstate.h"
#include "download/sizeprobe.h"
#include "download/targetlock.h"
#include "download/transfersettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

class CurlSession;
class DownloadTask;

// The transfer of one download, behind DownloadEngine. One worker serves one
// DownloadTask (the engine's own copy of the caller's task) at a time: it
// probes size and range support, cuts the file into ranges, fetches each
// over its own connection, hands the bytes to a writer thread, restarts
// stalled connections, lets free connections take over half of the largest
// remaining range, checks and verifies the result, syncs it to disk and
// moves it to its final name. Reports go out through signals.
//
// It is the owner of the parts that do each step and share one RunState:
// TargetLock, SizeProbe, MetaResume, RangeRequests, RangeRunner,
// RangeBalancer, BlockFiller, Checkpoints, Finisher and PartSequence (see
// download/README.md). It takes the engine's commands, starts, pauses and
// ends a run, and is the RunControl its parts report to.
//
// No byte of an answer is used before its head has been judged (status,
// range, size, validators); a file that changed on the server is never mixed
// with the bytes of the old one: the download starts over instead.
//
// One thread only: the one DownloadEngine runs it on. The disk side
// (handles, writes, marks, the periodic checkpoint) is DiskWriter's, on a
// thread of its own. Usable headless.
class TransferWorker : public QObject, private RunControl
{
    Q_OBJECT

public:
    explicit TransferWorker(const TransferSettings &settings = TransferSettings(), QObject *parent = nullptr);
    ~TransferWorker() override;

    void startDownload(DownloadTask *task);
    // Drains queued writes and saves the meta file before it returns (on the
    // worker's thread; the window's thread never calls it directly).
    void pauseDownload(DownloadTask *task);
    void cancelDownload(DownloadTask *task);
    void restartDownload(DownloadTask *task);
    bool isRunning() const { return run.running; }
    // A pause marks its checkpoint clean only once the temporary file has
    // reached stable storage, which happens on a pool thread of its own.
    // Tools that exit right after a pause, and tests, wait for that here.
    static void waitForCleanCheckpoints() { Checkpoints::waitForClean(); }

    DownloadTask *currentTask() const { return run.task; }

    // Taken at the next start; a run in progress keeps the ones it began with
    // for its proxy, and reads the connection count and retries as it goes.
    void setSettings(const TransferSettings &s);

    // From the settings at construction (a restart takes the retries afresh);
    // tests and tools adjust them later through the engine.
    void setMaxRetries(int retries) { run.maxRetries = retries; }
    void setTimeoutSeconds(int seconds) { run.timeoutSeconds = seconds; }

    // Test hook: the writer sleeps this long before every write.
    void setWriteDelayForTesting(int ms) { diskWriter.setWriteDelayForTesting(ms); }
    // Test hook: host look-ups of this engine go to this function instead of
    // the system resolver. It answers through the callback, or never.
    using HostLookup = RequestBuilder::HostLookup;
    void setHostLookupForTesting(HostLookup lookup) { requests.setHostLookupForTesting(std::move(lookup)); }
    // Test hook: simulates a crash — the engine forgets everything without
    // draining the writer or saving the meta file; the writer is detached
    // from the queue and stopped.
    void abandonForTesting();

signals:
    void progressUpdated(DownloadTask *task);
    void downloadCompleted(DownloadTask *task);
    void downloadFailed(DownloadTask *task, QString error);
    void downloadPaused(DownloadTask *task);
    void statusChanged(DownloadTask *task);
    // Something the user should know while the download goes on, in the
    // words to show (for instance that the server's file changed and the
    // download starts over).
    void notice(DownloadTask *task, QString message);

private:
    // RunControl
    void failRun(const QString &message) override;
    void endRun() override;
    void completeRun() override;
    void partFinished(const QString &finishedPath) override;
    void startOver(const QString &reason) override;
    void reportStatus() override;
    void noteRetry(int attempt, int delayMs, const QString &reason, bool proxyFailure) override;
    void stopClocks() override;

    // One attempt of the run: lock, meta file, probe or resume.
    void startAttempt(DownloadTask *t);
    void onProbe(const SizeProbe::Result &result);
    void planAndPrepare();
    void resumeFromMeta();
    // The ranges are ready: status Downloading, the clocks and the writer run.
    void beginTransfer();
    // Pause and destruction alike: transfers stopped, writes drained, the
    // checkpoint saved and the handles closed; temporary and meta files stay.
    void stopKeepingResume();
    void cleanup();
    // The temporary and meta files of t (and of its current part).
    static void removeFiles(const DownloadTask &t);
    void onWriteFailure();
    void onProgressTimer();
    // The settings' extra certificate authorities onto the transport.
    void applyTrust();

    TransferSettings settings;
    RunState run;
    // Every request of this worker, for all its tasks: connections, look-ups
    // and TLS sessions are reused from the probe to the ranges and from one
    // file to the next.
    CurlSession *transport;
    // Headers, proxy, share links, routing and the host look-up that the
    // first range requests wait for.
    RequestBuilder requests;
    // The writer thread, the range handles, the written marks and the
    // periodic checkpoint; its token, bumped by every later checkpoint,
    // start and cancel, also drops a pause's clean checkpoint still waiting
    // for its disk sync.
    DiskWriter diskWriter;
    TargetLock lock;
    SizeProbe probe;
    RangeRequests live;
    BlockFiller blocks;
    Checkpoints checkpoints;
    Finisher finisher;
    RangeBalancer balancer;
    RangeRunner ranges;
    MetaResume resume;
    PartSequence parts;
    QTimer progressTimer;
    QTimer metaTimer;
    QTimer pollTimer;
};
