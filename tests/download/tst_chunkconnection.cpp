/*
 * Opens real HTTP range requests through ChunkConnection against the loopback server and checks
 * its stale verdict, its reading and its closing. One server and one CurlSession are shared by the
 * cases, and open() builds each connection on them. Times are handed in as plain millisecond
 * numbers, so a 30-second silence is tested without waiting for it. The bytes themselves arrive
 * only while the Qt event loop runs, so the cases wait through QTRY macros or qWait before they
 * read or judge.
 */
#include "download/chunkconnection.h"
#include "download/curlsession.h"
#include "testprofile.h"
#include "testserver.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// One live request of one range, against the loopback server: the stale
// verdict from its own clock, and that what is read through it is exactly
// the range it asked for.
class ChunkConnectionTest : public QObject
{
    Q_OBJECT

    TestServer server;
    CurlSession session;
    // The odd 333 bytes keep the size off a round boundary: 1048909 bytes, so the last valid
    // offset is 1048908.
    static constexpr qint64 FileSize = 1048576 + 333;

    // Both ends are inclusive, as in the HTTP Range header: 0 and 4095 ask for 4096 bytes.
    // sentAtMs is the clock's starting point, not necessarily the real time.
    std::unique_ptr<ChunkConnection> open(qint64 start, qint64 end, qint64 sentAtMs, int retries = 0,
                                          const QString &path = "/file")
    {
        QNetworkRequest request(server.url(path));
        request.setRawHeader("Range", "bytes=" + QByteArray::number(start) + "-" + QByteArray::number(end));
        // The 7 is an arbitrary range index that readsExactlyItsRange() expects back from
        // rangeIndex().
        return std::make_unique<ChunkConnection>(session, request, 7, start, sentAtMs, retries);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.setRoute("/file", TestServer::Route::generated(FileSize));
    }

    // Times in ms. dataAt / budgetAt < 0: no byte read / never held back
    // by the speed budget.
    void staleVerdict_data()
    {
        QTest::addColumn<qint64>("sentAt");
        QTest::addColumn<qint64>("dataAt");
        QTest::addColumn<qint64>("budgetAt");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<qint64>("idle");
        const qint64 t0 = 1700000000000;
        QTest::newRow("a fresh connection") << t0 << qint64(-1) << qint64(-1) << t0 << false << qint64(0);
        // The limit itself is still allowed: 30000 ms idle against a 30000 ms time-out is not
        // stale, and one more millisecond is.
        QTest::newRow("nothing yet, time-out just reached") << t0 << qint64(-1) << qint64(-1) << t0 + 30000 << false
                                                             << qint64(30000);
        QTest::newRow("nothing yet after the time-out from the send")
            << t0 << qint64(-1) << qint64(-1) << t0 + 30001 << true << qint64(30001);
        QTest::newRow("data came: measured from it, not from the send")
            << t0 << t0 + 20000 << qint64(-1) << t0 + 45000 << false << qint64(25000);
        QTest::newRow("silent after data") << t0 << t0 + 20000 << qint64(-1) << t0 + 50001 << true << qint64(30001);
        QTest::newRow("waiting for the speed budget counts as data")
            << t0 << qint64(-1) << t0 + 20000 << t0 + 45000 << false << qint64(25000);
        // The later of the two times counts: 50001 - 20000 = 30001 ms idle, although data last
        // came at 1000.
        QTest::newRow("silent since the budget let it wait")
            << t0 << t0 + 1000 << t0 + 20000 << t0 + 50001 << true << qint64(30001);
        // A send time of 0 means there is nothing to measure from, so idle is reported as 0 rather
        // than as the whole of t0.
        QTest::newRow("no send time: never stale") << qint64(0) << qint64(-1) << qint64(-1) << t0 << false << qint64(0);
    }
    void staleVerdict()
    {
        QFETCH(qint64, sentAt);
        QFETCH(qint64, dataAt);
        QFETCH(qint64, budgetAt);
        QFETCH(qint64, now);
        QFETCH(bool, stale);
        QFETCH(qint64, idle);
        const qint64 timeoutMs = 30000;
        auto connection = open(0, 4095, sentAt);
        if (dataAt >= 0) {
            // A byte must really have arrived before read() can take one and record dataAt as the
            // time of the last data.
            QTRY_VERIFY_WITH_TIMEOUT(connection->bytesAvailable() > 0, 5000);
            char byte = 0;
            QCOMPARE(connection->read(&byte, 1, dataAt), qint64(1));
            QCOMPARE(connection->lastDataTime(), dataAt);
        }
        if (budgetAt >= 0)
            connection->heldByBudget(budgetAt);
        const ChunkConnection::Stale verdict = connection->checkStale(now, timeoutMs);
        QCOMPARE(verdict.stale, stale);
        QCOMPARE(verdict.idleMs, idle);
    }

    // Read in uneven pieces as the bytes come: nothing before the range's
    // start, nothing past its end, the count and the clock follow the data,
    // and the retries carried in are cleared by the first byte.
    void readsExactlyItsRange_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("from the start") << qint64(0) << qint64(65535);
        // 477777 bytes, which is no multiple of the 7777-byte buffer, so at least one read comes
        // back short.
        QTest::newRow("inside, unaligned") << qint64(300001) << qint64(777777);
        QTest::newRow("the last byte") << FileSize - 1 << FileSize - 1;
        QTest::newRow("to the end") << qint64(1000000) << FileSize - 1;
    }
    void readsExactlyItsRange()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const qint64 sent = QDateTime::currentMSecsSinceEpoch();
        auto connection = open(start, end, sent, 2);
        QSignalSpy finished(connection.get(), &ChunkConnection::finished);
        QCOMPARE(connection->retries(), 2);
        QCOMPARE(connection->requestStart(), start);
        QCOMPARE(connection->rangeIndex(), 7);

        QByteArray got;
        qint64 clock = sent;
        const qint64 until = sent + 10000;
        // The deadline keeps a stuck transfer from hanging the test; the finished count below then
        // fails instead.
        while (QDateTime::currentMSecsSinceEpoch() < until) {
            if (connection->bytesAvailable() == 0) {
                // Finished is looked at only once nothing is left to read, because the reply may
                // end while bytes still wait in the buffer. Leaving at once would lose the tail.
                if (connection->isFinished())
                    break;
                QTest::qWait(2);
                continue;
            }
            char piece[7777];
            // The clock moves by 1 ms for each read, whatever the real time, so lastDataTime()
            // matches only if it took the value given to this very read.
            const qint64 n = connection->read(piece, sizeof piece, ++clock);
            QVERIFY(n > 0);
            got.append(piece, int(n));
            QCOMPARE(connection->lastDataTime(), clock);
            QCOMPARE(connection->retries(), 0);
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<ChunkConnection *>(), connection.get());
        QCOMPARE(connection->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(connection->bytesRead(), end - start + 1);
        QVERIFY(got == TestServer::generatedBytes(start, end - start + 1));
        // Nothing left to read is no data: the clock stays.
        char spare = 0;
        QCOMPARE(connection->read(&spare, 1, clock + 100), qint64(0));
        QCOMPARE(connection->lastDataTime(), clock);
    }

    // Closed halfway through a slow answer: no signal comes from it any more,
    // nothing can be read, and its connection to the server goes with it.
    void closeLetsGoOfReplyAndConnection()
    {
        // At 65536 bytes a second the file takes about 16 seconds, so the answer is still under
        // way when it is closed.
        TestServer::Route slow = TestServer::Route::generated(FileSize);
        slow.bytesPerSecond = 65536;
        server.setRoute("/slow", slow);
        auto connection = open(0, FileSize - 1, QDateTime::currentMSecsSinceEpoch(), 0, "/slow");
        QSignalSpy finished(connection.get(), &ChunkConnection::finished);
        QSignalSpy errors(connection.get(), &ChunkConnection::errorOccurred);
        QTRY_VERIFY_WITH_TIMEOUT(connection->bytesAvailable() > 0, 5000);
        // One open connection is the starting point that gives the later drop to 0 its meaning.
        QCOMPARE(server.openConnections(), 1);

        connection->close();
        QVERIFY(!connection->reply());
        // A closed connection reports itself finished even though it never emits finished(), so a
        // loop that polls isFinished() still ends.
        QVERIFY(connection->isFinished());
        QCOMPARE(connection->bytesAvailable(), qint64(0));
        char byte = 0;
        QCOMPARE(connection->read(&byte, 1, 1), qint64(0));
        // The server learns of the hang-up through its own socket events, so the count is polled
        // rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
        // Gives a signal already queued the chance to be delivered before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(errors.size(), 0);
        server.removeRoute("/slow");
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
ORVANE_TEST_MAIN(ChunkConnectionTest)
#include "tst_chunkconnection.moc"
