#include "download/rangerunner.h"

#include "base/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/blockfiller.h"
#include "download/chunkconnection.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "download/failurepolicy.h"
#include "download/finisher.h"
#include "download/metacheck.h"
#include "download/rangebalancer.h"
#include "download/rangerequests.h"
#include "download/requestbuilder.h"
#include "download/responsecheck.h"
#include "download/retrystate.h"
#include "download/runcontrol.h"
#include "download/runstate.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

namespace {
constexpr int MaxStaleDelayMs = 10000;
} // namespace

RangeRunner::RangeRunner(QObject &context, RunState &run, RangeRequests &requests, BlockFiller &blocks,
                         DiskWriter &writer, RangeBalancer &balancer, Finisher &finisher,
                         const RequestBuilder &builder, RunControl &control)
    : context(context)
    , run(run)
    , requests(requests)
    , blocks(blocks)
    , writer(writer)
    , balancer(balancer)
    , finisher(finisher)
    , builder(builder)
    , control(control)
{
    requests.setHandlers([this](ChunkConnection *c) { finished(c); },
                         [this](int index, int retries) {
                             RunState &state = this->run;
                             if (!state.active() || index < 0 || index >= state.task->chunks.size())
                                 return;
                             ChunkInfo &chunk = state.task->chunks[index];
                             if (!chunk.completed)
                                 start(chunk, retries);
                         });
}

void RangeRunner::start(ChunkInfo &chunk, int retries)
{
    if (run.stopping() || !run.task)
        return;
    // Without ranges the server always starts at byte 0, so a retry or a
    // resume starts the stream, its count and the file over at 0.
    if (!run.task->supportsRange && chunk.downloadedBytes > 0)
        rewindSingleStream(chunk);
    requests.open(chunk, retries);
}

void RangeRunner::startPending()
{
    if (!run.task)
        return;
    for (int i = 0; i < run.task->chunks.size(); ++i) {
        if (!run.active())
            return;
        ChunkInfo &c = run.task->chunks[i];
        if (!c.completed && !requests.find(c.index))
            start(c);
    }
}

void RangeRunner::startIdle()
{
    DownloadTask *task = run.task;
    if (!task)
        return;
    int limit = task->connectionCount;
    if (limit <= 0)
        limit = run.maxConnections;
    limit = qBound(1, limit, MetaCheck::MaxPlannedChunks);
    int busy = requests.liveRanges();
    for (int i = 0; i < task->chunks.size() && busy < limit; ++i) {
        if (!run.active())
            return;
        ChunkInfo &c = task->chunks[i];
        if (c.completed || requests.find(c.index) || run.retryWaiting.contains(c.index))
            continue;
        start(c);
        ++busy;
    }
}

void RangeRunner::poll()
{
    if (!run.task || run.stopping() || writer.backlogged())
        return;
    // Reading may drop, add or replace requests; the list is walked as it
    // was at the start of the tick.
    const QList<ChunkConnection *> snapshot = requests.all();
    const int count = snapshot.size();
    if (count == 0)
        return;

    BandwidthLimiter *limiter = BandwidthLimiter::instance();
    const bool limited = limiter->isLimited();
    // Sinks take the data only while nothing limits it: under a limit the
    // body is buffered and read here within the budget. One that the
    // writer's queue held back goes on now that there is room.
    for (ChunkConnection *c : snapshot) {
        if (!c->hasSink())
            continue;
        if (limited) {
            blocks.flushSinkBlock(c->rangeIndex());
            c->setSink(nullptr);
        } else {
            c->resume();
        }
    }
    // Under a shared budget whoever reads first wins; rotating the order
    // spreads it over every connection.
    const int first = limited ? (pollRotation++ % count) : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    for (int k = 0; k < count; ++k) {
        if (!run.task || !run.running)
            break;
        ChunkConnection *connection = snapshot.at((first + k) % count);
        if (!requests.contains(connection))
            continue;
        const int index = connection->rangeIndex();
        if (index < 0 || index >= run.task->chunks.size())
            continue;
        ChunkInfo &chunk = run.task->chunks[index];

        if (restartIfStale(*connection, chunk, now))
            continue;
        const FirstResponse judged = judgeFirst(*connection, chunk);
        if (judged == FirstResponse::Stop)
            break;
        if (judged != FirstResponse::Ready)
            continue;
        if (finishDrained(connection, chunk))
            continue;

        const qint64 avail = connection->bytesAvailable();
        if (avail <= 0)
            continue;
        const qint64 remaining = chunk.remaining();
        if (remaining <= 0) {
            connection->discardBuffered();
            continue;
        }
        qint64 want = qMin(avail, remaining);
        if (limited) {
            const qint64 granted = limiter->acquire(want);
            // Data waiting for the budget is a live connection, not a stall.
            if (granted < want)
                connection->heldByBudget(now);
            want = granted;
            if (want <= 0)
                continue;
        }
        blocks.readInto(*connection, chunk, want);
    }
    blocks.flushReadBlock();
    finisher.advanceHashingNow(now);
}

void RangeRunner::salvage()
{
    // What the replies already hold has crossed the network; keeping it
    // spares a resume from fetching it again. Only answers that passed the
    // first-response check are trusted.
    if (!run.task)
        return;
    const QList<ChunkConnection *> live = requests.all();
    for (ChunkConnection *r : live) {
        const int index = r->rangeIndex();
        if (index < 0 || index >= run.task->chunks.size() || !r->validated())
            continue;
        const int code = r->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code != 200 && code != 206)
            continue;
        if (code == 200 && r->requestStart() != 0)
            continue;
        ChunkInfo &c = run.task->chunks[index];
        const qint64 n = qMin(r->bytesAvailable(), c.remaining());
        if (n > 0)
            BandwidthLimiter::instance()->consume(blocks.readInto(*r, c, n));
    }
    blocks.flushAll();
}

// Judges the head of a range's answer once, before a byte of its body is
// read.
RangeRunner::FirstResponse RangeRunner::judgeFirst(ChunkConnection &connection, ChunkInfo &chunk)
{
    if (connection.validated())
        return FirstResponse::Ready;

    DownloadTask *task = run.task;
    QNetworkReply *reply = connection.reply();
    ResponseCheck::Request request;
    request.ranged = task->supportsRange;
    request.start = connection.requestStart();
    request.end = chunk.endByte;
    request.fileSize = task->fileSize;
    request.etag = task->etag;
    request.lastModified = task->lastModified;

    ResponseCheck::Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentRange = reply->rawHeader("Content-Range");
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    answer.contentLength = length.isValid() ? length.toLongLong() : -1;
    answer.etag = reply->rawHeader("ETag");
    answer.lastModified = reply->rawHeader("Last-Modified");
    answer.contentEncoding = reply->rawHeader("Content-Encoding");
    answer.contentType = reply->rawHeader("Content-Type");

    const ResponseCheck::Result result = ResponseCheck::judge(request, answer);
    const int index = chunk.index;
    switch (result.verdict) {
    case ResponseCheck::Verdict::NotYet:
        return FirstResponse::Wait;
    case ResponseCheck::Verdict::Accept:
        connection.markValidated();
        blocks.attachSink(connection);
        return FirstResponse::Ready;
    case ResponseCheck::Verdict::RangesIgnored:
        // The whole file from byte 0 is exactly what a single range that
        // starts at 0 asked for.
        if (task->chunks.size() == 1 && chunk.startByte == 0 && connection.requestStart() == 0) {
            connection.markValidated();
            return FirstResponse::Ready;
        }
        qWarning() << "Chunk" << index << "got HTTP 200 instead of 206 - server doesn't support Range";
        // The answer is the whole current file from byte 0: the download
        // goes on as one stream on it.
        if (reply->isFinished()) {
            requests.drop(&connection);
            switchToSingleStream(nullptr);
        } else {
            switchToSingleStream(&connection);
        }
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::Encoded:
        // Asked for identity and answered otherwise: the server does it to
        // every request, so asking again changes nothing. Not a byte of it
        // is written.
        qWarning() << "Chunk" << index << "rejected before write:" << result.reason;
        requests.drop(&connection);
        control.failRun(tr("The server sent the file compressed (%1) although it was asked not to; nothing of it was saved")
                            .arg(QString::fromLatin1(answer.contentEncoding.trimmed())));
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::Multipart:
        // The whole file as one plain stream instead of unwrapping parts.
        qWarning() << "Chunk" << index << "rejected before write:" << result.reason << "- going on as one stream";
        requests.drop(&connection);
        switchToSingleStream(nullptr);
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::ServerChanged:
        // A range past byte 0 sent elsewhere, to a file of another size: the
        // address gives one file to the probe and another to the ranges, and
        // starting over would only find the same again.
        if (request.ranged && request.start > 0 && reply->url() != reply->request().url() && result.sizeChanged) {
            qWarning() << "Chunk" << index << "redirected to another file:" << result.reason;
            requests.drop(&connection);
            control.failRun(tr("The address now gives a different file"));
            return FirstResponse::Stop;
        }
        requests.drop(&connection);
        control.startOver(result.reason);
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::HttpError:
        // A client error will not change by asking again, unless this range
        // was answered well before.
        if (FailurePolicy::rangeErrorIsFinal(answer.status, chunk.downloadedBytes > 0)) {
            qWarning() << "Chunk" << index << "rejected before write:" << result.reason;
            requests.drop(&connection);
            control.failRun(tr("The server answered HTTP %1 for bytes %2-%3; the download stopped")
                                .arg(answer.status)
                                .arg(request.start)
                                .arg(request.end));
            return FirstResponse::Stop;
        }
        // With one range, or once the answer has ended, the end of the
        // answer decides (as an error); with several ranges in flight the
        // answer is dropped and the range retried like a wrong range, after
        // its retry count in seconds.
        if (reply->isFinished() || !(task->supportsRange && task->chunks.size() >= 2))
            return FirstResponse::Wait;
        break;
    case ResponseCheck::Verdict::WrongRange:
        break;
    }

    qWarning() << "Chunk" << index << "rejected before write:" << result.reason << "- discarding body and retrying";
    const int retries = connection.retries() + 1;
    // A server that says when to come back (429, 503) is asked then, within
    // the time-out.
    const qint64 asked =
        FailurePolicy::retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc(), run.timeoutMs());
    requests.drop(&connection);
    chunk.completed = false;
    if (retries > run.maxRetries) {
        control.failRun(tr("Chunk %1: the server's answer was refused (%2); gave up after %3 retries")
                            .arg(index)
                            .arg(result.reason)
                            .arg(run.maxRetries));
        return FirstResponse::Stop;
    }
    qDebug() << "Chunk" << index << "retry" << retries << "after reject:" << result.reason;
    scheduleRetry(index, asked >= 0 ? int(asked) : retries * 1000, retries,
                  QCoreApplication::translate("RetryState", "unexpected answer from the server"));
    return FirstResponse::Dropped;
}

bool RangeRunner::finishDrained(ChunkConnection *connection, const ChunkInfo &chunk)
{
    if (!connection->draining() || (connection->bytesAvailable() > 0 && chunk.remaining() > 0))
        return false;
    connection->setDraining(false);
    finished(connection);
    return true;
}

// The end of a request: its last bytes read, then the range finished, or
// asked again.
void RangeRunner::finished(ChunkConnection *connection)
{
    QNetworkReply *reply = connection->reply();
    const int index = connection->rangeIndex();
    bool validated = connection->validated();
    requests.remove(connection);
    connection->setDraining(false);
    // The request goes, unless the reply's buffered rest is still to be
    // read.
    auto release = qScopeGuard([this, connection]() { requests.retire(connection); });

    DownloadTask *task = run.task;
    if (!reply || !task || index < 0 || index >= task->chunks.size()) {
        qDebug() << "onChunkFinished: invalid chunkIndex" << index;
        return;
    }
    ChunkInfo &chunk = task->chunks[index];
    if (run.cancelled) {
        control.endRun();
        return;
    }
    if (run.paused)
        return;
    // What its sink gathered of the range is written now, not at the next
    // checkpoint.
    if (connection->hasSink()) {
        connection->setSink(nullptr);
        blocks.flushSinkBlock(index);
    }
    const qint64 length = chunk.length();

    // An answer that ended before a poll tick saw it is judged here, by the
    // same rules, before any of its bytes are used.
    if (!validated) {
        const FirstResponse judged = judgeFirst(*connection, chunk);
        if (judged == FirstResponse::Dropped || judged == FirstResponse::Stop)
            return;
        validated = judged == FirstResponse::Ready;
    }

    // Under a speed limit the rest still buffered in the reply is read by
    // the poll tick within the budget; taken here at once, the ends of
    // several ranges finishing together would overshoot the limit.
    if (validated && chunk.remaining() > 0 && reply->bytesAvailable() > 0 && BandwidthLimiter::instance()->isLimited()) {
        release.dismiss();
        connection->setDraining(true);
        requests.add(connection);
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Chunk" << index << "finished with error:"
                 << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
                 << withUrlsForDisplay(reply->errorString());
        // What arrived before the connection broke is still in the reply and
        // is as good as any other byte of the range.
        if (validated && chunk.downloadedBytes < length && reply->bytesAvailable() > 0) {
            BandwidthLimiter::instance()->consume(blocks.readInto(*connection, chunk, length - chunk.downloadedBytes));
            blocks.flushAll();
        }
        connection->discardBuffered();
        if (chunk.downloadedBytes < length) {
            const QString errorText = withUrlsForDisplay(reply->errorString());
            chunk.completed = false;
            retryOrFail(chunk, connection->retries(),
                        tr("Chunk %1 failed after %2 retries: %3").arg(index).arg(run.maxRetries).arg(errorText),
                        QStringLiteral("retrying after error, retry"), RetryState::reasonFor(reply->error(), errorText),
                        RetryState::failsAtProxy(reply->error(), builder.proxyInUse()));
        } else {
            qDebug() << "Chunk" << index << "completed despite error (all bytes received)";
            chunk.completed = true;
            run.completedChunks += 1;
            startIdle();
            finisher.checkCompletion();
        }
        return;
    }

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "Chunk" << index << "finished. HTTP" << code << "Content-Range:" << reply->rawHeader("Content-Range")
             << "remaining bytes:" << reply->bytesAvailable();

    // What the user reads if the range runs out of retries.
    const auto incomplete = [&chunk, index, length]() {
        return tr("Chunk %1 is incomplete: %2 bytes downloaded, %3 bytes expected")
            .arg(index)
            .arg(chunk.downloadedBytes)
            .arg(length);
    };
    const QString brokenOff = QCoreApplication::translate("RetryState", "the answer broke off");
    if (!validated) {
        // Ended without a status that could be judged: nothing of it is used.
        connection->discardBuffered();
        chunk.completed = false;
        retryOrFail(chunk, connection->retries(), incomplete(),
                    QStringLiteral("retrying after an answer without status, retry"), brokenOff);
        return;
    }

    // The last bytes: read in full, the surplus past the range dropped.
    const qint64 avail = reply->bytesAvailable();
    if (avail > 0) {
        const qint64 remaining = length - chunk.downloadedBytes;
        if (avail > remaining)
            qDebug() << "Chunk" << index << "received" << avail << "but only needed" << remaining << "- truncating";
        if (remaining > 0) {
            BandwidthLimiter::instance()->consume(blocks.readInto(*connection, chunk, remaining));
            blocks.flushAll();
        }
        connection->discardBuffered();
    }

    // Of a file of unknown size, a whole answer is the whole file.
    if (run.sizeUnknown && chunk.endByte == RunState::OpenEnd) {
        qInfo() << "The stream of unknown size ended after" << chunk.downloadedBytes << "bytes";
        task->fileSize = chunk.downloadedBytes;
        if (task->fileSize == 0) {
            task->chunks.clear();
            run.completedChunks = 0;
            finisher.checkCompletion();
            return;
        }
        chunk.endByte = chunk.startByte + chunk.downloadedBytes - 1;
    }
    if (chunk.downloadedBytes == chunk.length()) {
        chunk.completed = true;
        run.completedChunks += 1;
        startIdle();
        balancer.trySplit();
        finisher.checkCompletion();
        return;
    }
    qWarning() << "Chunk" << index << "size mismatch: downloaded" << chunk.downloadedBytes << "expected" << length;
    chunk.completed = false;
    retryOrFail(chunk, connection->retries(), incomplete(), QStringLiteral("retrying due to size mismatch, retry"),
                brokenOff);
}

// A connection that brought nothing for the time-out is dropped and its
// range asked again after a growing wait, until the retries are used up.
bool RangeRunner::restartIfStale(ChunkConnection &connection, ChunkInfo &chunk, qint64 nowMs)
{
    const ChunkConnection::Stale verdict = connection.checkStale(nowMs, run.timeoutMs());
    if (!verdict.stale)
        return false;
    const int index = chunk.index;
    qWarning() << "Chunk" << index << "stale for" << verdict.idleMs / 1000 << "s, aborting and retrying";
    const int r = connection.retries() + 1;
    requests.drop(&connection);
    chunk.completed = false;
    if (r > run.maxRetries) {
        control.failRun(tr("Chunk %1 timed out: no data for %2 seconds").arg(index).arg(run.timeoutSeconds));
        return true;
    }
    const int delay = qMin(r * 1000, MaxStaleDelayMs);
    qDebug() << "Chunk" << index << "retrying due to stale connection, retry" << r << "after" << delay << "ms";
    scheduleRetry(index, delay, r, QCoreApplication::translate("RetryState", "no data for %1 s").arg(verdict.idleMs / 1000));
    return true;
}

void RangeRunner::retryOrFail(ChunkInfo &chunk, int retriesUsed, const QString &failMessage, const QString &logText,
                              const QString &reason, bool proxyFailure)
{
    if (retriesUsed >= run.maxRetries) {
        control.failRun(failMessage);
        return;
    }
    const int retries = retriesUsed + 1;
    qDebug().noquote() << "Chunk" << chunk.index << logText << retries;
    blocks.flushAll();
    scheduleRetry(chunk.index, retries * 1000, retries, reason, proxyFailure);
}

void RangeRunner::scheduleRetry(int index, int delayMs, int retries, const QString &reason, bool proxyFailure)
{
    control.noteRetry(retries, delayMs, reason, proxyFailure);
    const qint64 gen = run.generation;
    run.retryWaiting.insert(index);
    QTimer::singleShot(delayMs, &context, [this, index, gen, retries]() {
        // A timer outliving its attempt (failed, cancelled, finished,
        // restarted) must not revive a range whose handle is gone.
        if (gen != run.generation)
            return;
        run.retryWaiting.remove(index);
        if (!run.active() || index < 0 || index >= run.task->chunks.size())
            return;
        ChunkInfo &chunk = run.task->chunks[index];
        if (chunk.completed || requests.find(index))
            return;
        start(chunk, retries);
    });
}

// A single stream fetched again from byte 0: its count and the file start
// over.
void RangeRunner::rewindSingleStream(ChunkInfo &chunk)
{
    DownloadTask *task = run.task;
    blocks.flushAll();
    writer.drain();
    task->downloadedBytes = qMax<qint64>(0, task->downloadedBytes - chunk.downloadedBytes);
    chunk.downloadedBytes = 0;
    chunk.completed = false;
    writer.truncateRange(chunk.index);
    writer.setWrittenOffset(chunk.index, chunk.startByte);
    finisher.restartHashing();
}

// The server ignores ranges: the whole file comes as one stream from byte 0,
// on `keep` (an answer of the whole file already running) or a new request.
void RangeRunner::switchToSingleStream(ChunkConnection *keep)
{
    DownloadTask *task = run.task;
    qWarning() << "Server ignores byte ranges - continuing as a single stream from byte 0";
    blocks.flushAll();

    const QList<ChunkConnection *> drop = requests.all();
    for (ChunkConnection *c : drop) {
        requests.remove(c);
        if (c != keep)
            requests.retire(c);
    }
    if (keep) {
        // The whole file from byte 0: the one range of the new layout.
        keep->rebind(0, 0);
        keep->markValidated();
        keep->setDraining(false);
        requests.add(keep);
    }

    writer.drain();
    writer.closeRanges(false);

    task->supportsRange = false;
    task->connectionCount = 1;
    task->chunks.clear();
    ChunkInfo c;
    c.index = 0;
    c.startByte = 0;
    c.endByte = task->fileSize - 1;
    task->chunks.append(c);
    task->downloadedBytes = 0;
    run.completedChunks = 0;
    writer.resetWrittenOffsets(task->chunks);
    finisher.restartHashing();

    ChunkInfo &only = task->chunks.first();
    // Truncated to start over at byte 0; it was created when the ranges were
    // planned, so it is never created here.
    QString why;
    if (!writer.openRange(only.index, run.tempFilePath,
                          QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly, &why)) {
        if (keep)
            requests.drop(keep);
        control.failRun(tr("Cannot open the temporary file: %1\nError: %2").arg(run.tempFilePath, why));
        return;
    }
    if (keep)
        requests.rebalance();
    else
        start(only);
}
