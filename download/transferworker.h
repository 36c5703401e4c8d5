#pragma once

#include "download/requestbuilder.h"
#include "download/diskwriter.h"
#include "download/prefixhasher.h"
#include "download/speedmeter.h"
#include "download/transfersettings.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ChunkConnection;
class DownloadTask;
class FileLock;
class QHostInfo;
class CurlSession;
class QNetworkRequest;
struct ChunkInfo;

// The transfer of one download, behind DownloadEngine. One worker serves one
// DownloadTask (the engine's own copy of the caller's task) at a time: it probes size and range support, cuts the file
// into ranges, fetches each over its own connection, hands the bytes to a
// writer thread, restarts stalled connections, lets free connections take
// over half of the largest remaining range, checks and verifies the result,
// syncs it to disk and moves it to its final name. Reports go out through
// signals. Which ranges to plan, split, hand over and accept as complete is
// decided by ChunkTable; the engine acts on its answers.
//
// No byte of an answer is used before its head has been judged (status,
// range, size, validators); a file that changed on the server is never mixed
// with the bytes of the old one: the download starts over instead.
//
// One thread only: the one DownloadEngine runs it on. The disk side
// (handles, writes, marks, the periodic checkpoint) is DiskWriter's, on a
// thread of its own. Usable headless.
class TransferWorker : public QObject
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
    bool isRunning() const;
    // A pause marks its checkpoint clean only once the temporary file has
    // reached stable storage, which happens on a pool thread of its own.
    // Tools that exit right after a pause, and tests, wait for that here.
    static void waitForCleanCheckpoints();

    DownloadTask *currentTask() const { return task; }

    // Taken at the next start; a run in progress keeps the ones it began with
    // for its proxy, and reads the connection count and retries as it goes.
    void setSettings(const TransferSettings &s)
    {
        settings = s;
        requests.setProxy(s.proxy);
        applyTrust();
    }

    // From the settings at construction (a restart takes the retries afresh);
    // tests and tools adjust them later through the engine.
    void setMaxRetries(int retries) { maxRetries = retries; }
    void setTimeoutSeconds(int seconds) { timeoutSeconds = seconds; }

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

private slots:
    void onHeadReply(QNetworkReply *reply);
    void onChunkFinished(ChunkConnection *connection);
    void onChunkError(ChunkConnection *connection, QNetworkReply::NetworkError error);
    void onProgressTimer();
    void onMetaTimer();
    void onPollTimer();

private:
    // probe
    void onGetFallbackReply(QNetworkReply *reply);
    bool probeAnswerWanted(QNetworkReply *reply);
    void takeProbedSize(QNetworkReply *reply, qint64 size, bool rangeOk);
    void watchProbe(QNetworkReply *reply, void (TransferWorker::*handle)(QNetworkReply *));
    void sendHeadProbe();
    void sendGetProbe();
    bool retryProbe(QNetworkReply *reply);
    void failProbe(QNetworkReply *reply);
    void finishEmptyFile();
    // resume: a meta file is only used once the probe agrees with it
    bool takeProbeResult(QNetworkReply *reply);
    void discardResume();
    void resumeFromMeta();
    void startIdleChunks();
    void restartAfterServerChange(const QString &reason);
    // first response of a chunk request
    enum class FirstResponse { Ready, Wait, Dropped, Stop };
    FirstResponse checkFirstResponse(ChunkConnection &connection, ChunkInfo &chunk);
    // planning, preparation, requests
    void planChunks();
    void prepareTargetFile();
    // retries: those the range used since its data last came.
    void startChunk(ChunkInfo &chunk, int retries = 0);
    void startPendingChunks();
    void rebalanceReadBuffers();
    int concurrentRequests() const;
    qint64 replyReadBufferShare() const;
    // How full a sink's block gets before it goes to the writer.
    qint64 sinkBlockBytes() const;
    // data path and writer
    // Every block still being filled goes to the writer.
    void flushPendingWrite();
    // The block the poll tick fills; that of a range's sink.
    void flushReadBlock();
    void flushSinkBlock(int rangeIndex);
    // The body of a validated answer straight from the transport into its
    // range's block (no limit in force); see ChunkConnection::setSink.
    void attachSink(ChunkConnection &connection);
    qint64 takeIntoRange(int rangeIndex, const char *data, qint64 size);
    qint64 readIntoChunk(ChunkConnection &connection, ChunkInfo &chunk, qint64 maxBytes);
    void discardAvailable(QNetworkReply *reply);
    bool saveCleanCheckpoint();
    void dropPendingCleanCheckpoint();
    void enqueueCheckpoint();
    void onWriteFailure();
    // target lock and link-safe handles
    bool lockTarget();
    bool holdTargetLock(const DownloadTask *t);
    void unlockTarget();
    bool openChunkHandle(ChunkInfo &chunk, QIODevice::OpenMode mode, QString *error);
    // Pause and destruction alike: transfers stopped, writes drained, the
    // checkpoint saved and the handles closed; temporary and meta files stay.
    void stopKeepingResume();
    // end of a request
    // retries: the count the range's next request carries; reason: why, in
    // the user's words, for the task's retry state.
    void scheduleChunkRetry(int index, int delayMs, int retries, const QString &reason,
                            bool proxyFailure = false);
    void retryOrFail(ChunkInfo &chunk, int retriesUsed, const QString &failMessage, const QString &logText,
                     const QString &reason, bool proxyFailure = false);
    // The task waits for try `attempt` in delayMs: the window says so.
    void noteRetry(int attempt, int delayMs, const QString &reason, bool proxyFailure);
    // The live request of a range, if any.
    ChunkConnection *connectionFor(int chunkIndex) const;
    // Unfinished ranges with a live request.
    int liveRangeCount() const;
    void dropConnection(ChunkConnection *connection);
    void retireConnection(ChunkConnection *connection);
    void handleChunkFinished(ChunkConnection *connection);
    bool finishDrainedReply(ChunkConnection *connection, const ChunkInfo &chunk);
    void switchToSingleStream(ChunkConnection *keep);
    bool restartSingleStreamAtZero(ChunkInfo &chunk);
    // stale and split
    bool checkStale(ChunkConnection &connection, ChunkInfo &chunk, qint64 now);
    void trySplitChunk();
    ChunkConnection *takeConnection(int chunkIndex);
    bool tryHandover();
    void sampleChunkRates(qint64 nowMs);
    // finishing
    void checkCompletion();
    void startVerificationThenFinalize();
    QString contentHash() const;
    bool hasContentHash() const;
    // What the pool found about a finished temporary file: empty error when
    // it may be renamed. wrongContent: the bytes are wrong, so nothing of
    // them is worth resuming from.
    struct FinishCheck
    {
        QString error;
        bool wrongContent = false;
    };
    // digest: the job of the hasher that followed the written prefix, or
    // none; without one (or when it could not read) the file is hashed whole.
    static FinishCheck checkAndSyncContent(QString filePath, QString expectedHash,
                                           std::function<QString()> digest);
    static QString verifyContent(QString filePath, QString expectedHash, const QString &knownDigest);
    // Hash while downloading: from byte 0 of the temporary file afresh, or
    // as far as it is final now.
    void restartHashing();
    // The settings' extra certificate authorities onto the transport.
    void applyTrust();
    void advanceHashing();
    void finalizeDownload();
    void continueWithNextPart(const QString &finishedPath);
    bool checkFinishedPartsFirst();
    static int firstBadPart(QStringList paths, QStringList hashes);
    // The ranges are ready: status Downloading, the clocks and the writer run.
    void beginTransfer();
    // common ends
    // Aborts the probe in flight, if any; its answer is not waited for.
    void dropProbe();
    void cleanup();
    void failDownload(const QString &message);
    void detachAllReplies();
    void closeChunkFiles(bool flush);
    void stopTimers();
    void salvageReceivedData();


    TransferSettings settings;
    DownloadTask *task = nullptr;
    // Every request of this worker, for all its tasks: connections, look-ups
    // and TLS sessions are reused from the probe to the ranges and from one
    // file to the next.
    CurlSession *transport = nullptr;
    // The live requests, at most one per range; owned, and let go with
    // deleteLater, so a pointer taken in a loop stays valid to compare.
    QList<ChunkConnection *> connections;
    QString tempFilePath;
    SpeedMeter speedMeter;
    QTimer progressTimer;
    QTimer metaTimer;
    QTimer pollTimer;
    bool running = false;
    bool paused = false;
    bool cancelled = false;
    std::atomic<int> completedChunks{0};
    std::atomic<int> failedChunks{0};
    int maxRetries = ConfigDefaults::kRetryCount;
    int timeoutSeconds = ConfigDefaults::kTimeoutSeconds;
    qint64 startGeneration = 0;
    // The writer thread, the range handles, the written marks and the
    // periodic checkpoint. Its token, bumped by every later checkpoint, start
    // and cancel, also drops a pause's clean checkpoint still waiting for
    // its disk sync.
    DiskWriter diskWriter;
    // SHA-256 of the temporary file's written prefix, when a digest is
    // expected; started with the transfer, from byte 0 again whenever
    // bytes below the prefix are to be written anew.
    PrefixHasher prefixHasher;
    bool hashing = false;
    qint64 lastHashAdvanceMs = 0;
    // One block per range fed by a sink, written when full or flushed.
    struct SinkBlock
    {
        QByteArray data;
        qint64 offset = 0;
    };
    QHash<int, SinkBlock> sinkBlocks;
    QByteArray pendingBuffer;
    int pendingChunkIndex = -1;
    qint64 pendingOffset = 0;

    // Held for the whole run: no second download writes the same target. A
    // pause's checkpoint, written off this thread, keeps its own reference,
    // so the lock lasts until that checkpoint is on disk; a resume of this
    // engine meanwhile takes it back through lastLock.
    std::shared_ptr<FileLock> targetLock;
    std::weak_ptr<FileLock> lastLock;
    // Headers, proxy, share links, routing and the host look-up that the
    // first chunk requests wait for.
    RequestBuilder requests;
    // Rotates which reply reads first each tick, so a shared speed budget is
    // spread over all connections.
    int pollRotation = 0;
    // The probe request in flight (HEAD or GET), to drop it on pause/cancel.
    QNetworkReply *probeReply = nullptr;
    // Slow-connection handover: recent speed per chunk index and how often
    // each chunk went to a fresh connection, for the attempt rateGeneration
    // (a startGeneration value); a new attempt starts both afresh.
    QHash<int, RateWindow> chunkRates;
    QHash<int, int> chunkHandovers;
    qint64 rateGeneration = -1;
    // When the ranges of this attempt began (ms since the epoch), and the
    // bytes counted then: the attempt's average speed.
    qint64 transferStartedMs = 0;
    qint64 transferBaselineBytes = 0;
    // Probe rounds (HEAD, then GET) of this attempt that failed transiently.
    int probeRetries = 0;
    // When this attempt's first probe was sent (ms since the epoch).
    qint64 probeStartedMs = 0;
    // Id of the task whose finished parts were checked against the disk (and
    // their digests) by this engine; done once, at its first start here.
    QString partsCheckedFor;
    bool partsChecked = false;
    // A loaded meta file waiting for the probe's verdict: what it claimed
    // before the probe overwrote the task's size and range flag.
    bool resumePending = false;
    qint64 resumeSize = 0;
    bool resumeRange = false;
    QString resumeTempPath;
    QString resumeMetaPath;
    // Start-overs because the server's file changed, in this run; a server
    // whose file changes on every request must not restart it forever.
    int serverChangeRestarts = 0;
    bool restartingForChange = false;
    // Chunks waiting for a retry timer: they are not started early.
    QSet<int> retryWaiting;
};
