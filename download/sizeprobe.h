#pragma once

#include "download/probeanswer.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class CurlSession;
class QNetworkReply;
class QObject;
class RequestBuilder;
class RunControl;
struct RunState;

// The size probe of one attempt: a HEAD, then, when it fails or gives no
// usable length, a GET of `bytes=0-0` whose body is never fetched. A
// failure that may pass is asked again in rounds (FailurePolicy says how
// often and how long to wait), each one told through RunControl::noteRetry;
// the last one ends the probe with a message that names the attempts and
// the time they took.
//
// Owned by TransferWorker and used on its thread; its replies run on the
// worker's CurlSession and are released here. An answer that arrives after
// a later attempt began (RunState::generation) is dropped. Its texts are the
// transfer's (context TransferWorker).
class SizeProbe
{
    Q_DECLARE_TR_FUNCTIONS(TransferWorker)

public:
    struct Result
    {
        // Failed: `error` says why, in the words to show.
        bool failed = false;
        QString error;
        ProbeAnswer answer;
        // The file's validators, as the answer gave them.
        QString etag;
        QString lastModified;
    };
    using Done = std::function<void(const Result &)>;

    // context: the QObject whose thread and lifetime the replies' handlers
    // follow (the worker).
    SizeProbe(QObject &context, CurlSession &transport, RequestBuilder &requests, RunState &run,
              RunControl &control);

    // A new probe for the run's current address; done gets its result,
    // unless the run is paused, cancelled or restarted first.
    void start(Done done);
    // Aborts the request in flight, if any; its answer is not waited for.
    void drop();

private:
    void sendHead();
    void sendGet();
    void watch(QNetworkReply *reply, void (SizeProbe::*handle)(QNetworkReply *));
    bool wanted(QNetworkReply *reply);
    void onHead(QNetworkReply *reply);
    void onGet(QNetworkReply *reply);
    bool retry(QNetworkReply *reply);
    void fail(QNetworkReply *reply);
    void finish(QNetworkReply *reply, const ProbeAnswer &answer);

    QObject &context;
    CurlSession &transport;
    RequestBuilder &requests;
    RunState &run;
    RunControl &control;
    Done done;
    // The request in flight (HEAD or GET), to drop it on pause or cancel.
    QNetworkReply *reply = nullptr;
    // Rounds (HEAD, then GET) of this probe that failed transiently, and
    // when its first request went out (ms since the epoch).
    int retries = 0;
    qint64 startedMs = 0;
};
