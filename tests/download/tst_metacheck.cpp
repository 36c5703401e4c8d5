/*
 * Checks three decisions about continuing a stored download. checkJson judges the stored object by
 * itself, serverChange compares the stored size and validators with what the server reports now,
 * and checkResume compares the chunk list with the temporary file and the server's range support.
 * The result is a text in each case: empty means go on, otherwise it gives the reason. Many
 * checkJson rows start from one valid object and change a single part of it, so that the expected
 * reason belongs to that change.
 */
#include "download/metacheck.h"
#include "testprofile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The rules a meta file must pass before a resume trusts it.
class MetaCheckTest : public QObject
{
    Q_OBJECT

    // Three ranges of a 3000-byte file; the second was split off the end, so
    // the list is not in file order.
    static QJsonObject base()
    {
        // index follows the position in the list, while the bytes run through the chunks in the
        // order 0, 2, 1. Together the ranges cover 0 to 2999 without a gap, matching fileSize.
        const QJsonArray chunks{
            QJsonObject{{"index", 0}, {"startByte", 0}, {"endByte", 999}, {"downloadedBytes", 1000}, {"completed", true}},
            QJsonObject{{"index", 1}, {"startByte", 2000}, {"endByte", 2999}, {"downloadedBytes", 10}, {"completed", false}},
            QJsonObject{{"index", 2}, {"startByte", 1000}, {"endByte", 1999}, {"downloadedBytes", 0}, {"completed", false}},
        };
        return QJsonObject{{"fileSize", 3000}, {"supportsRange", true}, {"connectionCount", 2}, {"chunks", chunks}};
    }

    // at() and toObject() return copies, so the changed chunk has to be put back into the array
    // and the array into the object; otherwise the change would be lost. An undefined value
    // removes the key.
    static QJsonObject withChunk(int i, const QString &key, const QJsonValue &value)
    {
        QJsonObject o = base();
        QJsonArray chunks = o.value("chunks").toArray();
        QJsonObject c = chunks.at(i).toObject();
        if (value.isUndefined())
            c.remove(key);
        else
            c.insert(key, value);
        chunks.replace(i, c);
        o.insert("chunks", chunks);
        return o;
    }

    static QJsonObject with(const QString &key, const QJsonValue &value)
    {
        QJsonObject o = base();
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return o;
    }

private slots:
    void checkJson_data()
    {
        QTest::addColumn<QJsonObject>("meta");
        QTest::addColumn<QString>("reason"); // empty: accepted

        const QJsonValue gone(QJsonValue::Undefined);
        QTest::newRow("consistent, split order") << base() << QString();
        QTest::newRow("older file without validators or flag keys") << with("connectionCount", gone) << QString();
        // Without a chunks key there are no ranges to check against the size, and the object is
        // accepted.
        QTest::newRow("no chunks") << QJsonObject{{"fileSize", 5}} << QString();
        // Types are strict: the number 1 and the text "true" are refused, not converted.
        QTest::newRow("range flag 1") << with("supportsRange", 1) << "supportsRange is not a boolean";
        QTest::newRow("range flag \"true\"") << with("supportsRange", "true") << "supportsRange is not a boolean";
        // A missing flag counts as false, and without range support more than one chunk is
        // refused.
        QTest::newRow("range flag missing, several chunks") << with("supportsRange", gone)
                                                            << "3 chunks without range support";
        QTest::newRow("range flag false, several chunks") << with("supportsRange", false)
                                                          << "3 chunks without range support";
        QTest::newRow("size as text") << with("fileSize", "3000") << "fileSize is not a non-negative integer";
        QTest::newRow("size fractional") << with("fileSize", 3000.5) << "fileSize is not a non-negative integer";
        // 1e300 is whole, but a double represents every integer exactly only up to 2^53.
        QTest::newRow("size beyond exact doubles") << with("fileSize", 1e300) << "fileSize is not a non-negative integer";
        // A file of 2999 bytes ends at byte 2998, and chunk 1 ends at 2999.
        QTest::newRow("size smaller than the ranges") << with("fileSize", 2999)
                                                      << "chunk 1 has no valid range inside the file";
        // The ranges stop after byte 2999, so byte 3000 of a 3001-byte file would belong to no
        // chunk.
        QTest::newRow("size larger than the ranges") << with("fileSize", 3001) << "ranges end at 3000, the file at 3001";
        QTest::newRow("connections 5000") << with("connectionCount", 5000) << "connectionCount outside 0 .. 128";
        QTest::newRow("etag a number") << with("etag", 7) << "etag is not a string";
        QTest::newRow("chunks an object") << with("chunks", QJsonObject{}) << "chunks is not an array";
        // index has to equal the position in the list, which also rules out duplicates and holes.
        QTest::newRow("index 99") << withChunk(1, "index", 99) << "chunk at position 1 has another index";
        QTest::newRow("index -1") << withChunk(0, "index", -1) << "chunk at position 0 has another index";
        QTest::newRow("index duplicate") << withChunk(2, "index", 1) << "chunk at position 2 has another index";
        QTest::newRow("index missing") << withChunk(2, "index", gone) << "chunk at position 2 has another index";
        QTest::newRow("count beyond its range") << withChunk(1, "downloadedBytes", 1001)
                                                << "chunk 1 counts bytes outside its range";
        QTest::newRow("count negative") << withChunk(1, "downloadedBytes", -5) << "chunk 1 counts bytes outside its range";
        QTest::newRow("completed but short") << withChunk(1, "completed", true)
                                             << "chunk 1 is marked completed but not fully counted";
        QTest::newRow("completed as 1") << withChunk(0, "completed", 1) << "chunk 0 completed flag is not a boolean";
        QTest::newRow("end before start") << withChunk(2, "endByte", 900) << "chunk 2 has no valid range inside the file";
        // Ranges are joined in file order: chunk 2 now ends at 1998, so byte 1999 is expected next
        // but chunk 1 starts at 2000. In the row after this one chunk 2 starts at 999, which chunk
        // 0 already covers.
        QTest::newRow("gap") << withChunk(2, "endByte", 1998) << "ranges leave a gap or overlap at byte 1999";
        QTest::newRow("overlap") << withChunk(2, "startByte", 999) << "ranges leave a gap or overlap at byte 999";
        QJsonObject late = base();
        QJsonArray lateChunks = late.value("chunks").toArray();
        // Bytes 1 to 999 are 999 bytes, so the count is set to 0; the old 1000 would break the
        // counting rule too.
        lateChunks.replace(0, QJsonObject{{"index", 0}, {"startByte", 1}, {"endByte", 999}, {"downloadedBytes", 0}});
        late.insert("chunks", lateChunks);
        QTest::newRow("not from 0") << late << "ranges leave a gap or overlap at byte 0";

        QJsonObject many = base();
        QJsonArray chunks;
        // 300 chunks of 10 bytes cover 0 to 2999 exactly, so only their number is wrong.
        for (int i = 0; i < 300; ++i)
            chunks.append(QJsonObject{{"index", i}, {"startByte", i * 10}, {"endByte", i * 10 + 9}, {"downloadedBytes", 0}});
        many.insert("chunks", chunks);
        QTest::newRow("300 chunks") << many << "300 chunks, more than 256";
        QJsonObject notObject = base();
        notObject.insert("chunks", QJsonArray{1, 2, 3});
        QTest::newRow("chunk not an object") << notObject << "chunk 0 is not an object";
    }
    void checkJson()
    {
        QFETCH(QJsonObject, meta);
        QFETCH(QString, reason);
        QCOMPARE(MetaCheck::checkJson(meta), reason);
    }

    void serverChange_data()
    {
        QTest::addColumn<qint64>("serverSize");
        QTest::addColumn<QString>("metaEtag");
        QTest::addColumn<QString>("serverEtag");
        QTest::addColumn<QString>("metaDate");
        QTest::addColumn<QString>("serverDate");
        QTest::addColumn<bool>("changed");
        const QString d1 = QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT");
        const QString d2 = QStringLiteral("Wed, 02 Dec 2026 10:00:00 GMT");
        QTest::newRow("same everything") << qint64(100) << "\"a\"" << "\"a\"" << d1 << d1 << false;
        QTest::newRow("no validators, same size") << qint64(100) << "" << "" << "" << "" << false;
        QTest::newRow("no validators, other size") << qint64(99) << "" << "" << "" << "" << true;
        QTest::newRow("other ETag") << qint64(100) << "\"a\"" << "\"b\"" << d1 << d1 << true;
        // An ETag the meta file has and the server no longer sends counts as a change.
        QTest::newRow("ETag gone") << qint64(100) << "\"a\"" << "" << "" << "" << true;
        QTest::newRow("other date") << qint64(100) << "" << "" << d1 << d2 << true;
        // The reverse is no change: a meta file without validators has nothing to compare with the
        // server's.
        QTest::newRow("older meta, server has validators") << qint64(100) << "" << "\"a\"" << "" << d1 << false;
    }
    void serverChange()
    {
        QFETCH(qint64, serverSize);
        QFETCH(QString, metaEtag);
        QFETCH(QString, serverEtag);
        QFETCH(QString, metaDate);
        QFETCH(QString, serverDate);
        QFETCH(bool, changed);
        // The stored size is fixed at 100. Stored values go before the server's in the argument
        // list, unlike the columns, which alternate.
        QCOMPARE(!MetaCheck::serverChange(100, metaEtag, metaDate, serverSize, serverEtag, serverDate).isEmpty(), changed);
    }

    void checkResume_data()
    {
        QTest::addColumn<int>("chunkCount");
        QTest::addColumn<bool>("serverRanges");
        QTest::addColumn<qint64>("tempSize");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fits") << 2 << true << qint64(2000) << QString();
        QTest::newRow("server stopped ranges") << 2 << false << qint64(2000)
                                               << "2 ranges but the server offers no ranges";
        // A single chunk is accepted without range support; the limit applies to a split file.
        QTest::newRow("one range without ranges") << 1 << false << qint64(2000) << QString();
        // Chunk 1 starts at 1000 and counts 600 bytes, so the file must reach 1600; the 2000 bytes
        // of the first row are enough.
        QTest::newRow("temporary file short") << 2 << true << qint64(1500)
                                              << "chunk 1 claims bytes up to 1600, the temporary file holds 1500";
    }
    void checkResume()
    {
        QFETCH(int, chunkCount);
        QFETCH(bool, serverRanges);
        QFETCH(qint64, tempSize);
        QFETCH(QString, reason);
        QList<ChunkInfo> chunks;
        for (int i = 0; i < chunkCount; ++i) {
            ChunkInfo c;
            c.index = i;
            c.startByte = i * 1000;
            c.endByte = c.startByte + 999;
            c.downloadedBytes = 600;
            chunks.append(c);
        }
        // A single chunk is widened to cover the same 2000 bytes as two.
        if (chunkCount == 1)
            chunks[0].endByte = 1999;
        QCOMPARE(MetaCheck::checkResume(chunks, serverRanges, tempSize), reason);
    }
};

ORVANE_TEST_MAIN(MetaCheckTest)
#include "tst_metacheck.moc"
