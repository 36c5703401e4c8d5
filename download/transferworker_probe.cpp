#include "download/transferworker.h"

#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/curlreply.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"
#include "download/retrystate.h"
#include "download/failurepolicy.h"
#include "download/responsecheck.h"
#include "platform/linksafefile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkRequest>
#include <QTimer>

namespace {
constexpr qint64 AssumeRangesAbove = 1048576;

// A failure that may be gone a moment later: the server's own trouble (5xx),
// "too many requests", or a connection that could not be made, broke or
// timed out. Any other HTTP answer (a 4xx above all) will not change by
// asking again.
bool transientProbeFailure(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0)
        return (status.toInt() >= 500 && status.toInt() <= 599) || status.toInt() == 429;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    // A transfer time-out ends the reply as cancelled; a cancel or pause of
    // ours never gets here.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// A header that is present and says the body is empty; an absent or
// unreadable length is not a size.
bool explicitZeroLength(const QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return false;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length == 0;
}
} // namespace

// The probe in flight: its answer goes to `handle` at its end, unless a
// later start has taken over meanwhile.
void TransferWorker::watchProbe(QNetworkReply *reply, void (TransferWorker::*handle)(QNetworkReply *))
{
    probeReply = reply;
    const qint64 gen = startGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, gen, handle]() {
        if (probeReply == reply)
            probeReply = nullptr;
        if (gen != startGeneration) {
            reply->deleteLater();
            return;
        }
        (this->*handle)(reply);
    });
}

void TransferWorker::sendHeadProbe()
{
    requests.applyProxy(transport);
    QNetworkReply *reply = transport->head(requests.headProbe(task->currentUrl(), timeoutSeconds * 1000));
    watchProbe(reply, &TransferWorker::onHeadReply);
}

// A probe round (HEAD, then GET) that failed transiently starts again after
// the same growing delays a range gets; false when the failure is final.
static FailurePolicy::ProbeFailure probeFailureKind(const QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return FailurePolicy::ProbeFailure::Refused;
    // The transfer time-out ends a reply as cancelled; a cancel or pause of
    // ours never gets here.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return FailurePolicy::ProbeFailure::TimedOut;
    default:
        return FailurePolicy::ProbeFailure::Other;
    }
}

bool TransferWorker::retryProbe(QNetworkReply *reply)
{
    if (!transientProbeFailure(reply)
        || probeRetries >= FailurePolicy::probeRetryLimit(probeFailureKind(reply), maxRetries))
        return false;
    probeRetries += 1;
    int delayMs = probeRetries * 1000;
    const qint64 asked = FailurePolicy::retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc(),
                                                     qint64(timeoutSeconds) * 1000);
    if (asked >= 0)
        delayMs = int(asked);
    qWarning() << "Probe failed:" << withUrlsForDisplay(reply->errorString()) << "- retry" << probeRetries << "of" << maxRetries
               << "in" << delayMs << "ms";
    noteRetry(probeRetries, delayMs, RetryState::reasonFor(reply->error(), withUrlsForDisplay(reply->errorString())),
              RetryState::failsAtProxy(reply->error(), requests.proxyInUse()));
    const qint64 gen = startGeneration;
    QTimer::singleShot(delayMs, this, [this, gen]() {
        if (gen != startGeneration || !task || !running || paused || cancelled)
            return;
        sendHeadProbe();
    });
    return true;
}

// The probe's last failure ends the download, saying how often and how long
// it was tried.
void TransferWorker::failProbe(QNetworkReply *reply)
{
    const int tries = probeRetries + 1;
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - probeStartedMs + 500) / 1000;
    if (probeFailureKind(reply) == FailurePolicy::ProbeFailure::TimedOut) {
        failDownload(tr("The server did not answer within %1 s (%n attempt(s), %2 s in all)", nullptr, tries)
                         .arg(timeoutSeconds)
                         .arg(seconds));
        return;
    }
    if (tries == 1) {
        failDownload(withUrlsForDisplay(reply->errorString()));
        return;
    }
    failDownload(tr("%1 (%n attempt(s), %2 s in all)", nullptr, tries)
                     .arg(withUrlsForDisplay(reply->errorString()))
                     .arg(seconds));
}

// The server says the file is empty: there is nothing to fetch, only an
// empty file to put in place (and to check, when a digest is expected).
void TransferWorker::finishEmptyFile()
{
    qDebug() << "Server reports an empty file";
    task->fileSize = 0;
    task->supportsRange = false;
    task->chunks.clear();
    task->downloadedBytes = 0;
    completedChunks = 0;
    if (!ensureDirectory(task->savePath)) {
        failDownload(tr("Cannot create the download folder"));
        return;
    }
    tempFilePath = task->activeTempFilePath();
    // Nothing was preallocated for an empty file, so it is created here, but
    // never through a link planted at its name.
    QFile file;
    QString why;
    if (!LinkSafeFile::open(file, tempFilePath, QIODevice::WriteOnly | QIODevice::Truncate, &why)) {
        failDownload(tr("Cannot open the temporary file: %1\nError: %2").arg(tempFilePath, why));
        return;
    }
    file.close();
    diskWriter.clearFailure();
    task->status = DownloadTask::Downloading;
    emit statusChanged(task);
    checkCompletion();
}

// Every probe answer is released; one that arrives after a cancel ends the
// attempt, and one that arrives after a pause is dropped (the task stays
// paused and the next start probes again).
bool TransferWorker::probeAnswerWanted(QNetworkReply *reply)
{
    reply->deleteLater();
    if (cancelled) {
        cleanup();
        return false;
    }
    return !paused && task;
}

void TransferWorker::onHeadReply(QNetworkReply *reply)
{
    if (!probeAnswerWanted(reply))
        return;

    if (reply->error() != QNetworkReply::NoError) {
        // A server that did not answer the HEAD within the time-out gets no
        // second wait as long for the GET.
        if (probeFailureKind(reply) == FailurePolicy::ProbeFailure::TimedOut) {
            failProbe(reply);
            return;
        }
        sendGetProbe();
        return;
    }

    // No usable length on the HEAD: the GET probe asks the body itself.
    bool lengthRead = false;
    const qint64 size = reply->rawHeader("Content-Length").trimmed().toLongLong(&lengthRead);
    if (!lengthRead || size < 0) {
        sendGetProbe();
        return;
    }
    const QString acceptRanges = QString::fromLatin1(reply->rawHeader("Accept-Ranges"));
    const bool rangeOk = acceptRanges == QLatin1String("bytes");
    qDebug() << "HEAD response: status"
             << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
             << "fileSize:" << size << "Accept-Ranges:" << acceptRanges
             << "supportsRange:" << (rangeOk || size > AssumeRangesAbove ? "true" : "false");

    // Some servers answer HEAD with a length of 0 whatever the file holds;
    // the GET probe has the last word before an empty file is put in place.
    if (size == 0 && explicitZeroLength(reply)) {
        sendGetProbe();
        return;
    }
    takeProbedSize(reply, size, rangeOk);
}

// What either probe learnt: a size plans the ranges (once a loaded meta file
// agrees), none fails the download.
void TransferWorker::takeProbedSize(QNetworkReply *reply, qint64 size, bool rangeOk)
{
    task->fileSize = size;
    task->supportsRange = rangeOk || size > AssumeRangesAbove;
    if (size > 0) {
        if (takeProbeResult(reply))
            return;
        planChunks();
        prepareTargetFile();
        return;
    }
    failDownload(tr("Cannot get the file size"));
}

void TransferWorker::sendGetProbe()
{
    requests.applyProxy(transport);
    QNetworkReply *get = transport->get(requests.getProbe(task->currentUrl(), timeoutSeconds * 1000));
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
        if (code < 200 || code > 299)
            return;
        disconnect(get, nullptr, this, nullptr);
        probeReply = nullptr;
        onGetFallbackReply(get);
        get->abort();
    });
    watchProbe(get, &TransferWorker::onGetFallbackReply);
}

void TransferWorker::onGetFallbackReply(QNetworkReply *reply)
{
    if (!probeAnswerWanted(reply))
        return;

    const QString cr = QString::fromLatin1(reply->rawHeader("Content-Range"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The one range of an empty file does not exist; the server says so
    // with 416 and a total of 0.
    if (status == 416 && cr.trimmed() == QLatin1String("bytes */0")) {
        finishEmptyFile();
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        if (retryProbe(reply))
            return;
        failProbe(reply);
        return;
    }

    const qint64 contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    qDebug() << "GET fallback: status"
             << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
             << "Content-Range:" << cr << "Content-Length:" << contentLength;

    qint64 size = 0;
    bool rangeOk = false;
    qint64 first = 0, last = 0, total = 0;
    if (!cr.isEmpty() && ResponseCheck::parseContentRange(cr.toLatin1(), &first, &last, &total)) {
        // "bytes 0-0/*": ranges work, the size is unknown; the length of the
        // one byte sent is not the file's.
        size = qMax<qint64>(total, 0);
        rangeOk = true;
    } else if (!cr.isEmpty()) {
        // A Content-Range that cannot be read says nothing the length could.
        size = 0;
    } else {
        size = contentLength;
    }
    if (size <= 0)
        rangeOk = false;

    if (size == 0 && cr.isEmpty() && explicitZeroLength(reply)) {
        finishEmptyFile();
        return;
    }
    takeProbedSize(reply, size, rangeOk);
}
