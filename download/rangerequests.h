#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

class ChunkConnection;
class CurlSession;
class QObject;
class RequestBuilder;
struct ChunkInfo;
struct RunState;

// The live requests of a run, at most one per range: sending a range's
// request (its headers from RequestBuilder, a routed request sent back to
// the host name when it is redirected elsewhere), finding, taking and
// ending them, and sharing the read buffers out among them.
//
// Owned by TransferWorker, used on its thread. It owns every
// ChunkConnection it lists and lets go of one with deleteLater, so a pointer
// taken from a copy of the list stays valid to compare. It judges no answer:
// the end of each request goes to the handler the owner sets.
class RangeRequests
{
public:
    // A request has ended (or broke off).
    using Finished = std::function<void(ChunkConnection *)>;
    // A routed request was redirected to another server: the range is to
    // be asked again by host name, with the retries it had used.
    using Redirected = std::function<void(int rangeIndex, int retries)>;

    RangeRequests(QObject &context, CurlSession &transport, RequestBuilder &requests, RunState &run);
    ~RangeRequests();
    void setHandlers(Finished finished, Redirected redirected);

    // Sends the request for what `chunk` still lacks; retries: those its
    // range used since its data last came.
    ChunkConnection *open(const ChunkInfo &chunk, int retries);

    const QList<ChunkConnection *> &all() const { return live; }
    bool contains(ChunkConnection *c) const { return live.contains(c); }
    ChunkConnection *find(int rangeIndex) const;
    // Out of the list, still open: the caller keeps what it needs and
    // retires it, or adds it back.
    ChunkConnection *take(int rangeIndex);
    void remove(ChunkConnection *c) { live.removeOne(c); }
    void add(ChunkConnection *c) { live.append(c); }
    // Cut off, aborted unless finished, and released later.
    void retire(ChunkConnection *c);
    void drop(ChunkConnection *c);
    void dropAll();

    // Unfinished ranges with a live request.
    int liveRanges() const;
    // The requests that run side by side: those in flight, or the
    // unfinished ranges up to the connection count when they are about to
    // be opened.
    int concurrent() const;
    // A buffered reply's share of the read budget, and every live reply
    // set to it.
    qint64 readBufferShare() const;
    void rebalance();

private:
    QObject &context;
    CurlSession &transport;
    RequestBuilder &requests;
    RunState &run;
    QList<ChunkConnection *> live;
    Finished onFinished;
    Redirected onRedirected;
};
