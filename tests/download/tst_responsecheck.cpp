/*
 * Hand-built request and answer pairs go through ResponseCheck::judge, and the tests pin the
 * verdict it gives back and, where it matters, the reason text or the size flag. No network is
 * involved: each test fills a Request and an Answer, then compares the Result. Qt Test pairs a
 * slot with the slot of the same name ending in _data and runs it once per row of that table. The
 * translation scope is a member, so it lives as long as the test object and covers every slot,
 * which the exact Chinese reasons depend on.
 */
#include "translationscope.h"

#include "base/languages.h"
#include "download/responsecheck.h"

#include "testprofile.h"

#include <QTest>

// The verdict column in judge_data passes through Qt's meta-type system, which is what this
// declaration serves. It has to stand at global scope.
Q_DECLARE_METATYPE(ResponseCheck::Verdict)

// The head of a chunk answer against the request it answers.
class ResponseCheckTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

private slots:
    // Qt Test runs slots in the order they are declared, so a translation that did not load shows
    // up here first, before the reason comparisons in judge() fail because of it.
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    // Cells are streamed in the order of the columns, and each must have exactly the column's
    // type, hence the qint64 and QByteArray wrappers around plain literals. judge() fetches them
    // by name.
    void judge_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("etag");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("contentLength");
        QTest::addColumn<QByteArray>("answerEtag");
        QTest::addColumn<ResponseCheck::Verdict>("verdict");
        // Stays empty for NotYet, Accept and RangesIgnored; the other verdicts in this table come
        // with a text.
        QTest::addColumn<QString>("reason");

        using V = ResponseCheck::Verdict;
        // The request: bytes start-1999 of a 5000-byte file.
        QTest::newRow("no status yet") << true << qint64(1000) << QString() << 0 << QByteArray() << qint64(-1)
                                       << QByteArray() << V::NotYet << QString();
        // A redirect is not the final answer, so 302 is treated like a missing status and not as
        // an HTTP error.
        QTest::newRow("redirect") << true << qint64(1000) << QString() << 302 << QByteArray() << qint64(-1)
                                  << QByteArray() << V::NotYet << QString();
        // Both ends are inclusive: 1000-1999 is 1999 - 1000 + 1 = 1000 bytes.
        QTest::newRow("the range asked for") << true << qint64(1000) << QString() << 206
                                             << QByteArray("bytes 1000-1999/5000") << qint64(1000) << QByteArray()
                                             << V::Accept << QString();
        // The end may fall short of the one asked for. Accept therefore does not promise the whole
        // range: after this body, 1500-1999 is still missing.
        QTest::newRow("shorter than asked") << true << qint64(1000) << QString() << 206
                                            << QByteArray("bytes 1000-1499/5000") << qint64(500) << QByteArray()
                                            << V::Accept << QString();
        // The range holds 1000 bytes but the length says 1100, and the answer still passes. A
        // caller cannot take Accept to mean that the body is exactly as long as the range.
        QTest::newRow("length longer than the range") << true << qint64(1000) << QString() << 206
                                                      << QByteArray("bytes 1000-1999/5000") << qint64(1100)
                                                      << QByteArray() << V::Accept << QString();
        // With "*" there is no total to hold against the 5000 bytes of the request, so the file
        // does not count as changed.
        QTest::newRow("unknown total") << true << qint64(1000) << QString() << 206
                                       << QByteArray("bytes 1000-1999/*") << qint64(1000) << QByteArray() << V::Accept
                                       << QString();
        // The request is 0-1999, so this answer is wrong at both ends. The reason names the start,
        // which shows that the start is reported ahead of the end.
        QTest::newRow("starts late, one chunk from 0") << true << qint64(0) << QString() << 206
                                                       << QByteArray("bytes 1000-2999/5000") << qint64(-1)
                                                       << QByteArray() << V::WrongRange
                                                       << QStringLiteral("Content-Range 起始 1000 != 请求 0");
        // The start must match exactly, even though 999-1999 contains every byte asked for;
        // written at 1000, the body would be shifted by one.
        QTest::newRow("starts early") << true << qint64(1000) << QString() << 206 << QByteArray("bytes 999-1999/5000")
                                      << qint64(-1) << QByteArray() << V::WrongRange
                                      << QStringLiteral("Content-Range 起始 999 != 请求 1000");
        // One byte too many is enough: 2000 lies just past the inclusive end 1999.
        QTest::newRow("ends past the range") << true << qint64(1000) << QString() << 206
                                             << QByteArray("bytes 1000-2000/5000") << qint64(-1) << QByteArray()
                                             << V::WrongRange << QStringLiteral("Content-Range 结尾 2000 > 请求 1999");
        // A fitting length of 1000 does not help, since nothing says where the bytes belong. The
        // reason quotes the header as received, so here nothing follows the colon.
        QTest::newRow("206 without Content-Range") << true << qint64(1000) << QString() << 206 << QByteArray()
                                                   << qint64(1000) << QByteArray() << V::WrongRange
                                                   << QStringLiteral("Content-Range 无效: ");
        QTest::newRow("garbled Content-Range") << true << qint64(1000) << QString() << 206
                                               << QByteArray("bytes 1000-abc/5000") << qint64(-1) << QByteArray()
                                               << V::WrongRange << QStringLiteral("Content-Range 无效: bytes 1000-abc/5000");
        // The range itself is exactly right; the total of 6000 against 5000 alone makes this a
        // changed file.
        QTest::newRow("another total") << true << qint64(1000) << QString() << 206
                                       << QByteArray("bytes 1000-1999/6000") << qint64(-1) << QByteArray()
                                       << V::ServerChanged << QStringLiteral("大小 5000 已变为 6000");
        // Range and total both agree, so only the ETag gives the change away. The quotes are part
        // of the value on both sides.
        QTest::newRow("206 with another ETag") << true << qint64(1000) << QStringLiteral("\"a\"") << 206
                                               << QByteArray("bytes 1000-1999/5000") << qint64(-1)
                                               << QByteArray("\"b\"") << V::ServerChanged
                                               << QStringLiteral("ETag \"a\" 已变为 \"b\"");
        // The length still equals the old size, so the verdict rests on the ETag alone.
        QTest::newRow("200 to If-Range, another ETag") << true << qint64(1000) << QStringLiteral("\"a\"") << 200
                                                       << QByteArray() << qint64(5000) << QByteArray("\"b\"")
                                                       << V::ServerChanged << QStringLiteral("ETag \"a\" 已变为 \"b\"");
        // Without an ETag, the Content-Length of a 200 is compared with the known file size.
        QTest::newRow("200, another length") << true << qint64(1000) << QString() << 200 << QByteArray()
                                             << qint64(4000) << QByteArray() << V::ServerChanged
                                             << QStringLiteral("大小 5000 已变为 4000");
        // ETag and length both match, so the file is the same, but the body starts at byte 0 and
        // not at 1000. That is why it gets a verdict of its own and not Accept.
        QTest::newRow("200, same file: ranges ignored") << true << qint64(1000) << QStringLiteral("\"a\"") << 200
                                                        << QByteArray() << qint64(5000) << QByteArray("\"a\"")
                                                        << V::RangesIgnored << QString();
        // The reason gives the range asked for and the status; the 900 from the header does not
        // appear in it.
        QTest::newRow("416") << true << qint64(1000) << QString() << 416 << QByteArray("bytes */900") << qint64(-1)
                             << QByteArray() << V::ServerChanged << QStringLiteral("字节 1000-1999 返回 HTTP 416");
        QTest::newRow("503") << true << qint64(1000) << QString() << 503 << QByteArray() << qint64(-1)
                             << QByteArray() << V::HttpError << QStringLiteral("HTTP 503 (期望 206)");
        // A success status is not enough: 204 carries no body, so it is reported like the 503
        // above.
        QTest::newRow("204") << true << qint64(1000) << QString() << 204 << QByteArray() << qint64(-1)
                             << QByteArray() << V::HttpError << QStringLiteral("HTTP 204 (期望 206)");
        // judge() sets the end to 1999 in this row too, yet the full 5000 bytes are accepted:
        // without a range asked for, that end does not count.
        QTest::newRow("no range asked, 200") << false << qint64(0) << QString() << 200 << QByteArray()
                                             << qint64(5000) << QByteArray() << V::Accept << QString();
        // Taken as the whole file, these 2000 bytes would leave 3000 missing.
        QTest::newRow("no range asked, 206") << false << qint64(0) << QString() << 206
                                             << QByteArray("bytes 0-1999/5000") << qint64(2000) << QByteArray()
                                             << V::WrongRange << QStringLiteral("未请求范围却返回 HTTP 206");
        QTest::newRow("no range asked, 206 of the whole file")
            << false << qint64(0) << QString() << 206 << QByteArray("bytes 0-4999/5000") << qint64(5000) << QByteArray()
            << V::Accept << QString();
        // The header cannot confirm the size, but 0-4999 still covers the 5000 bytes the request
        // knows of.
        QTest::newRow("no range asked, 206 of the whole file, total unknown")
            << false << qint64(0) << QString() << 206 << QByteArray("bytes 0-4999/*") << qint64(5000) << QByteArray()
            << V::Accept << QString();
    }

    // A changed total is told apart from other changes by a flag, not by its
    // reason, whose words follow the language.
    void sizeChangeIsMarked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("contentLength");
        QTest::addColumn<QByteArray>("answerEtag");
        QTest::addColumn<bool>("sizeChanged");
        QTest::newRow("206 of another total") << 206 << QByteArray("bytes 1000-1999/9000") << qint64(1000)
                                              << QByteArray() << true;
        // A 200 has no Content-Range, so its length of 9000 stands in for the total.
        QTest::newRow("200 of another length") << 200 << QByteArray() << qint64(9000) << QByteArray() << true;
        QTest::newRow("206 with another ETag") << 206 << QByteArray("bytes 1000-1999/5000") << qint64(1000)
                                               << QByteArray("\"b\"") << false;
        // The header does give another total, 900, but a 416 leaves the flag unset.
        QTest::newRow("416") << 416 << QByteArray("bytes */900") << qint64(-1) << QByteArray() << false;
    }
    void sizeChangeIsMarked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, contentLength);
        QFETCH(QByteArray, answerEtag);
        QFETCH(bool, sizeChanged);
        ResponseCheck::Request request;
        request.ranged = true;
        request.start = 1000;
        request.end = 1999;
        request.fileSize = 5000;
        request.etag = QStringLiteral("\"a\"");
        ResponseCheck::Answer answer;
        answer.status = status;
        answer.contentRange = contentRange;
        answer.contentLength = contentLength;
        // An empty cell means "same ETag as the request", so in those rows the ETag cannot be the
        // cause of the verdict. The table therefore cannot express an answer that has no ETag.
        answer.etag = answerEtag.isEmpty() ? QByteArray("\"a\"") : answerEtag;
        const ResponseCheck::Result r = ResponseCheck::judge(request, answer);
        // The verdict is the same in every row; only the flag tells them apart.
        QCOMPARE(r.verdict, ResponseCheck::Verdict::ServerChanged);
        QCOMPARE(r.sizeChanged, sizeChanged);
    }

    // Every request asks for identity; a body in any other coding is not the
    // file's bytes, whatever its range says.
    void contentCoding_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<bool>("identity");
        QTest::newRow("absent") << 206 << QByteArray() << true;
        QTest::newRow("identity") << 206 << QByteArray("identity") << true;
        // Case and surrounding spaces do not matter.
        QTest::newRow("Identity, spaced") << 206 << QByteArray(" Identity ") << true;
        QTest::newRow("gzip") << 206 << QByteArray("gzip") << false;
        QTest::newRow("x-gzip on a 200") << 200 << QByteArray("x-gzip") << false;
        QTest::newRow("br") << 206 << QByteArray("br") << false;
        // Identity somewhere in a list is not enough, because the body is still deflated.
        QTest::newRow("identity, then deflate") << 206 << QByteArray("identity, deflate") << false;
    }
    void contentCoding()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, coding);
        QFETCH(bool, identity);
        QCOMPARE(ResponseCheck::isIdentityCoding(coding), identity);
        ResponseCheck::Request request;
        // The status also picks the kind of request: 206 rows ask for a range, the 200 row does
        // not. Everything else in the answer fits the request, so the coding alone decides between
        // Accept and Encoded.
        request.ranged = status == 206;
        request.start = 0;
        request.end = 4999;
        request.fileSize = 5000;
        ResponseCheck::Answer answer;
        answer.status = status;
        answer.contentRange = status == 206 ? QByteArray("bytes 0-4999/5000") : QByteArray();
        answer.contentLength = 5000;
        answer.contentEncoding = coding;
        const ResponseCheck::Result r = ResponseCheck::judge(request, answer);
        QCOMPARE(r.verdict, identity ? ResponseCheck::Verdict::Accept : ResponseCheck::Verdict::Encoded);
        // Only the coding's name is looked for, so this check does not depend on the wording
        // around it.
        if (!identity)
            QVERIFY2(r.reason.contains(QString::fromLatin1(coding.trimmed())), qPrintable(r.reason));
    }
    void judge()
    {
        QFETCH(bool, ranged);
        QFETCH(qint64, start);
        QFETCH(QString, etag);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, contentLength);
        QFETCH(QByteArray, answerEtag);
        QFETCH(ResponseCheck::Verdict, verdict);
        QFETCH(QString, reason);
        ResponseCheck::Request request;
        request.ranged = ranged;
        request.start = start;
        request.end = 1999;
        request.fileSize = 5000;
        // The Last-Modified fields stay unset on both sides, so dates play no part in these rows;
        // lastModifiedDecidesWithoutEtag covers them.
        request.etag = etag;
        ResponseCheck::Answer answer;
        answer.status = status;
        answer.contentRange = contentRange;
        answer.contentLength = contentLength;
        answer.etag = answerEtag;
        const ResponseCheck::Result r = ResponseCheck::judge(request, answer);
        QCOMPARE(r.verdict, verdict);
        QCOMPARE(r.reason, reason);
    }

    // A multipart answer is lawful for one range too, but its body holds
    // part headers between the bytes: never written as the range.
    void multipartToOneRange()
    {
        ResponseCheck::Request request;
        request.ranged = true;
        request.start = 1000;
        request.end = 1999;
        request.fileSize = 5000;
        ResponseCheck::Answer answer;
        answer.status = 206;
        // No Content-Range is set yet, which for another type would give WrongRange, as in the
        // "206 without Content-Range" row. The multipart type has to take precedence over that
        // check.
        answer.contentType = "multipart/byteranges; boundary=3d6b6a416f9b5";
        QCOMPARE(ResponseCheck::judge(request, answer).verdict, ResponseCheck::Verdict::Multipart);
        // The same answer with a plain type and a proper range passes, so the refusal above was
        // not due to the request.
        answer.contentType = "application/octet-stream";
        answer.contentRange = "bytes 1000-1999/5000";
        QCOMPARE(ResponseCheck::judge(request, answer).verdict, ResponseCheck::Verdict::Accept);
    }

    // No ETag is set on either side, and range and total fit throughout, so the date is the only
    // thing that can change the verdict between the steps.
    void lastModifiedDecidesWithoutEtag()
    {
        ResponseCheck::Request request;
        request.ranged = true;
        request.start = 0;
        request.end = 99;
        request.fileSize = 100;
        request.lastModified = QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT");
        ResponseCheck::Answer answer;
        answer.status = 206;
        answer.contentRange = "bytes 0-99/100";
        answer.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
        QCOMPARE(ResponseCheck::judge(request, answer).verdict, ResponseCheck::Verdict::Accept);
        answer.lastModified = "Wed, 02 Dec 2026 10:00:00 GMT";
        QCOMPARE(ResponseCheck::judge(request, answer).verdict, ResponseCheck::Verdict::ServerChanged);
        // A server that sends no date says nothing about a change.
        answer.lastModified.clear();
        QCOMPARE(ResponseCheck::judge(request, answer).verdict, ResponseCheck::Verdict::Accept);
    }

    void ifRangeValue_data()
    {
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("modified");
        QTest::addColumn<QByteArray>("value");
        const QString date = QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT");
        QTest::newRow("strong ETag first") << QStringLiteral("\"x\"") << date << QByteArray("\"x\"");
        // If-Range calls for a strong validator, so a weak tag is passed over in favour of the
        // date.
        QTest::newRow("weak ETag never") << QStringLiteral("W/\"x\"") << date << date.toLatin1();
        // With neither a strong tag nor a date the value is empty, even though a weak tag is
        // there.
        QTest::newRow("weak ETag, no date") << QStringLiteral("W/\"x\"") << QString() << QByteArray();
        QTest::newRow("nothing") << QString() << QString() << QByteArray();
    }
    void ifRangeValue()
    {
        QFETCH(QString, etag);
        QFETCH(QString, modified);
        QFETCH(QByteArray, value);
        QCOMPARE(ResponseCheck::ifRangeValue(etag, modified), value);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
ORVANE_TEST_MAIN(ResponseCheckTest)
#include "tst_responsecheck.moc"
