/*
 * Checks how raw header values are turned into a verdict on a file: its kind, its size and whether
 * ranges are worth trying. A HEAD answer either settles the size or yields AskBody, which leaves
 * the question to the GET probe; the GET answer is then read by its status. Both paths fill the
 * same three fields, and the rows pin all three, so a size of -1 always comes with ranges off. The
 * tables hold header bytes only, so no server is needed.
 */
#include "download/probeanswer.h"

#include "testprofile.h"

#include <QTest>

Q_DECLARE_METATYPE(ProbeAnswer::Kind)

// What the HEAD and the GET probe's answers say about the file.
class ProbeAnswerTest : public QObject
{
    Q_OBJECT

private slots:
    void fromHead_data()
    {
        QTest::addColumn<QByteArray>("contentLength");
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::addColumn<ProbeAnswer::Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ranges");
        using K = ProbeAnswer::Kind;
        // An explicit "bytes" is enough for ranges at this size; the next row differs only in
        // lacking it and gets false.
        QTest::newRow("length, ranges said") << QByteArray("5000") << QByteArray("bytes") << K::Sized << qint64(5000)
                                             << true;
        QTest::newRow("small, no ranges said") << QByteArray("5000") << QByteArray() << K::Sized << qint64(5000)
                                               << false;
        // Above 1 MiB ranges are tried even against a "none" from the server. The limit itself is
        // excluded: 1048577 gives true, 1048576 two rows down gives false.
        QTest::newRow("large, no ranges said: tried")
            << QByteArray("1048577") << QByteArray("none") << K::Sized << qint64(1048577) << true;
        QTest::newRow("1 MiB exactly, no ranges said")
            << QByteArray("1048576") << QByteArray() << K::Sized << qint64(1048576) << false;
        QTest::newRow("spaced length") << QByteArray(" 42 ") << QByteArray("bytes") << K::Sized << qint64(42) << true;
        // Without a usable length the "bytes" of the server counts for nothing: ranges stay false
        // until the size is known.
        QTest::newRow("no length") << QByteArray() << QByteArray("bytes") << K::AskBody << qint64(-1) << false;
        QTest::newRow("length 0: the GET has the last word")
            << QByteArray("0") << QByteArray("bytes") << K::AskBody << qint64(-1) << false;
        // A header sent twice arrives as one value joined by a comma. Neither number may be picked
        // from it, so the whole value is treated as no length.
        QTest::newRow("two lengths merged") << QByteArray("0, 8388608") << QByteArray("bytes") << K::AskBody
                                            << qint64(-1) << false;
        // This must not come through as a size of -5; -1 is the one mark for an unknown size.
        QTest::newRow("negative") << QByteArray("-5") << QByteArray("bytes") << K::AskBody << qint64(-1) << false;
        QTest::newRow("garbage") << QByteArray("lots") << QByteArray("bytes") << K::AskBody << qint64(-1) << false;
    }
    void fromHead()
    {
        QFETCH(QByteArray, contentLength);
        QFETCH(QByteArray, acceptRanges);
        QFETCH(ProbeAnswer::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(bool, ranges);
        // Both arguments are byte arrays, so swapping them would still compile. The order differs
        // from fromGet, where the length comes last.
        const ProbeAnswer a = ProbeAnswer::fromHead(contentLength, acceptRanges);
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.size, size);
        QCOMPARE(a.ranges, ranges);
    }

    void fromGet_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("contentLength");
        QTest::addColumn<ProbeAnswer::Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ranges");
        using K = ProbeAnswer::Kind;
        // The size is the total after the slash, 5000. Content-Length is 1 here because it counts
        // just the one byte sent, so it must not be taken for the file's size.
        QTest::newRow("206 with a total") << 206 << QByteArray("bytes 0-0/5000") << QByteArray("1") << K::Sized
                                          << qint64(5000) << true;
        QTest::newRow("206, total unknown") << 206 << QByteArray("bytes 0-0/*") << QByteArray("1") << K::Unknown
                                            << qint64(-1) << false;
        // A total of 0 contradicts the byte range it comes with, so the size is Unknown rather
        // than the file Empty.
        QTest::newRow("206, total 0") << 206 << QByteArray("bytes 0-0/0") << QByteArray("1") << K::Unknown
                                      << qint64(-1) << false;
        // The total of 5000 is readable, but a range that cannot be parsed spoils the whole
        // header.
        QTest::newRow("206, unreadable range") << 206 << QByteArray("bytes zero/5000") << QByteArray("1")
                                               << K::Unreadable << qint64(-1) << false;
        // A 200 carries the whole file, so here Content-Length is the size.
        QTest::newRow("200 with a length: ranges ignored")
            << 200 << QByteArray() << QByteArray("5000") << K::Sized << qint64(5000) << false;
        // The same 1 MiB rule as for HEAD: 2097152 is above it, so ranges are tried although this
        // answer ignored one.
        QTest::newRow("200, large: ranges still tried")
            << 200 << QByteArray() << QByteArray("2097152") << K::Sized << qint64(2097152) << true;
        QTest::newRow("200 without a length (chunked)") << 200 << QByteArray() << QByteArray() << K::Unknown
                                                        << qint64(-1) << false;
        // Unlike in a HEAD answer, a length of 0 is believed here, and the size is 0, not -1.
        QTest::newRow("200, length 0") << 200 << QByteArray() << QByteArray("0") << K::Empty << qint64(0) << false;
        // An empty file has no first byte to serve, so a 416 naming a total of 0 is a valid answer
        // and not a failure.
        QTest::newRow("416 of an empty file") << 416 << QByteArray("bytes */0") << QByteArray() << K::Empty
                                              << qint64(0) << false;
        // A file of 900 bytes does have a first byte, so this refusal makes no sense and its total
        // is not used.
        QTest::newRow("416 of another size") << 416 << QByteArray("bytes */900") << QByteArray() << K::Unreadable
                                             << qint64(-1) << false;
    }
    void fromGet()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, contentLength);
        QFETCH(ProbeAnswer::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(bool, ranges);
        const ProbeAnswer a = ProbeAnswer::fromGet(status, contentRange, contentLength);
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.size, size);
        QCOMPARE(a.ranges, ranges);
    }
};

// The test class is declared in a source file, so the moc file included below has to supply its
// meta-object, through which QTest finds the slots.
ORVANE_TEST_MAIN(ProbeAnswerTest)
#include "tst_probeanswer.moc"
