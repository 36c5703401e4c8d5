#include "download/probeanswer.h"

#include "download/responsecheck.h"

namespace {
// A length that is present and readable; -1 otherwise.
qint64 readLength(const QByteArray &value)
{
    bool ok = false;
    const qint64 length = value.trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

ProbeAnswer sized(qint64 size, bool rangesSaid)
{
    ProbeAnswer a;
    a.kind = ProbeAnswer::Kind::Sized;
    a.size = size;
    a.ranges = rangesSaid || size > ProbeAnswer::AssumeRangesAbove;
    return a;
}

ProbeAnswer of(ProbeAnswer::Kind kind)
{
    ProbeAnswer a;
    a.kind = kind;
    if (kind == ProbeAnswer::Kind::Empty)
        a.size = 0;
    return a;
}
} // namespace

ProbeAnswer ProbeAnswer::fromHead(const QByteArray &contentLength, const QByteArray &acceptRanges)
{
    // Some servers answer HEAD with a length of 0 whatever the file holds,
    // or with two lengths merged from a redirect: the GET probe has the
    // last word then.
    const qint64 length = readLength(contentLength);
    if (length <= 0)
        return of(Kind::AskBody);
    return sized(length, acceptRanges.trimmed() == "bytes");
}

ProbeAnswer ProbeAnswer::fromGet(int status, const QByteArray &contentRange, const QByteArray &contentLength)
{
    const QByteArray range = contentRange.trimmed();
    // The one range of an empty file does not exist; the server says so
    // with 416 and a total of 0.
    if (status == 416 && range == "bytes */0")
        return of(Kind::Empty);
    if (!range.isEmpty()) {
        qint64 first = 0, last = 0, total = 0;
        if (!ResponseCheck::parseContentRange(range, &first, &last, &total))
            return of(Kind::Unreadable);
        // "bytes 0-0/*": ranges work, the size is unknown; the length of the
        // one byte sent is not the file's.
        if (total <= 0)
            return of(Kind::Unknown);
        return sized(total, true);
    }
    // The whole file to a ranged request: its length is the file's.
    const qint64 length = readLength(contentLength);
    if (length < 0)
        return of(Kind::Unknown);
    if (length == 0)
        return of(Kind::Empty);
    return sized(length, false);
}
