#include "download/sizeprobe.h"

#include "base/textutils.h"
#include "download/curlreply.h"
#include "download/curlsession.h"
#include "download/downloadtask.h"
#include "download/failurepolicy.h"
#include "download/requestbuilder.h"
#include "download/retrystate.h"
#include "download/runcontrol.h"
#include "download/runstate.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

namespace {
int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

SizeProbe::SizeProbe(QObject &context, CurlSession &transport, RequestBuilder &requests, RunState &run,
                     RunControl &control)
    : context(context)
    , transport(transport)
    , requests(requests)
    , run(run)
    , control(control)
{
}

void SizeProbe::start(Done onDone)
{
    done = std::move(onDone);
    retries = 0;
    startedMs = QDateTime::currentMSecsSinceEpoch();
    sendHead();
}

void SizeProbe::drop()
{
    if (!reply)
        return;
    QNetworkReply *r = reply;
    reply = nullptr;
    r->disconnect(&context);
    r->abort();
    r->deleteLater();
}

// The probe in flight: its answer goes to `handle` at its end, unless a
// later start has taken over meanwhile.
void SizeProbe::watch(QNetworkReply *r, void (SizeProbe::*handle)(QNetworkReply *))
{
    reply = r;
    const qint64 gen = run.generation;
    QObject::connect(r, &QNetworkReply::finished, &context, [this, r, gen, handle]() {
        if (reply == r)
            reply = nullptr;
        if (gen != run.generation) {
            r->deleteLater();
            return;
        }
        (this->*handle)(r);
    });
}

void SizeProbe::sendHead()
{
    requests.applyProxy(&transport);
    watch(transport.head(requests.headProbe(run.task->currentUrl(), int(run.timeoutMs()))), &SizeProbe::onHead);
}

void SizeProbe::sendGet()
{
    requests.applyProxy(&transport);
    QNetworkReply *get = transport.get(requests.getProbe(run.task->currentUrl(), int(run.timeoutMs())));
    const qint64 gen = run.generation;
    // A server that ignores the range sends the whole file to this request.
    // Its headers already say all the probe needs, so the answer is judged
    // as soon as the body starts and the rest is never fetched; waiting for
    // the end would hold the whole file in memory first.
    get->setReadBufferSize(65536);
    QObject::connect(get, &QNetworkReply::readyRead, &context, [this, get, gen]() {
        if (reply != get || gen != run.generation)
            return;
        const int code = statusOf(get);
        if (code < 200 || code > 299)
            return;
        QObject::disconnect(get, nullptr, &context, nullptr);
        reply = nullptr;
        onGet(get);
        get->abort();
    });
    watch(get, &SizeProbe::onGet);
}

// Every probe answer is released; one that arrives after a cancel ends the
// attempt, and one that arrives after a pause is dropped (the task stays
// paused and the next start probes again).
bool SizeProbe::wanted(QNetworkReply *r)
{
    r->deleteLater();
    if (run.cancelled) {
        control.endRun();
        return false;
    }
    return !run.paused && run.task;
}

void SizeProbe::onHead(QNetworkReply *r)
{
    if (!wanted(r))
        return;
    if (r->error() != QNetworkReply::NoError) {
        // A server that did not answer the HEAD within the time-out gets no
        // second wait as long for the GET.
        if (FailurePolicy::probeFailureKind(r->error()) == FailurePolicy::ProbeFailure::TimedOut) {
            fail(r);
            return;
        }
        sendGet();
        return;
    }
    const ProbeAnswer answer = ProbeAnswer::fromHead(r->rawHeader("Content-Length"), r->rawHeader("Accept-Ranges"));
    qDebug() << "HEAD response: status" << statusOf(r) << "fileSize:" << answer.size
             << "Accept-Ranges:" << r->rawHeader("Accept-Ranges") << "supportsRange:" << answer.ranges;
    if (answer.kind == ProbeAnswer::Kind::AskBody) {
        sendGet();
        return;
    }
    finish(r, answer);
}

void SizeProbe::onGet(QNetworkReply *r)
{
    if (!wanted(r))
        return;
    const QByteArray contentRange = r->rawHeader("Content-Range");
    const ProbeAnswer answer = ProbeAnswer::fromGet(statusOf(r), contentRange, r->rawHeader("Content-Length"));
    // The 416 of an empty file is its answer, not a failure.
    const bool emptyFile = answer.kind == ProbeAnswer::Kind::Empty && statusOf(r) == 416;
    if (!emptyFile && r->error() != QNetworkReply::NoError) {
        if (retry(r))
            return;
        fail(r);
        return;
    }
    qDebug() << "GET fallback: status" << statusOf(r) << "Content-Range:" << contentRange
             << "Content-Length:" << r->rawHeader("Content-Length");
    finish(r, answer);
}

void SizeProbe::finish(QNetworkReply *r, const ProbeAnswer &answer)
{
    Result result;
    result.answer = answer;
    result.etag = QString::fromLatin1(r->rawHeader("ETag")).trimmed();
    result.lastModified = QString::fromLatin1(r->rawHeader("Last-Modified")).trimmed();
    if (done)
        done(result);
}

// A round (HEAD, then GET) that failed transiently starts again after the
// same growing delays a range gets; false when the failure is final.
bool SizeProbe::retry(QNetworkReply *r)
{
    const FailurePolicy::ProbeFailure kind = FailurePolicy::probeFailureKind(r->error());
    if (!FailurePolicy::probeFailureIsTransient(statusOf(r), r->error())
        || retries >= FailurePolicy::probeRetryLimit(kind, run.maxRetries))
        return false;
    retries += 1;
    int delayMs = retries * 1000;
    const qint64 asked =
        FailurePolicy::retryAfterMs(r->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc(), run.timeoutMs());
    if (asked >= 0)
        delayMs = int(asked);
    const QString text = withUrlsForDisplay(r->errorString());
    qWarning() << "Probe failed:" << text << "- retry" << retries << "of" << run.maxRetries << "in" << delayMs << "ms";
    control.noteRetry(retries, delayMs, RetryState::reasonFor(r->error(), text),
                      RetryState::failsAtProxy(r->error(), requests.proxyInUse()));
    const qint64 gen = run.generation;
    QTimer::singleShot(delayMs, &context, [this, gen]() {
        if (gen != run.generation || !run.active())
            return;
        sendHead();
    });
    return true;
}

// The last failure ends the probe, saying how often and how long it was
// tried.
void SizeProbe::fail(QNetworkReply *r)
{
    const int tries = retries + 1;
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - startedMs + 500) / 1000;
    Result result;
    result.failed = true;
    if (FailurePolicy::probeFailureKind(r->error()) == FailurePolicy::ProbeFailure::TimedOut)
        result.error = tr("The server did not answer within %1 s (%n attempt(s), %2 s in all)", nullptr, tries)
                           .arg(run.timeoutSeconds)
                           .arg(seconds);
    else if (tries == 1)
        result.error = withUrlsForDisplay(r->errorString());
    else
        result.error = tr("%1 (%n attempt(s), %2 s in all)", nullptr, tries)
                           .arg(withUrlsForDisplay(r->errorString()))
                           .arg(seconds);
    if (done)
        done(result);
}
