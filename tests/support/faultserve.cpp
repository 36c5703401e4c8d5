// Serves the fault server's modes on 127.0.0.1 for trying them by hand, with
// orvane-get beside curl and aria2c: one path per mode, the same generated
// file behind each. Not a test. Usage: orvane-fault-server [size]
#include "testserver.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
// One entry of the served table. The route is held by value, so later changes to the working route
// in main leave the entries already appended as they were.
struct Mode
{
    const char *path;
    const char *what;
    TestServer::Route route;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A size in bytes, 8388608 by default; text that is not a whole number, such as 8M, gives 0.
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 8 * 1048576;
    const TestServer::Route file = TestServer::Route::generated(size);
    QList<Mode> modes;
    modes.append({"/plain.bin", "a well-behaved server", file});
    TestServer::Route r = file;
    r.headNoLength = true;
    modes.append({"/head-no-length.bin", "HEAD 200 without Content-Length, ranges fine", r});
    // The route is not reset to the plain file here, so this mode keeps headNoLength from the one
    // above.
    r.chunked = true;
    modes.append({"/all-chunked.bin", "HEAD without Content-Length, every answer chunked", r});
    r = file;
    r.headStatus = 405;
    r.ignoreRanges = true;
    r.getNoLength = true;
    modes.append({"/no-length.bin", "HEAD 405, GET without a length, ended by close", r});
    // Builds on /no-length.bin: the 405 for HEAD and the ignored ranges stay, while chunked
    // framing replaces the end by close.
    r.getNoLength = false;
    r.chunked = true;
    modes.append({"/no-length-chunked.bin", "HEAD 405, GET chunked without a length", r});
    r = file;
    r.headStatus = 405;
    r.contentRangeTotalUnknown = true;
    modes.append({"/total-unknown.bin", "HEAD 405, Content-Range bytes 0-0/*", r});
    r = file;
    r.rangeErrorStatus = 404;
    modes.append({"/range-404.bin", "404 on every range past byte 0", r});
    r = file;
    r.neverAnswer = true;
    modes.append({"/silent.bin", "accepts and never answers", r});
    r = file;
    r.contentCoding = "deflate";
    modes.append({"/deflate.bin", "every range deflate-coded", r});
    r = file;
    r.slowFirstRangeRate = 1;
    modes.append({"/slow-range.bin", "the first request of one range at 1 byte a second", r});
    r = file;
    // Must be set together with retryAfter: two requests are turned away, the third gets the file.
    r.unavailableFirst = 2;
    r.retryAfter = "1";
    modes.append({"/busy.bin", "503 with Retry-After twice, then fine", r});

    TestServer server;
    if (!server.start())
        return 1;
    QTextStream out(stdout);
    for (const Mode &m : qAsConst(modes)) {
        server.setRoute(QString::fromLatin1(m.path), m.route);
        out << server.url(QString::fromLatin1(m.path)).toString() << "  " << m.what << "\n";
    }
    // exec() blocks from here on, so without the flush the list of URLs could sit unseen in the
    // stream's buffer.
    out.flush();
    return app.exec();
}
