#include "download/transferworker.h"

#include "download/chunkconnection.h"
#include "download/downloadtask.h"
#include "download/failurepolicy.h"
#include "download/responsecheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>

// Judges the head of a chunk answer once, before a byte of its body is read.
// Ready: the body may be read. Wait: no final status yet. Dropped: the
// answer was refused and its chunk is retried (or the download failed).
// Stop: the engine switched to another plan (single stream, start over);
// the caller must not go on with its list of replies.
TransferWorker::FirstResponse TransferWorker::checkFirstResponse(ChunkConnection &connection, ChunkInfo &chunk)
{
    if (connection.validated())
        return FirstResponse::Ready;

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
        attachSink(connection);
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
            dropConnection(&connection);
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
        dropConnection(&connection);
        failedChunks += 1;
        failDownload(tr("The server sent the file compressed (%1) although it was asked not to; nothing of it was saved")
                         .arg(QString::fromLatin1(answer.contentEncoding.trimmed())));
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::Multipart:
        // The whole file as one plain stream instead of unwrapping parts.
        qWarning() << "Chunk" << index << "rejected before write:" << result.reason << "- going on as one stream";
        dropConnection(&connection);
        switchToSingleStream(nullptr);
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::ServerChanged:
        // A range past byte 0 sent elsewhere, to a file of another size: the
        // address gives one file to the probe and another to the ranges, and
        // starting over would only find the same again.
        if (request.ranged && request.start > 0 && reply->url() != reply->request().url()
            && result.reason.startsWith(QLatin1String("size "))) {
            qWarning() << "Chunk" << index << "redirected to another file:" << result.reason;
            dropConnection(&connection);
            failDownload(tr("The address now gives a different file"));
            return FirstResponse::Stop;
        }
        dropConnection(&connection);
        restartAfterServerChange(result.reason);
        return FirstResponse::Stop;
    case ResponseCheck::Verdict::HttpError:
        // A client error will not change by asking again, unless this range
        // was answered well before.
        if (FailurePolicy::rangeErrorIsFinal(answer.status, chunk.downloadedBytes > 0)) {
            qWarning() << "Chunk" << index << "rejected before write:" << result.reason;
            dropConnection(&connection);
            failedChunks += 1;
            failDownload(tr("The server answered HTTP %1 for bytes %2-%3; the download stopped")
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
    const qint64 asked = FailurePolicy::retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc(),
                                                     qint64(timeoutSeconds) * 1000);
    dropConnection(&connection);
    chunk.completed = false;
    if (retries <= maxRetries) {
        qDebug() << "Chunk" << index << "retry" << retries << "after reject:" << result.reason;
        scheduleChunkRetry(index, asked >= 0 ? int(asked) : retries * 1000, retries,
                           QCoreApplication::translate("RetryState", "unexpected answer from the server"));
    } else {
        failedChunks += 1;
        failDownload(tr("Chunk %1: the server's answer was refused (%2); gave up after %3 retries")
                         .arg(index)
                         .arg(result.reason)
                         .arg(maxRetries));
        return FirstResponse::Stop;
    }
    return FirstResponse::Dropped;
}
