#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Judges the head of an answer to a chunk request before any of its body is
// used: is it the range that was asked for, of the file the download holds?
// A wrong answer written as good bytes gives a file that is wrong from some
// offset on, and nothing later can tell.
//
// Plain functions without state; usable from any thread.
class ResponseCheck
{
    Q_DECLARE_TR_FUNCTIONS(ResponseCheck)

public:
    enum class Verdict {
        NotYet,        // no final status yet (none received, or a redirect being followed)
        Accept,        // the body is the requested bytes
        WrongRange,    // a 206 for other bytes than asked: never written, asked again
        RangesIgnored, // a 200 with the whole current file from byte 0
        ServerChanged, // the server's file is no longer the one being downloaded
        HttpError,     // an error status: the body is not file data
        Encoded,       // a content coding other than identity: the body is not the bytes
        Multipart,     // a multipart/byteranges 206 to a single range: the body is not the bytes
    };

    struct Request {
        bool ranged = false;      // a Range header was sent
        qint64 start = 0;         // its first byte
        qint64 end = -1;          // its last byte (inclusive)
        qint64 fileSize = 0;      // the size the download expects
        QString etag;             // the validators the download's bytes belong to
        QString lastModified;
    };

    struct Answer {
        int status = 0;
        QByteArray contentRange;
        qint64 contentLength = -1; // -1: not given
        QByteArray etag;
        QByteArray lastModified;
        QByteArray contentEncoding;
        QByteArray contentType;
    };

    struct Result {
        Verdict verdict = Verdict::NotYet;
        QString reason; // log and message text for anything but NotYet and Accept
        // ServerChanged because the total size differs (the answer may come
        // from another file the address was redirected to).
        bool sizeChanged = false;
    };

    static Result judge(const Request &request, const Answer &answer);

    // Whether a Content-Encoding value leaves the body as the file's own
    // bytes: absent, or identity only. Every request asks for identity, so
    // anything else is a server that ignored it.
    static bool isIdentityCoding(const QByteArray &contentEncoding);

    // "bytes first-last/total" (total "*" gives -1). False when malformed.
    static bool parseContentRange(const QByteArray &value, qint64 *first, qint64 *last, qint64 *total);

    // What If-Range carries for bytes with these validators: the ETag when it
    // is strong (a weak one may not be used there), else the Last-Modified
    // date; empty when neither can be used.
    static QByteArray ifRangeValue(const QString &etag, const QString &lastModified);
};
