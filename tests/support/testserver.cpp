/*
 * Runs a small HTTP server on the loopback address, in a thread of its own, that answers by
 * configured routes and can slow, cut, stall or reset its responses on purpose. The test's thread
 * sets routes and reads counters through TestServer; both threads meet only in the mutex-guarded
 * TestServerState and in blocking calls to the worker. The worker turns each accepted socket into
 * a Connection, which parses a request, prepares the answer from a copy of the route, sends
 * headers, pumps the body and then reads the next request or closes. The port is chosen in
 * start(), so URLs are valid only after it succeeds.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#endif

namespace {

// Bytes the kernel has sent on `fd` that the peer has not acknowledged yet.
// Windows does not tell; there the drain deadline alone decides.
int unacknowledgedBytes(qintptr fd)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    return 0;
#else
    int unacked = 0;
    // A closed descriptor or a failed query counts as nothing pending, so the caller goes on
    // instead of waiting.
    return fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &unacked) == 0 ? unacked : 0;
#endif
}

// A linger time of zero makes the close a reset (RST) instead of a FIN.
void resetOnClose(qintptr fd)
{
    if (fd < 0)
        return;
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 0;
#ifdef Q_OS_WIN
    ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&lg), sizeof lg);
#else
    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
#endif
}

// Mixed into every word of the generated content. Writing and verifying share it through
// fillGenerated, so both sides stay in step.
constexpr quint64 kWordSalt = 0xA5A5A5A5A5A5A5A5ull;
constexpr qint64 kPiece = 256 * 1024;       // one socket write
constexpr qint64 kHighWater = 1024 * 1024;  // Qt-side queue per connection

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// State shared between the test's thread and the server's thread.
struct TestServerState {
    // Guards all fields below. It is not recursive, so a method holding it must not call another
    // one that locks.
    mutable QMutex mutex;
    QHash<QString, TestServer::Route> routes;
    QList<TestServer::Request> requests;
    QHash<QString, int> getResponses;     // GET responses so far per path (random fault index)
    QHash<QString, int> faultsApplied;    // deterministic faults applied per path
    QHash<QString, int> requestsPerPath;  // requests of any method so far per path
    QHash<QString, int> shiftsApplied;    // Content-Range shifts applied per path
    QSet<QString> halvedRanges;           // "path end" of ranges already cut in half once
    QSet<QString> slowedPaths;            // paths whose first ranged GET past byte 0 went slow
    // Body bytes handed to the socket, without headers and chunk framing; the client may not have
    // received them yet.
    QHash<QString, qint64> bytesPerPath;
    qint64 bytesTotal = 0;
    // Raised when a connection is accepted and lowered once in Connection::finish().
    int open = 0;
    int peak = 0;
    int total = 0;
    bool keepAlive = true;
};

namespace {

// Cut closes normally in the middle of the body, Reset closes with an RST, and Stall goes silent
// but keeps the connection open.
enum class Fault { None, Cut, Reset, Stall };

// One client connection, living on the server's thread.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, int id, std::shared_ptr<TestServerState> state, QObject *parent)
        : QObject(parent), m_socket(socket), m_id(id), m_state(std::move(state))
    {
        // The socket was a child of the QTcpServer; from here on it lives and dies with this
        // object.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // Each time the socket has passed bytes on there is room in its queue, so this signal
        // keeps an unthrottled body moving.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            // An error can be reported while the socket is still connected; only a lost connection
            // ends this object.
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        m_rateTimer.setInterval(5);
        connect(&m_rateTimer, &QTimer::timeout, this, [this] { pump(); });
        m_drainTimer.setInterval(1);
        connect(&m_drainTimer, &QTimer::timeout, this, [this] { tryReset(); });
    }

    void abortNow()
    {
        // abort() can emit disconnected and so run finish() already; the second call then does
        // nothing.
        m_socket->abort();
        finish();
    }

private:
    // Reading accepts the next request, Waiting holds a request whose answer has not begun,
    // Sending pumps the body, Idle is the silence after a stall, and Closing waits for the socket
    // to go down. Only Reading parses input.
    enum class Phase { Reading, Waiting, Sending, Idle, Closing };

    void finish()
    {
        // The disconnected signal, the error signal and abortNow() all lead here, and the open
        // count may drop only once per connection.
        if (m_finished)
            return;
        m_finished = true;
        m_rateTimer.stop();
        m_drainTimer.stop();
        {
            QMutexLocker lock(&m_state->mutex);
            --m_state->open;
        }
        // This may run inside a signal of the socket, which is a child of this object, so the
        // deletion has to wait for the event loop.
        deleteLater();
    }

    void onReadyRead()
    {
        // Input is collected in every phase. A request that arrives during a response stays in
        // m_in until bodyDone() returns to Reading.
        m_in += m_socket->readAll();
        if (m_phase == Phase::Reading)
            parseNext();
    }

    void parseNext()
    {
        // A short response can be finished inside handleRequest(), which puts the phase back to
        // Reading, so the loop goes on with the next buffered request.
        while (m_phase == Phase::Reading && !m_finished) {
            // The body of the previous request is thrown away before the next header is looked
            // for, over several reads if needed: with a length of 10 and 4 bytes buffered, 6
            // remain to skip.
            if (m_skipBody > 0) {
                const qint64 n = std::min<qint64>(m_skipBody, m_in.size());
                m_in.remove(0, int(n));
                m_skipBody -= n;
                if (m_skipBody > 0)
                    return;
            }
            const int end = m_in.indexOf("\r\n\r\n");
            if (end < 0) {
                // Without an end of headers within 64 KiB the connection is dropped, which bounds
                // the buffer.
                if (m_in.size() > 64 * 1024)
                    abortNow();
                return;
            }
            const QByteArray head = m_in.left(end);
            m_in.remove(0, end + 4);
            handleRequest(head);
        }
    }

    void handleRequest(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        // value() yields an empty array for a missing part, so a malformed request line gives an
        // empty method or target instead of an index error. trimmed() takes off the '\r' that the
        // split at '\n' leaves.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        TestServer::Request req;
        req.method = first.value(0);
        req.target = first.value(1);
        req.connection = m_id;
        req.receivedMs = QDateTime::currentMSecsSinceEpoch();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Repeated headers are joined into one comma-separated value, in the order they came.
            if (req.headers.contains(name))
                req.headers[name] += ", " + value;
            else
                req.headers.insert(name, value);
        }
        // The query is left out, so a request for /a?x=1 finds the route of /a; req.target keeps
        // the full text.
        req.path = QUrl::fromEncoded(req.target).path();
        m_skipBody = req.header("content-length").toLongLong();
        m_isHead = req.method == "HEAD";
        m_path = req.path;
        const bool http10 = first.value(2) == "HTTP/1.0";
        m_closeAfter = http10 || req.header("connection").toLower() == "close";

        TestServer::Route route;
        bool found = false;
        int getIndex = 0;
        int faultsSoFar = 0;
        {
            // Everything taken from the shared state is read in one locked step. The route is
            // copied, so the test may replace it while this response is under way, and the handler
            // can later run without the lock.
            QMutexLocker lock(&m_state->mutex);
            m_state->requests.append(req);
            auto it = m_state->routes.constFind(req.path);
            if (it != m_state->routes.constEnd()) {
                route = *it;
                found = true;
            }
            if (!m_state->keepAlive)
                m_closeAfter = true;
            // HEAD requests do not advance this index, so they do not shift which GET draws a
            // random fault.
            if (found && req.method == "GET")
                getIndex = m_state->getResponses[req.path]++;
            faultsSoFar = m_state->faultsApplied.value(req.path);
            // Counts requests of any method from 0, also for paths without a route;
            // unavailableFirst is compared with it.
            m_pathRequestIndex = m_state->requestsPerPath[req.path]++;
        }

        m_phase = Phase::Waiting;
        m_rate = route.bytesPerSecond;
        if (route.closeAfterResponse)
            m_closeAfter = true;

        if (found && route.neverAnswer)
            return; // stays in Waiting: the request is read, nothing is ever sent

        // The answer is fixed, and handlers and fault counters have run, before the header delay
        // begins. The delay holds back only the sending and uses a timer, so other connections are
        // served meanwhile.
        prepare(req, route, found, getIndex, faultsSoFar);
        if (found && route.headerDelayMs > 0) {
            QPointer<Connection> self(this);
            QTimer::singleShot(route.headerDelayMs, this, [self] {
                if (self)
                    self->startSending();
            });
        } else {
            startSending();
        }
    }

    // Replaces status, headers and body together, so headers gathered before the call are lost
    // unless passed in. Fault and length settings stay as they are.
    void setSimple(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
    {
        m_status = status;
        m_headers = headers;
        m_body = body;
        m_generated = false;
        m_bodyOffset = 0;
        m_bodyLength = body.size();
    }

    // Decides the whole response without sending anything. The first case that matches wins: no
    // route, still unavailable, handler, redirect, refused HEAD, and last the route's own content
    // with its ranges and faults.
    void prepare(const TestServer::Request &req, const TestServer::Route &route, bool found,
                 int getIndex, int faultsSoFar)
    {
        // The object serves several requests on one connection, so nothing of the previous
        // response may remain.
        m_fault = Fault::None;
        m_faultAt = -1;
        m_sendLength = true;
        m_chunked = false;
        m_headers.clear();
        m_body.clear();
        m_generated = false;
        m_bodyOffset = 0;
        m_bodyLength = 0;

        if (!found) {
            setSimple(404, {{"Content-Type", "text/plain"}}, "not found\n");
            return;
        }
        // With unavailableFirst at 2, the requests with index 0 and 1 get a 503 and the third is
        // answered normally.
        if (m_pathRequestIndex < route.unavailableFirst) {
            setSimple(503, {{"Content-Type", "text/plain"}}, QByteArray());
            if (!route.retryAfter.isEmpty())
                m_headers.append(qMakePair(QByteArray("Retry-After"), route.retryAfter));
            return;
        }
        if (route.handler) {
            // The handler runs on the server's thread with the state unlocked, so it may read the
            // TestServer counters. While it runs no other connection is served, and it must not
            // call stop() or dropConnections(), which would wait for this same thread.
            const TestServer::Response r = route.handler(req);
            m_status = r.status;
            m_headers = r.headers;
            m_body = r.body;
            m_bodyLength = r.body.size();
            bool hasLength = false;
            for (const auto &h : r.headers)
                hasLength |= h.first.toLower() == "content-length";
            // A length set by the handler is sent as it stands, even if it does not match the
            // body; a second one must not be added.
            if (hasLength || r.omitContentLength)
                m_sendLength = false;
            // With no length at all, only the close tells the client where the body ends.
            if (r.omitContentLength && !hasLength)
                m_closeAfter = true;
            return;
        }
        if (route.redirectStatus) {
            setSimple(route.redirectStatus, {{"Location", route.redirectTo}}, QByteArray());
            m_headers += route.extraHeaders;
            return;
        }
        if (m_isHead && route.headStatus) {
            setSimple(route.headStatus, {{"Content-Type", "text/plain"}}, QByteArray());
            m_headers += route.extraHeaders;
            return;
        }

        // A generatedSize of 0 or more takes precedence over the body; 0 is a valid empty file.
        const qint64 size = route.generatedSize >= 0 ? route.generatedSize : route.body.size();
        m_generated = route.generatedSize >= 0;
        m_body = route.body;
        m_headers = {{"Content-Type", route.contentType}};
        if (!route.acceptRanges.isEmpty())
            m_headers.append({"Accept-Ranges", route.acceptRanges});
        m_headers += route.extraHeaders;

        qint64 start = 0;
        qint64 end = size - 1;
        bool ranged = false;
        if (!route.etag.isEmpty())
            m_headers.append({"ETag", route.etag});
        if (!route.lastModified.isEmpty())
            m_headers.append({"Last-Modified", route.lastModified});
        const QByteArray range = req.header("range").trimmed();
        // A range sent with If-Range holds only if the validator equals the route's strong ETag or
        // its Last-Modified text exactly. Otherwise the whole content goes out with 200.
        bool ifRangeHolds = true;
        if (req.hasHeader("if-range")) {
            const QByteArray v = req.header("if-range").trimmed();
            const bool strongEtag = !route.etag.isEmpty() && !route.etag.startsWith("W/");
            ifRangeHolds = (strongEtag && v == route.etag) || (!route.lastModified.isEmpty() && v == route.lastModified);
        }
        if (!route.ignoreRanges && ifRangeHolds && range.startsWith("bytes=")) {
            QByteArray rangeSet = range.mid(6);
            // Of a list of ranges only the first is served, as a plain single-range response.
            const int comma = rangeSet.indexOf(',');
            if (comma >= 0)
                rangeSet = rangeSet.left(comma);
            const int dash = rangeSet.indexOf('-');
            if (dash >= 0) {
                const QByteArray a = rangeSet.left(dash).trimmed();
                const QByteArray b = rangeSet.mid(dash + 1).trimmed();
                bool okA = true, okB = true;
                // For a size of 10000, "bytes=-500" gives 9500 to 9999, "bytes=9000-" gives 9000
                // to 9999, and "bytes=9000-20000" is cut to 9999. A suffix longer than the content
                // starts at 0.
                if (a.isEmpty()) {
                    const qint64 suffix = b.toLongLong(&okB);
                    start = std::max<qint64>(0, size - suffix);
                    end = size - 1;
                } else {
                    start = a.toLongLong(&okA);
                    end = b.isEmpty() ? size - 1 : std::min(b.toLongLong(&okB), size - 1);
                }
                // A range with a bad number is ignored and answered with 200. One that parses but
                // is reversed or starts past the end gets a 416 naming the real size.
                if (okA && okB) {
                    if (start >= size || start > end) {
                        setSimple(416, {{"Content-Range", "bytes */" + QByteArray::number(size)}}, QByteArray());
                        return;
                    }
                    ranged = true;
                }
            }
        }
        // A range that failed to parse may already have changed start and end, so both are set
        // back to the whole content.
        if (!ranged) {
            start = 0;
            end = size - 1;
        }
        m_status = ranged ? 206 : 200;
        m_bodyOffset = start;
        // Empty content has end at -1, which gives a length of 0.
        m_bodyLength = std::max<qint64>(0, end - start + 1);
        m_salt = route.contentSalt;
        if (ranged) {
            const qint64 total = route.contentRangeTotal >= 0 ? route.contentRangeTotal : size;
            const QByteArray totalText = route.contentRangeTotalUnknown ? QByteArray("*") : QByteArray::number(total);
            // The shift changes only the header text, not the bytes sent. With start 100, end 199,
            // size 1000 and a shift of 10 the header says "bytes 110-209/1000" while bytes 100 to
            // 199 follow.
            qint64 shift = route.contentRangeStartShift;
            // A positive limit shifts only that many responses and then sends the true range; with
            // no limit every one is shifted. HEAD requests do not use up the count.
            if (shift != 0 && route.contentRangeShiftResponses > 0 && !m_isHead) {
                QMutexLocker lock(&m_state->mutex);
                if (m_state->shiftsApplied[req.path]++ >= route.contentRangeShiftResponses)
                    shift = 0;
            }
            m_headers.append({"Content-Range", "bytes " + QByteArray::number(start + shift)
                                  + '-' + QByteArray::number(end + shift)
                                  + '/' + totalText});
        }
        // HEAD ends here with the headers gathered so far, so it never uses up a slow start or a
        // fault meant for a GET.
        if (m_isHead) {
            if (route.headNoLength)
                m_sendLength = false;
            return;
        }
        // Only one ranged GET past byte 0 is slowed for a path; the mark is shared by all
        // connections.
        if (ranged && start > 0 && route.slowFirstRangeRate > 0) {
            QMutexLocker lock(&m_state->mutex);
            if (!m_state->slowedPaths.contains(req.path)) {
                m_state->slowedPaths.insert(req.path);
                m_rate = route.slowFirstRangeRate;
            }
        }
        // Applies only past byte 0, so whole downloads and first segments succeed while resumed or
        // later ones fail.
        if (ranged && start > 0 && route.rangeErrorStatus > 0) {
            setSimple(route.rangeErrorStatus, {{"Content-Type", "text/plain"}}, QByteArray());
            return;
        }
        // Content-Length becomes the compressed size, while Content-Range still counts
        // uncompressed bytes. The return skips the length and fault options below.
        if (ranged && route.contentCoding == "deflate") {
            // qCompress puts a 4-byte length before the zlib stream.
            setSimple(206, m_headers, qCompress(TestServer::generatedBytes(start, m_bodyLength, m_salt)).mid(4));
            m_headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
            return;
        }
        // The client can only recognise the end of such a body by the close.
        if (route.getNoLength) {
            m_sendLength = false;
            m_closeAfter = true;
        }
        if (route.chunked) {
            m_sendLength = false;
            m_chunked = true;
            m_headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
        }
        // With a body of 100 bytes and a surplus of 20 the header promises 120, then 100 are sent
        // and the connection closes.
        if (route.contentLengthSurplus > 0) {
            m_headers.append({"Content-Length", QByteArray::number(m_bodyLength + route.contentLengthSurplus)});
            m_sendLength = false;
            m_closeAfter = true;
        }
        if (route.halfThenCloseFirst && m_bodyLength > 1) {
            // The key holds the end of the range, not its start, so a retry for the rest is
            // recognised. Of bytes 0 to 999 the first answer stops after 500; the request for 500
            // to 999 has the same end and goes through whole.
            const QString key = req.path + QLatin1Char(' ') + QString::number(end);
            QMutexLocker lock(&m_state->mutex);
            if (!m_state->halvedRanges.contains(key)) {
                m_state->halvedRanges.insert(key);
                m_fault = Fault::Cut;
                m_faultAt = m_bodyLength / 2;
                return;
            }
        }

        // Deterministic faults count only when they really cut into the body.
        Fault fault = Fault::None;
        qint64 at = -1;
        // Fault positions count from the start of this response's body, not of the file. A reset
        // may also sit exactly at the end, as it is still visible after the last byte; a stall or
        // cut must fall inside the body.
        if (route.resetAfter >= 0 && route.resetAfter <= m_bodyLength) {
            fault = Fault::Reset;
            at = route.resetAfter;
        } else if (route.stallAfter >= 0 && route.stallAfter < m_bodyLength) {
            fault = Fault::Stall;
            at = route.stallAfter;
        } else if (route.cutAfter >= 0 && route.cutAfter < m_bodyLength) {
            fault = Fault::Cut;
            at = route.cutAfter;
        }
        // A negative faultyResponses means no limit. Once a limit is used up, the response can
        // still draw a random fault below.
        if (fault != Fault::None && (route.faultyResponses < 0 || faultsSoFar < route.faultyResponses)) {
            m_fault = fault;
            m_faultAt = at;
            QMutexLocker lock(&m_state->mutex);
            ++m_state->faultsApplied[req.path];
        } else if (route.randomFaultProbability > 0 && m_bodyLength > 1) {
            // A new generator per response, seeded from the route's seed and the GET index, gives
            // the n-th GET of a path the same draws in each run, whatever other paths do.
            QRandomGenerator rng(route.randomSeed * 2654435761u + quint32(getIndex) * 40503u + 17u);
            if (rng.generateDouble() < route.randomFaultProbability) {
                m_fault = rng.bounded(2) ? Fault::Reset : Fault::Cut;
                // The random factor is below 1, so the fault falls before the end of the body:
                // 0.25 of 1000 bytes gives 250.
                m_faultAt = qint64(rng.generateDouble() * double(m_bodyLength));
            }
        }
    }

    void startSending()
    {
        // The connection may have ended during the header delay.
        if (m_finished)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reasonPhrase(m_status) + "\r\n";
        out += "Server: orvane-testserver\r\n";
        for (const auto &h : m_headers)
            out += h.first + ": " + h.second + "\r\n";
        if (m_sendLength)
            out += "Content-Length: " + QByteArray::number(m_bodyLength) + "\r\n";
        out += m_closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        m_socket->write(out);
        // These responses carry no body. The length is cleared only after the headers were built,
        // so a HEAD still reports the size a GET would have.
        if (m_isHead || (m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304)
            m_bodyLength = 0;
        m_sent = 0;
        // The header has promised the full length, but sending stops at the fault: with 1000 bytes
        // and a fault at 300, only 300 go out.
        m_limit = m_fault != Fault::None ? std::min(m_faultAt, m_bodyLength) : m_bodyLength;
        m_phase = Phase::Sending;
        // Starting at zero makes a throttled body wait for its first refill instead of opening
        // with a burst.
        m_allowance = 0;
        m_clock.start();
        m_lastRefill = 0;
        if (m_rate > 0)
            m_rateTimer.start();
        // Called directly, since an empty body has no bytes of its own to trigger a later call and
        // must still reach bodyDone().
        pump();
    }

    void pump()
    {
        // The rate timer and the bytesWritten signal can still call after the body is done, so
        // other phases are ignored.
        if (m_phase != Phase::Sending || m_finished)
            return;
        // Stops queueing while the client reads slowly, so a huge body does not pile up in memory.
        // The check comes before each piece, so the queue can pass the mark by about one piece.
        while (m_socket->bytesToWrite() < kHighWater && m_sent < m_limit) {
            qint64 n = std::min(kPiece, m_limit - m_sent);
            if (m_rate > 0) {
                const qint64 now = m_clock.elapsed();
                // Whole bytes only; the rest of the time carries over, so a
                // rate of a few bytes a second still sends them.
                const qint64 gained = m_rate * (now - m_lastRefill) / 1000;
                // At 100 bytes a second, 5 ms yield 0 bytes and leave m_lastRefill alone, so at 10
                // ms the gain is 1. Moving it on a zero gain would starve slow rates for good.
                if (gained > 0) {
                    // Saved-up allowance is capped at 50 ms worth of data but at least 4096 bytes,
                    // so a pause is not followed by a long burst: 1000000 bytes a second allows
                    // 50000, 10000 a second allows 4096.
                    m_allowance = std::min<qint64>(m_allowance + gained, std::max<qint64>(m_rate / 20, 4096));
                    m_lastRefill = now;
                }
                n = std::min(n, m_allowance);
                if (n <= 0)
                    return; // the rate timer calls again
                m_allowance -= n;
            }
            QByteArray piece;
            if (m_generated) {
                piece.resize(int(n));
                // The position in the whole content is used, so a range has the same bytes as that
                // part of a full download.
                TestServer::fillGenerated(piece.data(), m_bodyOffset + m_sent, n, m_salt);
            } else {
                piece = m_body.mid(int(m_bodyOffset + m_sent), int(n));
            }
            // The chunk size is hexadecimal: a full piece of 262144 bytes is announced as 40000.
            // m_sent and the counters take in only the payload.
            if (m_chunked)
                piece = QByteArray::number(n, 16) + "\r\n" + piece + "\r\n";
            m_socket->write(piece);
            m_sent += n;
            QMutexLocker lock(&m_state->mutex);
            m_state->bytesTotal += n;
            m_state->bytesPerPath[m_path] += n;
        }
        // All bytes are queued at this point, though some may still wait in the socket.
        if (m_sent >= m_limit)
            bodyDone();
    }

    void bodyDone()
    {
        m_rateTimer.stop();
        // The fault cases return before the final chunk is written, so a faulty chunked body is
        // also recognisably incomplete.
        switch (m_fault) {
        case Fault::Stall:
            // Nothing leaves this phase; the connection stays until the client closes it or it is
            // dropped.
            m_phase = Phase::Idle;
            return;
        case Fault::Cut:
            m_phase = Phase::Closing;
            // disconnectFromHost() first sends what is queued, so the client gets the bytes up to
            // the cut and then a normal close.
            m_socket->disconnectFromHost();
            return;
        case Fault::Reset:
            m_phase = Phase::Closing;
            // Bounds the wait for a client that has stopped reading; after two seconds the reset
            // is sent anyway.
            m_drainDeadline.setRemainingTime(2000);
            m_drainTimer.start();
            tryReset();
            return;
        case Fault::None:
            break;
        }
        if (m_chunked)
            m_socket->write("0\r\n\r\n");
        if (m_closeAfter) {
            m_phase = Phase::Closing;
            m_socket->disconnectFromHost();
            return;
        }
        m_phase = Phase::Reading;
        // A request that is already buffered brings no new readyRead, so parsing is started here.
        // Going through the event loop avoids a nested call for each waiting request.
        if (!m_in.isEmpty()) {
            QPointer<Connection> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && !self->m_finished)
                    self->parseNext();
            });
        }
    }

    // A reset must come after the bytes before it have reached the client,
    // otherwise the client's kernel discards them and the fault point moves.
    void tryReset()
    {
        if (m_finished)
            return;
        if (m_socket->bytesToWrite() > 0)
            m_socket->flush();
        const qintptr fd = m_socket->socketDescriptor();
        // Both queues must be empty, Qt's and then the kernel's. Until then the drain timer calls
        // again every millisecond.
        if (m_socket->bytesToWrite() == 0 && unacknowledgedBytes(fd) > 0 && !m_drainDeadline.hasExpired())
            return;
        if (m_socket->bytesToWrite() > 0 && !m_drainDeadline.hasExpired())
            return;
        m_drainTimer.stop();
        // Has to be set before abortNow() closes the descriptor, since the option only affects the
        // close itself.
        resetOnClose(fd);
        abortNow();
    }

    QTcpSocket *m_socket;
    int m_id;
    std::shared_ptr<TestServerState> m_state;
    // Bytes received but not yet parsed; can hold the start of later requests.
    QByteArray m_in;
    qint64 m_skipBody = 0;
    Phase m_phase = Phase::Reading;
    bool m_finished = false;

    // the response in progress
    QString m_path;
    bool m_isHead = false;
    int m_pathRequestIndex = 0;
    bool m_closeAfter = false;
    bool m_sendLength = true;
    bool m_chunked = false;
    int m_status = 200;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    bool m_generated = false;
    quint64 m_salt = 0;
    // Position of the response's first byte within the content; m_sent counts from here.
    qint64 m_bodyOffset = 0;
    qint64 m_bodyLength = 0;
    qint64 m_sent = 0;
    // Where sending stops: the end of the body or the fault position.
    qint64 m_limit = 0;
    Fault m_fault = Fault::None;
    qint64 m_faultAt = -1;

    // Bytes per second; 0 sends without throttling.
    qint64 m_rate = 0;
    // Bytes that may be sent now under the rate limit.
    qint64 m_allowance = 0;
    qint64 m_lastRefill = 0;
    QElapsedTimer m_clock;
    QTimer m_rateTimer;
    QTimer m_drainTimer;
    QDeadlineTimer m_drainDeadline;
};

} // namespace

// Owns the listening socket and all Connections as its children. Apart from its construction and
// the move to the server's thread, it is used and deleted only on that thread.
class TestServerWorker : public QObject
{
public:
    explicit TestServerWorker(std::shared_ptr<TestServerState> state) : m_state(std::move(state)) {}

    quint16 listen()
    {
        // Created here and not in the constructor, so that it belongs to the server's thread,
        // where listen() is called.
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(256);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                int id;
                {
                    QMutexLocker lock(&m_state->mutex);
                    // The id is the running total, so ids start again at 1 after resetCounters().
                    id = ++m_state->total;
                    ++m_state->open;
                    m_state->peak = std::max(m_state->peak, m_state->open);
                }
                // Turns off the delay for small writes, so slow rates and fault positions reach
                // the client without being held back.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                new Connection(s, id, m_state, this);
            }
        });
        // Port 0 lets the system pick a free port, so test processes running side by side do not
        // collide. A return of 0 means failure.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_server->serverPort();
    }

    void dropAll()
    {
        // connections() returns a list of its own and abortNow() defers deletion, so the loop is
        // not disturbed by connections ending.
        for (Connection *c : connections())
            c->abortNow();
    }

    void shutdown()
    {
        dropAll();
        if (m_server)
            m_server->close();
        // The deferred deletions of dropAll() are not waited for; the connections are deleted at
        // once because the worker and its thread end next.
        qDeleteAll(connections());
        delete m_server;
        m_server = nullptr;
    }

private:
    // Connection carries no meta-object of its own, so findChildren cannot tell it from the QTcpServer.
    QList<Connection *> connections() const
    {
        QList<Connection *> out;
        for (QObject *o : children())
            if (auto *c = dynamic_cast<Connection *>(o))
                out.append(c);
        return out;
    }

    std::shared_ptr<TestServerState> m_state;
    QTcpServer *m_server = nullptr;
};

TestServer::TestServer(QObject *parent) : QObject(parent), m_state(std::make_shared<TestServerState>()) {}

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start()
{
    // A second start() keeps the running server and its port.
    if (m_thread)
        return true;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("TestServer"));
    m_worker = new TestServerWorker(m_state);
    // Must come before listen(): the worker has no parent, which moving requires, and what it
    // creates later then belongs to the new thread.
    m_worker->moveToThread(m_thread);
    m_thread->start();
    quint16 port = 0;
    // Blocking makes it valid to capture the local port by reference and guarantees that the
    // server listens when start() returns.
    QMetaObject::invokeMethod(m_worker, [this, &port] { port = m_worker->listen(); },
                              Qt::BlockingQueuedConnection);
    m_port = port;
    if (!port) {
        stop();
        return false;
    }
    return true;
}

// Ends the thread but keeps the shared state, so routes and counters survive a restart, while the
// port may change. Must not be called from the server's thread.
void TestServer::stop()
{
    if (!m_thread)
        return;
    TestServerWorker *worker = m_worker;
    // The sockets and timers must be destroyed on the thread they belong to, and while its event
    // loop still runs.
    QMetaObject::invokeMethod(worker, [worker] {
        worker->shutdown();
        delete worker;
    }, Qt::BlockingQueuedConnection);
    m_worker = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_port = 0;
}

bool TestServer::isRunning() const
{
    return m_thread != nullptr;
}

quint16 TestServer::port() const
{
    return m_port;
}

// The path is appended as it is, so it has to begin with a slash.
QUrl TestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// Sets back the path's request and fault counters, so a new route begins with its first faults
// again. Recorded requests and byte counts stay, and a response in progress keeps its old copy.
void TestServer::setRoute(const QString &path, const Route &route)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.insert(path, route);
    m_state->getResponses.remove(path);
    m_state->faultsApplied.remove(path);
    m_state->requestsPerPath.remove(path);
    m_state->shiftsApplied.remove(path);
    for (auto it = m_state->halvedRanges.begin(); it != m_state->halvedRanges.end();) {
        // The space after the path keeps "/a" from also clearing the entries of "/ab".
        if (it->startsWith(path + QLatin1Char(' ')))
            it = m_state->halvedRanges.erase(it);
        else
            ++it;
    }
}

void TestServer::removeRoute(const QString &path)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.remove(path);
}

void TestServer::clearRoutes()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.clear();
    m_state->getResponses.clear();
    m_state->faultsApplied.clear();
    m_state->requestsPerPath.clear();
    m_state->shiftsApplied.clear();
    m_state->halvedRanges.clear();
    m_state->slowedPaths.clear();
}

// Read when a request is parsed: switching it off makes the next response the last one on each
// open connection.
void TestServer::setKeepAlive(bool on)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->keepAlive = on;
}

QList<TestServer::Request> TestServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

QList<TestServer::Request> TestServer::requests(const QString &path) const
{
    QMutexLocker lock(&m_state->mutex);
    QList<Request> out;
    for (const Request &r : m_state->requests)
        if (r.path == path)
            out.append(r);
    return out;
}

int TestServer::requestCount(const QString &path) const
{
    // Locks only in this branch, because requests(path) takes the same non-recursive mutex itself.
    if (path.isEmpty()) {
        QMutexLocker lock(&m_state->mutex);
        return m_state->requests.size();
    }
    return requests(path).size();
}

void TestServer::clearRequests()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

bool TestServer::waitForRequests(int n, int timeoutMs, const QString &path) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount(path) < n) {
        if (deadline.hasExpired())
            return false;
        // qWait() keeps the event loop of the test's thread running, so client code on that thread
        // can go on sending the awaited requests.
        QTest::qWait(5);
    }
    return true;
}

qint64 TestServer::bodyBytesSent(const QString &path) const
{
    QMutexLocker lock(&m_state->mutex);
    return path.isEmpty() ? m_state->bytesTotal : m_state->bytesPerPath.value(path);
}

int TestServer::openConnections() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->open;
}

int TestServer::peakConnections() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->peak;
}

int TestServer::totalConnections() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->total;
}

void TestServer::resetCounters()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
    m_state->bytesPerPath.clear();
    m_state->bytesTotal = 0;
    // Connections that are still open count towards the new peak, and `open` itself is left alone
    // because each of them will still lower it.
    m_state->peak = m_state->open;
    m_state->total = 0;
}

void TestServer::dropConnections()
{
    if (!m_worker)
        return;
    TestServerWorker *worker = m_worker;
    // Waits until every connection is aborted, so openConnections() no longer counts them on
    // return. The server goes on listening.
    QMetaObject::invokeMethod(worker, [worker] { worker->dropAll(); }, Qt::BlockingQueuedConnection);
}

// Each aligned 8-byte word is its own offset XORed with the salt, lowest byte first, so a byte
// depends only on its position and any range can be made alone. Offset 10 with length 20 takes 6
// bytes from the word at 8, the whole word at 16, and 6 bytes from the word at 24.
void TestServer::fillGenerated(char *dest, qint64 offset, qint64 length, quint64 salt)
{
    const quint64 wordSalt = kWordSalt ^ salt;
    qint64 pos = offset;
    const qint64 end = offset + length;
    // Leading partial word.
    while (pos < end && (pos & 7)) {
        // For position 10 the word is that of offset 8, and a shift of 16 picks its byte 2.
        const quint64 word = quint64(pos & ~qint64(7)) ^ wordSalt;
        *dest++ = char(word >> (8 * (pos & 7)));
        ++pos;
    }
    while (end - pos >= 8) {
        const quint64 word = quint64(pos) ^ wordSalt;
        unsigned char b[8];
        // Shifting the bytes out, instead of copying the word, gives the same content whatever the
        // byte order of the machine.
        for (int i = 0; i < 8; ++i)
            b[i] = uchar(word >> (8 * i));
        std::memcpy(dest, b, 8);
        dest += 8;
        pos += 8;
    }
    while (pos < end) {
        const quint64 word = quint64(pos & ~qint64(7)) ^ wordSalt;
        *dest++ = char(word >> (8 * (pos & 7)));
        ++pos;
    }
}

// Holds the whole range in memory and needs a length that fits an int.
QByteArray TestServer::generatedBytes(qint64 offset, qint64 length, quint64 salt)
{
    QByteArray out;
    out.resize(int(length));
    fillGenerated(out.data(), offset, length, salt);
    return out;
}

// Compares block by block against freshly generated content. On failure firstBadOffset, if given,
// receives a position, 0 when the file cannot be opened; on success it is left untouched.
bool TestServer::verifyGeneratedFile(const QString &path, qint64 expectedSize, qint64 *firstBadOffset, quint64 salt)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (firstBadOffset)
            *firstBadOffset = 0;
        return false;
    }
    const qint64 size = f.size();
    constexpr qint64 block = 1 << 20;
    QByteArray want(int(block), Qt::Uninitialized);
    qint64 pos = 0;
    while (pos < std::min(size, expectedSize)) {
        const QByteArray got = f.read(block);
        if (got.isEmpty())
            break;
        fillGenerated(want.data(), pos, got.size(), salt);
        if (std::memcmp(want.constData(), got.constData(), size_t(got.size())) != 0) {
            // Only a block that is known to differ is searched byte by byte.
            for (int i = 0; i < got.size(); ++i) {
                if (want.at(i) != got.at(i)) {
                    if (firstBadOffset)
                        *firstBadOffset = pos + i;
                    return false;
                }
            }
        }
        pos += got.size();
    }
    // If the common part matches but the sizes differ, the fault lies where the shorter one ends:
    // 900 bytes instead of 1000 report offset 900.
    if (size != expectedSize || pos != expectedSize) {
        if (firstBadOffset)
            *firstBadOffset = std::min(size, expectedSize);
        return false;
    }
    return true;
}
