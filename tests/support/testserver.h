#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;
class TestServerWorker;
struct TestServerState;

// A loopback HTTP/1.1 server for network tests. It runs on its own thread,
// listens on an ephemeral port of 127.0.0.1 and answers each path the way the
// test configured it: a plain file with byte ranges, or one of the faults real
// servers produce (HEAD refused, ranges ignored, a lying Content-Range, a body
// cut short, a reset, a stall, a redirect, a slow link). Every request is
// recorded so a test can check what the client sent.
//
//   TestServer server;
//   QVERIFY(server.start());
//   TestServer::Route r = TestServer::Route::generated(64 << 20);
//   r.resetAfter = 1 << 20;
//   r.faultyResponses = 3;
//   server.setRoute("/file", r);
//   QUrl url = server.url("/file");
//
// All members are thread-safe. Handlers run on the server's thread.
class TestServer : public QObject
{
    Q_OBJECT
public:
    // One request as it arrived. Header names are lower case.
    struct Request {
        QByteArray method;              // "GET", "HEAD", ...
        QByteArray target;              // as sent: path plus query
        QString path;                   // decoded path without the query
        QMap<QByteArray, QByteArray> headers;
        int connection = 0;             // id of the TCP connection it came on (1, 2, ...)
        qint64 receivedMs = 0;          // QDateTime::currentMSecsSinceEpoch() on arrival

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    };

    // What a handler returns: sent as is, with Content-Length added unless
    // the headers carry one (or omitContentLength asks for a body that ends
    // with the connection).
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool omitContentLength = false;
    };
    using Handler = std::function<Response(const Request &)>;

    // Behaviour of one path. Defaults: a correct server with byte ranges.
    struct Route {
        // ---- the body ------------------------------------------------------
        QByteArray body;                // served when generatedSize < 0
        qint64 generatedSize = -1;      // >= 0: self-describing bytes of this size (see generatedBytes)
        QByteArray contentType = "application/octet-stream";
        QList<QPair<QByteArray, QByteArray>> extraHeaders; // added to every answer on this path

        // ---- HEAD ----------------------------------------------------------
        int headStatus = 0;             // 0: answer HEAD normally; else refuse with this status (405, 404, 500)
        bool headNoLength = false;      // HEAD answered 200 without Content-Length

        // ---- ranges --------------------------------------------------------
        bool ignoreRanges = false;      // ranged GET answered 200 with the whole body
        qint64 contentRangeStartShift = 0; // added to the start reported in Content-Range (body is still the real range)
        qint64 contentRangeTotal = -1;  // >= 0: total reported in Content-Range instead of the real size
        QByteArray acceptRanges = "bytes"; // value of Accept-Ranges; empty: header absent
        bool getNoLength = false;       // GET bodies without Content-Length, ended by closing the connection

        // ---- body faults (GET only) ----------------------------------------
        // Byte counts are relative to the start of each response body.
        qint64 cutAfter = -1;           // send this many body bytes, then close cleanly (short body)
        qint64 resetAfter = -1;         // send this many body bytes, then reset the connection (RST)
        qint64 stallAfter = -1;         // send this many body bytes, then send nothing more, socket kept open
        int faultyResponses = -1;       // the faults above hit only the first N GET responses on this path
                                        // whose body they cut into (a reset also when it falls on the last
                                        // byte); -1: every response

        // Random faults: each GET response on this path with a body of more
        // than one byte is, with this probability, cut or reset at a
        // uniformly chosen point of its body.
        // Deterministic for a given seed and request order.
        double randomFaultProbability = 0.0;
        quint32 randomSeed = 1;

        // ---- other behaviour -----------------------------------------------
        int redirectStatus = 0;         // 301/302/303/307/308: answer with Location = redirectTo
        QByteArray redirectTo;          // absolute URL or path
        qint64 bytesPerSecond = 0;      // per-connection send rate for bodies; 0: unlimited
        int headerDelayMs = 0;          // wait this long before sending the status line
        bool neverAnswer = false;       // read the request, never send a byte, keep the socket open
        bool closeAfterResponse = false;// "Connection: close" and close after the answer
        int unavailableFirst = 0;       // the first N requests on this path (HEAD and GET alike) get
                                        // "503 Service Unavailable" with an empty body
        Handler handler;                // set: called for every request, everything above is ignored
                                        // except bytesPerSecond, headerDelayMs and neverAnswer

        static Route bytes(const QByteArray &data)
        {
            Route r;
            r.body = data;
            return r;
        }
        static Route generated(qint64 size)
        {
            Route r;
            r.generatedSize = size;
            return r;
        }
        static Route respond(Handler h)
        {
            Route r;
            r.handler = std::move(h);
            return r;
        }
    };

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // Starts the thread and listens on 127.0.0.1 with a free port.
    bool start();
    void stop();
    bool isRunning() const;
    quint16 port() const;
    // "http://127.0.0.1:<port><path>"; path may carry a query.
    QUrl url(const QString &path) const;

    void setRoute(const QString &path, const Route &route);
    void removeRoute(const QString &path);
    // Unknown paths answer 404.
    void clearRoutes();

    // Keep-alive is on by default (HTTP/1.1); off answers "Connection: close".
    void setKeepAlive(bool on);

    // Requests seen so far, in arrival order; optionally only those on one path.
    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    int requestCount(const QString &path = QString()) const;
    void clearRequests();
    // Spins the caller's event loop until at least n requests (on path, when
    // given) have arrived or timeoutMs passed.
    bool waitForRequests(int n, int timeoutMs = 5000, const QString &path = QString()) const;

    // Body bytes written to sockets so far (all paths, or one path).
    qint64 bodyBytesSent(const QString &path = QString()) const;
    // Open connections now, and the largest number open at the same time.
    int openConnections() const;
    int peakConnections() const;
    int totalConnections() const;
    void resetCounters();           // requests, bytes and connection figures

    // Closes every open connection (stalled ones included).
    void dropConnections();

    // The self-describing content: each aligned 8-byte little-endian word
    // holds its own offset XOR 0xA5A5A5A5A5A5A5A5 (so no offset is all
    // zeros). Any misplaced or missing byte shows as a mismatch.
    static QByteArray generatedBytes(qint64 offset, qint64 length);
    static void fillGenerated(char *dest, qint64 offset, qint64 length);
    // Checks a file against generatedBytes(0, expectedSize). On mismatch
    // firstBadOffset gets the first wrong offset (or the size when the sizes differ).
    static bool verifyGeneratedFile(const QString &path, qint64 expectedSize, qint64 *firstBadOffset = nullptr);

private:
    QThread *m_thread = nullptr;
    TestServerWorker *m_worker = nullptr;
    std::shared_ptr<TestServerState> m_state;
    quint16 m_port = 0;
};
