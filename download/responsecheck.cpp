/*
 * Sorts the head of an HTTP answer into a verdict before its body is used. judge() runs its checks
 * in order and returns at the first that settles the matter: status, content coding, validators,
 * then the size for a 200 or the content type and Content-Range for a 206. The order is part of
 * the result, since an answer can fail several checks and gets the verdict and reason of the
 * first. The parsing helpers report malformed input by returning false and leave the verdict to
 * judge().
 */
#include "download/responsecheck.h"

#include <QList>

namespace {
// Digits only: toLongLong() alone would also take a sign, so "-5" is refused here. A number too
// large for qint64 fails through ok, with 0 left in *out.
bool readNumber(const QByteArray &text, qint64 *out)
{
    if (text.isEmpty())
        return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
    }
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok;
}

// A validator the answer carries that differs from the one the bytes were
// fetched under: the file was replaced.
QString validatorChange(const ResponseCheck::Request &request, const ResponseCheck::Answer &answer)
{
    const QString etag = QString::fromLatin1(answer.etag.trimmed());
    // An empty value on either side proves nothing, so it is no change. The comparison is exact:
    // the weak and the strong form of one tag count as different.
    if (!request.etag.isEmpty() && !etag.isEmpty() && etag != request.etag)
        return ResponseCheck::tr("ETag %1 is now %2").arg(request.etag, etag);
    const QString modified = QString::fromLatin1(answer.lastModified.trimmed());
    if (!request.lastModified.isEmpty() && !modified.isEmpty() && modified != request.lastModified)
        return ResponseCheck::tr("Last-Modified %1 is now %2").arg(request.lastModified, modified);
    return QString();
}
} // namespace

bool ResponseCheck::parseContentRange(const QByteArray &value, qint64 *first, qint64 *last, qint64 *total)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    const QByteArray span = v.mid(6).trimmed();
    const int dash = span.indexOf('-');
    const int slash = span.indexOf('/');
    if (dash < 1 || slash < dash + 2)
        return false;
    if (!readNumber(span.left(dash).trimmed(), first) || !readNumber(span.mid(dash + 1, slash - dash - 1).trimmed(), last))
        return false;
    const QByteArray t = span.mid(slash + 1).trimmed();
    if (t == "*")
        *total = -1;
    else if (!readNumber(t, total))
        return false;
    return *last >= *first;
}

bool ResponseCheck::isIdentityCoding(const QByteArray &contentEncoding)
{
    for (const QByteArray &coding : contentEncoding.split(',')) {
        const QByteArray c = coding.trimmed().toLower();
        if (!c.isEmpty() && c != "identity")
            return false;
    }
    return true;
}

QByteArray ResponseCheck::ifRangeValue(const QString &etag, const QString &lastModified)
{
    if (!etag.isEmpty() && !etag.startsWith(QLatin1String("W/")))
        return etag.toLatin1();
    return lastModified.toLatin1();
}

ResponseCheck::Result ResponseCheck::judge(const Request &request, const Answer &answer)
{
    Result r;
    const int code = answer.status;
    if (code == 0 || (code >= 300 && code <= 399))
        return r;

    // Has to come before the general error test, which would call it HttpError; a 416 to an
    // unranged request does end there.
    if (code == 416 && request.ranged) {
        // The range lies outside what the server holds: it is not the file
        // that was being downloaded.
        r.verdict = Verdict::ServerChanged;
        r.reason = tr("HTTP 416 for bytes %1-%2").arg(request.start).arg(request.end);
        return r;
    }
    if (code >= 400 || code < 200 || (code != 200 && code != 206)) {
        r.verdict = Verdict::HttpError;
        r.reason = tr("HTTP %1 (expected 206)").arg(code);
        return r;
    }

    // Checked before any size: the Content-Length of a coded body counts coded bytes and would
    // look like a changed file.
    if (!isIdentityCoding(answer.contentEncoding)) {
        r.verdict = Verdict::Encoded;
        r.reason = tr("Content-Encoding %1").arg(QString::fromLatin1(answer.contentEncoding.trimmed()));
        return r;
    }

    // When a validator and the size both differ, the validator decides and sizeChanged stays
    // false.
    const QString changed = validatorChange(request, answer);
    if (!changed.isEmpty()) {
        r.verdict = Verdict::ServerChanged;
        r.reason = changed;
        return r;
    }

    if (code == 200) {
        // Sizes are compared only when both are known.
        if (answer.contentLength >= 0 && request.fileSize > 0 && answer.contentLength != request.fileSize) {
            r.verdict = Verdict::ServerChanged;
            r.reason = tr("size %1 is now %2").arg(request.fileSize).arg(answer.contentLength);
            r.sizeChanged = true;
            return r;
        }
        r.verdict = request.ranged ? Verdict::RangesIgnored : Verdict::Accept;
        return r;
    }

    // 206
    if (answer.contentType.trimmed().toLower().startsWith("multipart/byteranges")) {
        // Lawful for one range too, but its parts carry their own headers.
        r.verdict = Verdict::Multipart;
        r.reason = tr("multipart/byteranges answer to one range");
        return r;
    }
    qint64 first = 0, last = 0, total = 0;
    const bool rangeRead = parseContentRange(answer.contentRange, &first, &last, &total);
    if (!request.ranged) {
        // A range that is the whole file is the whole file, whatever the
        // status says.
        if (rangeRead && first == 0 && request.fileSize > 0 && last == request.fileSize - 1
            && (total < 0 || total == request.fileSize)) {
            r.verdict = Verdict::Accept;
            return r;
        }
        r.verdict = Verdict::WrongRange;
        r.reason = tr("HTTP 206 without a range asked");
        return r;
    }
    if (!rangeRead) {
        r.verdict = Verdict::WrongRange;
        r.reason = tr("invalid Content-Range: %1").arg(QString::fromLatin1(answer.contentRange));
        return r;
    }
    if (total >= 0 && request.fileSize > 0 && total != request.fileSize) {
        r.verdict = Verdict::ServerChanged;
        r.reason = tr("size %1 is now %2").arg(request.fileSize).arg(total);
        r.sizeChanged = true;
        return r;
    }
    if (first != request.start) {
        r.verdict = Verdict::WrongRange;
        r.reason = tr("Content-Range starts at %1, not at the requested %2").arg(first).arg(request.start);
        return r;
    }
    // Only an end past the request is refused: for 100-199, an answer of 100-149 is accepted.
    if (last > request.end) {
        r.verdict = Verdict::WrongRange;
        r.reason = tr("Content-Range ends at %1, past the requested %2").arg(last).arg(request.end);
        return r;
    }
    // A body longer than its range is fine: the surplus is never read.
    r.verdict = Verdict::Accept;
    return r;
}
