/*
 * Finds out the file size and whether the server accepts ranges, then hands over to planning and
 * file preparation. A HEAD answer is tried first, and if it ends in an error a one-byte ranged GET
 * takes its place. Both answers pass through probeAnswerWanted, fill in fileSize and
 * supportsRange, and let takeProbeResult claim the result before chunks are planned.
 */
#include "download/downloadengine.h"

#include "download/downloadtask.h"

#include <QDebug>
#include <QHttp2Configuration>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {
// Strictly above this size ranges are assumed even if the server does not announce them: 1048577
// bytes without Accept-Ranges counts as range-capable, 1048576 does not.
constexpr qint64 AssumeRangesAbove = 1048576;
}

// Every probe answer is released; one that arrives after a cancel ends the
// attempt, and one that arrives after a pause is dropped (the task stays
// paused and the next start probes again).
bool DownloadEngine::probeAnswerWanted(QNetworkReply *reply)
{
    // deleteLater waits for the event loop, so the callers can still read headers and errors from
    // the reply after this returns.
    reply->deleteLater();
    if (cancelled) {
        cleanup();
        return false;
    }
    return !paused && task;
}

void DownloadEngine::onHeadReply(QNetworkReply *reply)
{
    if (!probeAnswerWanted(reply))
        return;

    // A failed HEAD says nothing about the file itself, so the task is not failed yet; the GET
    // probe decides.
    if (reply->error() != QNetworkReply::NoError) {
        sendGetProbe();
        return;
    }

    const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const QString acceptRanges = QString::fromLatin1(reply->rawHeader("Accept-Ranges"));
    const bool rangeOk = acceptRanges == QLatin1String("bytes");
    qDebug() << "HEAD response: status"
             << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
             << "fileSize:" << size << "Accept-Ranges:" << acceptRanges
             << "supportsRange:" << (rangeOk || size > AssumeRangesAbove ? "true" : "false");

    task->fileSize = size;
    task->supportsRange = rangeOk || size > AssumeRangesAbove;
    if (size > 0) {
        if (takeProbeResult(reply))
            return;
        // Planning comes first because prepareTargetFile opens its handles on the planned chunks.
        planChunks();
        prepareTargetFile();
        return;
    }
    task->errorMessage = QStringLiteral("无法获取文件大小");
    task->status = DownloadTask::Failed;
    running = false;
    emit downloadFailed(task, QStringLiteral("无法获取文件大小"));
    cleanup();
}

void DownloadEngine::sendGetProbe()
{
    QNetworkRequest request{QUrl(rewriteShareLink(task->url))};
    dressRequest(request);
    // One byte is enough: a partial answer carries the full size after the slash in Content-Range.
    request.setRawHeader("Range", "bytes=0-0");
    request.setTransferTimeout(timeoutSeconds * 1000);
    request.setHttp2Configuration(QHttp2Configuration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    applyProxy();
    QNetworkReply *get = networkManager->get(request);
    probeReply = get;
    // Captured so that an answer belonging to an earlier start can be told apart from the current
    // attempt.
    const qint64 gen = startGeneration;
    // A server that ignores the range sends the whole file to this request.
    // Its headers already say all the probe needs, so the answer is judged
    // as soon as the body starts and the rest is never fetched; waiting for
    // the end would hold the whole file in memory first.
    get->setReadBufferSize(65536);
    connect(get, &QNetworkReply::readyRead, this, [this, get, gen]() {
        if (probeReply != get || gen != startGeneration)
            return;
        const int code = get->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error body is not judged here; the finished handler picks it up once the reply's
        // error is set.
        if (code < 200 || code > 299)
            return;
        // abort() emits finished, which would run the fallback a second time, so the signals are
        // cut first. The reply is judged before the abort because afterwards it would report a
        // cancelled operation as its error.
        disconnect(get, nullptr, this, nullptr);
        probeReply = nullptr;
        onGetFallbackReply(get);
        get->abort();
    });
    connect(get, &QNetworkReply::finished, this, [this, get, gen]() {
        if (probeReply == get)
            probeReply = nullptr;
        if (gen != startGeneration) {
            get->deleteLater();
            return;
        }
        onGetFallbackReply(get);
    });
}

void DownloadEngine::onGetFallbackReply(QNetworkReply *reply)
{
    if (!probeAnswerWanted(reply))
        return;

    if (reply->error() != QNetworkReply::NoError) {
        const QString message = reply->errorString();
        task->errorMessage = message;
        task->status = DownloadTask::Failed;
        running = false;
        emit downloadFailed(task, message);
        cleanup();
        return;
    }

    const QString cr = QString::fromLatin1(reply->rawHeader("Content-Range"));
    const qint64 contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    qDebug() << "GET fallback: status"
             << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
             << "Content-Range:" << cr << "Content-Length:" << contentLength;

    qint64 size = 0;
    bool rangeOk = false;
    const int slash = cr.indexOf(QLatin1Char('/'));
    if (!cr.isEmpty() && slash >= 0) {
        // For "bytes 0-0/5000000" the text after the slash gives 5000000, while Content-Length
        // would be just 1.
        size = cr.mid(slash + 1).trimmed().toLongLong();
        rangeOk = true;
    }
    // Without a Content-Range total the server has most likely ignored the range, so
    // Content-Length is taken as the whole file and range support then rests on the size
    // threshold.
    if (size <= 0) {
        size = contentLength;
        rangeOk = false;
    }

    task->fileSize = size;
    task->supportsRange = rangeOk || size > AssumeRangesAbove;
    if (size > 0) {
        if (takeProbeResult(reply))
            return;
        planChunks();
        prepareTargetFile();
        return;
    }
    task->errorMessage = QStringLiteral("无法获取文件大小");
    task->status = DownloadTask::Failed;
    running = false;
    emit downloadFailed(task, QStringLiteral("无法获取文件大小"));
    cleanup();
}
