#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the answer to a size probe says about the file: its size, whether
// ranged requests will work, or that the probe must ask differently. The
// HEAD is asked first; the GET of `bytes=0-0` has the last word when the
// HEAD gives no usable length.
//
// Pure rules over the status and headers of the final answer; any thread.
struct ProbeAnswer
{
    enum class Kind {
        Sized,      // the file has `size` bytes (more than 0)
        Empty,      // the server says the file is empty
        AskBody,    // a HEAD without a usable length: the GET probe asks
        Unknown,    // the answer names no total: the size is not known
        Unreadable, // a Content-Range that cannot be read
    };
    Kind kind = Kind::Unknown;
    qint64 size = -1;
    // Ranged requests may be sent: the server said so, or the file is
    // large enough that trying them costs little.
    bool ranges = false;

    // Files above this size are fetched in ranges unless an answer shows
    // the server ignores them.
    static constexpr qint64 AssumeRangesAbove = 1048576;

    // A HEAD answered with success. contentLength and acceptRanges: the
    // raw header values, empty when absent.
    static ProbeAnswer fromHead(const QByteArray &contentLength, const QByteArray &acceptRanges);
    // A GET of bytes=0-0 answered (with success, or 416).
    static ProbeAnswer fromGet(int status, const QByteArray &contentRange, const QByteArray &contentLength);
};
