/*
 * Checks the arithmetic that divides a download into byte ranges and decides what happens to them,
 * without network or disk. Rows of hand-made ranges go into the ChunkTable functions, and the
 * results are compared with exact numbers or exact message texts. The cases follow a download's
 * life: planning, splitting for a free connection, handing over slow ranges, measuring the
 * finished prefix, judging the end, and resuming. Range ends are inclusive throughout, so a range
 * of 0 to 99 holds 100 bytes. After planning and after each split, tiles() confirms that the
 * ranges still cover the file exactly once.
 */
#include "translationscope.h"

#include "base/languages.h"
#include "download/chunktable.h"
#include "enginetesthelpers.h"
#include "testprofile.h"

#include <QTest>

#include <algorithm>
#include <vector>

using EngineTest::chunk;

// Lets a vector of rates travel through a QTest data column and come back out of QFETCH.
Q_DECLARE_METATYPE(std::vector<ChunkTable::Rate>)

// The range rules alone: planning, the split, the handover choice, the
// completion checks, the verdict on a finished download, when a free
// connection may take on more, and the roll-back, on plain lists of ranges.
class ChunkTableTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

    static constexpr qint64 MiB = 1048576;

    // Every byte of 0 .. size-1 in exactly one range, indices equal to
    // positions, in any order.
    static bool tiles(const QList<ChunkInfo> &chunks, qint64 size)
    {
        // Sorted in a copy, because a split appends its new range at the end of the list and list
        // order then differs from file order.
        QList<ChunkInfo> sorted = chunks;
        std::sort(sorted.begin(), sorted.end(),
                  [](const ChunkInfo &a, const ChunkInfo &b) { return a.startByte < b.startByte; });
        // The first byte not yet covered, which is where the next range has to start.
        qint64 next = 0;
        for (const ChunkInfo &c : sorted) {
            // Catches a gap, an overlap and an empty range alike. With 0-99 followed by 101-199,
            // next is 100 and the start is 101, so the list is rejected.
            if (c.startByte != next || c.endByte < c.startByte)
                return false;
            next = c.endByte + 1;
        }
        // Goes over the original list, not the sorted copy: an index names a place in the list,
        // not in the file.
        for (int i = 0; i < chunks.size(); ++i) {
            if (chunks.at(i).index != i)
                return false;
        }
        // Catches a list that stops short of the file or runs past it; an empty list passes only
        // for size 0.
        return next == size;
    }

    using Chunks = QList<ChunkInfo>;

private slots:
    // The slots run in the order they are declared, so a missing translation shows up here first,
    // before the message comparisons fail because of it.
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void plan_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("expectedCount");
        QTest::addColumn<qint64>("firstLength");
        // An even share would be 5242880 / 16 = 327680 bytes, under the 524288 minimum, so the
        // count drops to 5242880 / 524288 = 10.
        QTest::newRow("5 MiB x16: no range under 512 KiB") << 5 * MiB << 16 << true << 10 << qint64(524288);
        QTest::newRow("1e9 x16") << qint64(1000000000) << 16 << true << 16 << qint64(62500000);
        // Only one whole 512 KiB piece fits into 1000003 bytes, so the three connections asked for
        // come down to a single range.
        QTest::newRow("1000003 x3") << qint64(1000003) << 3 << true << 1 << qint64(1000003);
        // The cap of 128 gives ranges of 83886080 bytes, which is 80 MiB each.
        QTest::newRow("10 GiB x500: at most 128") << (qint64(10) << 30) << 500 << true << 128
                                                 << ((qint64(10) << 30) / 128);
        QTest::newRow("no ranges") << qint64(50000000) << 16 << false << 1 << qint64(50000000);
        QTest::newRow("10 bytes") << qint64(10) << 16 << true << 1 << qint64(10);
        // 2097155 / 2 is 1048577 with 1 left over, and the last range takes it, making it 1048578
        // bytes long.
        QTest::newRow("remainder to last") << qint64(1048577 * 2 + 1) << 2 << true << 2 << qint64(1048577);
        // A count of zero still has to give one range, or nothing would ever be downloaded.
        QTest::newRow("zero connections") << 64 * MiB << 0 << true << 1 << 64 * MiB;
    }
    void plan()
    {
        QFETCH(qint64, size);
        QFETCH(int, connections);
        QFETCH(bool, ranges);
        QFETCH(int, expectedCount);
        QFETCH(qint64, firstLength);
        const Chunks chunks = ChunkTable::plan(size, connections, ranges);
        QCOMPARE(chunks.size(), expectedCount);
        // Only the first length is compared; tiles() then shows that the other ranges make up the
        // rest without gap or overlap.
        QCOMPARE(chunks.first().length(), firstLength);
        QVERIFY(tiles(chunks, size));
        for (const ChunkInfo &c : chunks) {
            QCOMPARE(c.downloadedBytes, qint64(0));
            QVERIFY(!c.completed);
        }
    }

    void chooseSplit_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("position");
        QTest::addColumn<qint64>("cut");
        // Ranges 1 and 2 have 5 MiB left and range 3 has 16 MiB, so 3 is chosen and cut at 48 + 16
        // / 2 = 56 MiB.
        QTest::newRow("largest remainder, cut in the middle of what is left")
            << Chunks{chunk(0, 0, 16 * MiB - 1, 16 * MiB, true), chunk(1, 16 * MiB, 32 * MiB - 1, 11 * MiB, false),
                      chunk(2, 32 * MiB, 48 * MiB - 1, 11 * MiB, false), chunk(3, 48 * MiB, 64 * MiB - 1, 0, false)}
            << 4 << 3 << 56 * MiB;
        // 2 of 10 MiB are counted, so the remaining 8 MiB are halved: 2 + 4 = 6 MiB. The middle of
        // the whole range, 5 MiB, would leave uneven shares.
        QTest::newRow("counted bytes move the cut")
            << Chunks{chunk(0, 0, 10 * MiB - 1, 2 * MiB, false), chunk(1, 10 * MiB, 20 * MiB - 1, 10 * MiB, true)}
            << 2 << 0 << 6 * MiB;
        QTest::newRow("remainder one byte short of 4 MiB")
            << Chunks{chunk(0, 0, 999, 1000, true), chunk(1, 1000, 1000 + 4194303 - 1, 0, false)} << 2 << -1
            << qint64(-1);
        // The smallest remainder that may be split. Half of 4194304 is 2097152, added to the start
        // at 1000.
        QTest::newRow("remainder of exactly 4 MiB")
            << Chunks{chunk(0, 0, 999, 1000, true), chunk(1, 1000, 1000 + 4194304 - 1, 0, false)} << 2 << 1
            << qint64(1000 + 2097152);
        // Range 0 is by far the longest but is complete, and the unfinished one has just 1 MiB
        // left, under the 4 MiB minimum.
        QTest::newRow("a finished range is never split")
            << Chunks{chunk(0, 0, 64 * MiB - 1, 64 * MiB, true), chunk(1, 64 * MiB, 65 * MiB - 1, 0, false)} << 2
            << -1 << qint64(-1);
        // Four ranges for two connections is already the ceiling, however much is left in each of
        // them.
        QTest::newRow("ceiling: twice the connections")
            << Chunks{chunk(0, 0, 64 * MiB - 1, 0, false), chunk(1, 64 * MiB, 128 * MiB - 1, 0, false),
                      chunk(2, 128 * MiB, 192 * MiB - 1, 0, false), chunk(3, 192 * MiB, 256 * MiB - 1, 0, false)}
            << 2 << -1 << qint64(-1);
        QTest::newRow("nothing to split") << Chunks{} << 2 << -1 << qint64(-1);
    }
    void chooseSplit()
    {
        QFETCH(Chunks, chunks);
        QFETCH(int, connections);
        QFETCH(int, position);
        QFETCH(qint64, cut);
        const ChunkTable::Split split = ChunkTable::chooseSplit(chunks, connections);
        QCOMPARE(split.position, position);
        // Without a choice there is no cut to compare, and the empty list of the last row has no
        // last() to ask for.
        if (position < 0)
            return;
        QCOMPARE(split.cut, cut);

        // Taken before the split, while the rows still list their ranges in file order; afterwards
        // the last entry is the new range, which may end in the middle of the file.
        const qint64 size = chunks.last().endByte + 1;
        // applySplit() changes the list in place, so the old end and count are kept here to
        // compare with.
        const qint64 oldEnd = chunks.at(position).endByte;
        const qint64 counted = chunks.at(position).downloadedBytes;
        const int fresh = ChunkTable::applySplit(chunks, split);
        // The new range goes to the end of the list, so the positions and indices of the existing
        // ranges stay valid.
        QCOMPARE(fresh, chunks.size() - 1);
        QCOMPARE(chunks.at(position).endByte, cut - 1);
        // Bytes already counted stay with the front half, and the new range starts from nothing.
        QCOMPARE(chunks.at(position).downloadedBytes, counted);
        QCOMPARE(chunks.at(fresh).startByte, cut);
        QCOMPARE(chunks.at(fresh).endByte, oldEnd);
        QCOMPARE(chunks.at(fresh).downloadedBytes, qint64(0));
        QVERIFY(tiles(chunks, size));
    }

    // Split after split on a 256 MiB file with two connections: the list
    // stops growing at four ranges, and every step keeps the file tiled.
    void splitsStopAtTwiceTheConnections()
    {
        // The first round cuts range 1 at 192 MiB, the second halves one of the two 64 MiB pieces,
        // and the third is refused at four ranges. Ten rounds leave room for the list to grow past
        // four if the ceiling failed.
        Chunks chunks{chunk(0, 0, 128 * MiB - 1, 128 * MiB, true), chunk(1, 128 * MiB, 256 * MiB - 1, 0, false)};
        for (int round = 0; round < 10; ++round) {
            const ChunkTable::Split split = ChunkTable::chooseSplit(chunks, 2);
            if (split.position < 0)
                break;
            ChunkTable::applySplit(chunks, split);
            QVERIFY(tiles(chunks, 256 * MiB));
        }
        QCOMPARE(chunks.size(), 4);
    }

    void chooseHandovers_data()
    {
        using Rates = std::vector<ChunkTable::Rate>;
        // The defaults describe a live connection that was never moved and was sampled just now,
        // so a row spells out only what differs.
        auto rate = [](int position, qint64 bps, qint64 spanMs, qint64 remaining, bool live = true, int handovers = 0,
                       qint64 sinceSampleMs = 0) {
            ChunkTable::Rate r;
            r.position = position;
            r.live = live;
            r.bytesPerSecond = bps;
            r.spanMs = spanMs;
            r.sinceSampleMs = sinceSampleMs;
            r.handovers = handovers;
            r.remaining = remaining;
            return r;
        };
        QTest::addColumn<Rates>("rates");
        QTest::addColumn<qint64>("downloadSpeed");
        QTest::addColumn<QList<int>>("moved");
        const qint64 fast = 8 * MiB;
        // 1 MiB/s against a median of 8 MiB/s is below the quarter, 2 MiB/s, so position 2 is
        // moved.
        QTest::newRow("one slow among fast")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, fast / 8, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{2};
        // Exactly 2 MiB/s sits on the bar, and only a rate below it counts as slow.
        QTest::newRow("a quarter of the median is not slow")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, fast / 4, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{};
        // Even a rate of 0 is not judged after 599 ms, since so short a span says little.
        QTest::newRow("judged only over 600 ms")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, 0, 599, 20 * MiB)}
            << qint64(0) << QList<int>{};
        // Half a MiB at half a MiB per second is done in one second, so a new request would gain
        // little.
        QTest::newRow("about to finish anyway")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, MiB / 2, 1000, MiB / 2)}
            << qint64(0) << QList<int>{};
        // A live connection with no speed at all is still left alone once its range was handed
        // over five times.
        QTest::newRow("moved five times already")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, 0, 1000, 20 * MiB, true, 5)}
            << qint64(0) << QList<int>{};
        // Position 4 is stalled and goes first. At 256 KiB/s, position 5 needs 80 seconds for 20
        // MiB and position 3 needs 40 for 10 MiB, so 5 comes before 3.
        QTest::newRow("stalled ones first, then the longest wait")
            << Rates{rate(0, fast, 1000, 20 * MiB), rate(1, fast, 1000, 20 * MiB), rate(2, fast, 1000, 20 * MiB),
                     rate(3, MiB / 4, 1000, 10 * MiB), rate(4, 0, 1000, MiB), rate(5, MiB / 4, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{4, 5, 3};
        // Finished connections last sampled 9 seconds ago still serve as the measure; in the next
        // row, at 11 seconds, they no longer do.
        QTest::newRow("recently finished fast ones count, old ones do not")
            << Rates{rate(0, fast, 1000, 0, false, 0, 9000), rate(1, fast, 1000, 0, false, 0, 9000),
                     rate(2, fast / 8, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{2};
        QTest::newRow("nothing recent to compare with")
            << Rates{rate(0, fast, 1000, 0, false, 0, 11000), rate(1, fast, 1000, 0, false, 0, 11000),
                     rate(2, fast / 8, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{};
        // A connection can serve as a measure after 300 ms, half the span needed before one is
        // judged slow itself.
        QTest::newRow("fast ones compared from 300 ms")
            << Rates{rate(0, fast, 300, 20 * MiB), rate(1, fast, 300, 20 * MiB), rate(2, fast / 8, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{2};
        QTest::newRow("fast ones under 300 ms are not compared")
            << Rates{rate(0, fast, 299, 20 * MiB), rate(1, fast, 299, 20 * MiB), rate(2, fast / 8, 1000, 20 * MiB)}
            << qint64(0) << QList<int>{};
        // The others finished before the first sample: the download's own
        // average speed, shared among what is still live, is the measure.
        QTest::newRow("alone at a trickle after the fast ones finished")
            << Rates{rate(7, 1, 600, MiB / 2)} << qint64(12 * MiB) << QList<int>{7};
        QTest::newRow("alone, as fast as the download was")
            << Rates{rate(7, 12 * MiB, 600, 20 * MiB)} << qint64(12 * MiB) << QList<int>{};
        // Position 3 has only 299 ms, so it is neither judged nor used as a measure. The
        // download's 12 MiB/s shared by two live connections gives 6 MiB/s each, far above
        // position 7's 1 byte a second.
        QTest::newRow("two live, one trickling")
            << Rates{rate(3, 6 * MiB, 299, 20 * MiB), rate(7, 1, 600, MiB / 2)} << qint64(12 * MiB) << QList<int>{7};
        QTest::newRow("alone at a trickle, judged under 600 ms")
            << Rates{rate(7, 1, 599, MiB / 2)} << qint64(12 * MiB) << QList<int>{};
        // The finished connections were last measured at 0, a median nothing could fall below. The
        // download's own 40 MiB/s has to be the measure for position 7 to be moved.
        QTest::newRow("the others finished while stalling for a moment")
            << Rates{rate(0, 0, 900, 0, false, 0, 2000), rate(1, 0, 900, 0, false, 0, 2000), rate(7, 1, 900, 4 * MiB)}
            << qint64(40 * MiB) << QList<int>{7};
        // The list holds four live connections: 4 MiB/s shared four ways is 1 MiB/s, exactly what
        // each one reaches.
        QTest::newRow("sixteen live at an even pace")
            << Rates{rate(0, MiB, 900, 20 * MiB), rate(1, MiB, 900, 20 * MiB), rate(2, MiB, 900, 20 * MiB),
                     rate(3, MiB, 900, 20 * MiB)}
            << qint64(4 * MiB) << QList<int>{};
        // A download speed of 0 means it is unknown. With no other connection to compare with
        // either, nothing is moved.
        QTest::newRow("alone at a trickle, nothing known of the download")
            << Rates{rate(7, 1, 600, MiB / 2)} << qint64(0) << QList<int>{};
    }
    void chooseHandovers()
    {
        QFETCH(std::vector<ChunkTable::Rate>, rates);
        QFETCH(qint64, downloadSpeed);
        QFETCH(QList<int>, moved);
        QList<int> positions;
        for (const ChunkTable::Handover &h : ChunkTable::chooseHandovers(rates, downloadSpeed))
            positions.append(h.position);
        // The comparison includes the order, because the most urgent handover has to come first.
        QCOMPARE(positions, moved);
    }

    // How far the file is final from byte 0, on ranges counted as far as
    // they are on disk.
    void writtenPrefix_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<qint64>("prefix");
        QTest::newRow("nothing yet") << Chunks{chunk(0, 0, 99, 0, false), chunk(1, 100, 199, 0, false)} << qint64(0);
        // The second range is complete, but bytes 40 to 99 are missing before it, so the prefix
        // ends at 40.
        QTest::newRow("first range part way")
            << Chunks{chunk(0, 0, 99, 40, false), chunk(1, 100, 199, 100, true)} << qint64(40);
        QTest::newRow("first done, second part way")
            << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 100, 199, 30, false)} << qint64(130);
        QTest::newRow("ahead of a short range does not count")
            << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 100, 199, 0, false), chunk(2, 200, 299, 100, true)}
            << qint64(100);
        // The list is out of file order, as a split leaves it. Walked as it stands, it would stop
        // at 100; taken by start byte, it reaches 200.
        QTest::newRow("split order") << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 150, 199, 50, true),
                                               chunk(2, 100, 149, 50, true)}
                                     << qint64(200);
        // Byte 100 belongs to no range, so the complete range starting at 101 cannot extend the
        // prefix.
        QTest::newRow("a gap stops it") << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 101, 199, 99, true)}
                                        << qint64(100);
        // The first range counts for its 100 bytes, not for 150, and the second adds 10.
        // Unclamped, the sum would claim 160.
        QTest::newRow("a count past its range is only the range")
            << Chunks{chunk(0, 0, 99, 150, true), chunk(1, 100, 199, 10, false)} << qint64(110);
        QTest::newRow("no ranges") << Chunks{} << qint64(0);
    }
    void writtenPrefix()
    {
        QFETCH(Chunks, chunks);
        QFETCH(qint64, prefix);
        QCOMPARE(ChunkTable::writtenPrefix(chunks), prefix);
    }

    void completionError_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("whole, split order")
            << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 150, 199, 50, true), chunk(2, 100, 149, 50, true)}
            << qint64(200) << QString();
        // Marked as completed but 40 bytes short: the flag alone is not believed.
        QTest::newRow("counted short")
            << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 100, 199, 60, true)} << qint64(200)
            << QStringLiteral("Chunk 1 数据不完整: 已下载 60 / 预期 100 字节");
        // The reverse case: the count is full, so the message shows 100 of 100, and only the
        // missing flag makes it fail.
        QTest::newRow("not marked finished")
            << Chunks{chunk(0, 0, 99, 100, false), chunk(1, 100, 199, 100, true)} << qint64(200)
            << QStringLiteral("Chunk 0 数据不完整: 已下载 100 / 预期 100 字节");
        // The lengths 100 + 99 fall one short. There is a gap as well, but the total is checked
        // before the joins.
        QTest::newRow("total") << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 101, 199, 99, true)} << qint64(200)
                               << QStringLiteral("Chunk 范围总和不匹配: 199 / 预期 200");
        // The lengths add up to 200, so the total passes, and only comparing neighbours shows that
        // byte 99 is covered twice.
        QTest::newRow("overlap") << Chunks{chunk(0, 0, 99, 100, true), chunk(1, 99, 198, 100, true)} << qint64(200)
                                 << QStringLiteral("Chunk 范围不连续: 前段结尾 99, 后段起始 99 (预期 100)");
        // One range of the right length that is shifted by a byte passes the checks on count,
        // total and joins; only its end points give it away.
        QTest::newRow("endpoints") << Chunks{chunk(0, 1, 200, 200, true)} << qint64(200)
                                   << QStringLiteral("Chunk 范围端点错误: 起始 1 结尾 200 (预期 0 .. 199)");
    }
    void completionError()
    {
        QFETCH(Chunks, chunks);
        QFETCH(qint64, fileSize);
        QFETCH(QString, message);
        QCOMPARE(ChunkTable::completionError(chunks, fileSize), message);
    }

    // The verdict on a download whose ranges have all ended: a failed write
    // is named before anything it may have caused, a file shorter than the
    // download fails, a longer one is cut before it is verified.
    void checkFinish_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("writeFailed");
        QTest::addColumn<qint64>("diskSize");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cut");
        // Two sets of ranges for a 200-byte file: one covers it, the other leaves out byte 100.
        // The rows combine them with write failures and disk sizes to show which error is named
        // first.
        const Chunks whole{chunk(0, 0, 99, 100, true), chunk(1, 100, 199, 100, true)};
        const Chunks gap{chunk(0, 0, 99, 100, true), chunk(1, 101, 199, 99, true)};
        QTest::newRow("exact") << whole << qint64(200) << false << qint64(200) << QString() << false;
        // 50 extra bytes on disk are no error: the verdict is to cut the file, with an empty
        // message.
        QTest::newRow("longer file: cut") << whole << qint64(200) << false << qint64(250) << QString() << true;
        QTest::newRow("shorter file") << whole << qint64(200) << false << qint64(150)
                                      << QStringLiteral("文件大小不匹配: 实际 150 字节, 预期 200 字节") << false;
        QTest::newRow("ranges short of the size")
            << gap << qint64(200) << false << qint64(200) << QStringLiteral("Chunk 范围总和不匹配: 199 / 预期 200")
            << false;
        // Both the ranges and the disk size are wrong here, and the ranges are reported.
        QTest::newRow("range error before the size")
            << gap << qint64(200) << false << qint64(150) << QStringLiteral("Chunk 范围总和不匹配: 199 / 预期 200")
            << false;
        QTest::newRow("failed write") << whole << qint64(200) << true << qint64(200)
                                      << QStringLiteral("磁盘写入失败，数据不完整") << false;
        // All three things are wrong at once, and the failed write wins, since it may be the cause
        // of the others.
        QTest::newRow("failed write before the ranges and the size")
            << gap << qint64(200) << true << qint64(150) << QStringLiteral("磁盘写入失败，数据不完整") << false;
    }
    void checkFinish()
    {
        QFETCH(Chunks, chunks);
        QFETCH(qint64, fileSize);
        QFETCH(bool, writeFailed);
        QFETCH(qint64, diskSize);
        QFETCH(QString, message);
        QFETCH(bool, cut);
        // The disk size is passed in as a number, and the result only says whether to cut; no file
        // is touched here.
        const ChunkTable::Finish finish = ChunkTable::checkFinish(chunks, fileSize, writeFailed, diskSize);
        QCOMPARE(finish.error, message);
        QCOMPARE(finish.cut, cut);
    }

    // When a connection that came free may take half of another range.
    void freeConnection_data()
    {
        QTest::addColumn<int>("taskConnections");
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<int>("busy");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("one of four busy") << 4 << 16 << true << false << 1 << true;
        QTest::newRow("all four busy") << 4 << 16 << true << false << 4 << false;
        QTest::newRow("no ranges") << 4 << 16 << false << false << 1 << false;
        QTest::newRow("pause or cancel begun") << 4 << 16 << true << true << 1 << false;
        // A task count of 0 falls back to the setting, so 5 busy out of 6 leaves one free; with 6
        // busy the next row is refused.
        QTest::newRow("no count on the task: the setting") << 0 << 6 << true << false << 5 << true;
        QTest::newRow("no count on the task: the setting is full") << 0 << 6 << true << false << 6 << false;
        // The task's own count wins even when it is the higher one: 7 busy is under 8, although
        // the setting is 2.
        QTest::newRow("the task's count over the setting") << 8 << 2 << true << false << 7 << true;
    }
    void freeConnection()
    {
        QFETCH(int, taskConnections);
        QFETCH(int, setting);
        QFETCH(bool, ranges);
        QFETCH(bool, stopping);
        QFETCH(int, busy);
        QFETCH(bool, allowed);
        // Two steps as one rule: the limit is worked out first, then the busy count has to be
        // strictly below it.
        const int limit = ChunkTable::connectionLimit(taskConnections, setting);
        QCOMPARE(ChunkTable::mayUseFreeConnection(ranges, stopping, busy, limit), allowed);
    }

    void resumeCount_data()
    {
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<qint64>("expected");
        // 10 MiB counted less 4 MiB gives 6 MiB, so the last 4 MiB are fetched again.
        QTest::newRow("unclean: 4 MiB back") << 10 * MiB << false << false << 6 * MiB;
        // 3 - 4 would be negative, so the count stops at 0 and the range starts over.
        QTest::newRow("unclean, less than 4 MiB: from its start") << 3 * MiB << false << false << qint64(0);
        QTest::newRow("clean: trusted") << 10 * MiB << false << true << 10 * MiB;
        // A completed range keeps its full count even after an unclean stop; rolled back, it would
        // carry the completed flag with bytes missing.
        QTest::newRow("finished: trusted") << 10 * MiB << true << false << 10 * MiB;
        QTest::newRow("nothing counted") << qint64(0) << false << false << qint64(0);
    }
    void resumeCount()
    {
        QFETCH(qint64, counted);
        QFETCH(bool, completed);
        QFETCH(bool, clean);
        QFETCH(qint64, expected);
        QCOMPARE(ChunkTable::resumeCount(counted, completed, clean), expected);
    }
};

ORVANE_TEST_MAIN(ChunkTableTest)
#include "tst_chunktable.moc"
