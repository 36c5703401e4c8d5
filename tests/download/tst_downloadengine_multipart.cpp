/*
 * A local test server serves numbered parts of generated bytes, and the engine under test fetches
 * them into a fresh directory. One test checks only the JSON form of a task. The restart test
 * builds a task as a first run would have left it, saves it to the database, damages a part file
 * if the row says so, then loads the row and runs it. Results are judged by the server's request
 * log and by the part files. Routes set at the start stay for the whole run, while the log is
 * cleared before each test function or row.
 */
#include "enginetesthelpers.h"
#include "testprofile.h"

#include "data/database.h"
#include "base/filehasher.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace EngineTest;

// A multi-part download across a restart: the parts, their digests, the
// part in progress and the finished part files are stored with the task,
// and a restored task goes on with its part after checking the ones before.
class DownloadEngineMultipartTest : public QObject
{
    Q_OBJECT

    TestServer server;
    // In bytes, and also the step between parts in the generated stream: part index 2 covers bytes
    // 1200000 to 1799999.
    static constexpr qint64 PartSize = 600000;

    // Part numbers are zero-based in the code and one-based in the address, so path(0) is
    // /game.part1.zip.
    static QString path(int part) { return QStringLiteral("/game.part%1.zip").arg(part + 1); }

    static QByteArray partBytes(int part)
    {
        // Each part its own content, so a part file in the wrong place shows.
        return TestServer::generatedBytes(qint64(part) * PartSize, PartSize);
    }

    // The caller owns the returned task. Its id comes from the last component of dir, so rows with
    // directories of different names get different database ids.
    DownloadTask *threePartTask(const QString &dir, bool withHashes) const
    {
        auto *task = makeTask(server.url(path(0)), dir, 2);
        task->id = QStringLiteral("game-%1").arg(dir.section(QLatin1Char('/'), -1));
        for (int i = 0; i < 3; ++i) {
            task->partUrls.append(server.url(path(i)).toString());
            if (withHashes) {
                // The digest is taken from a file, so the expected bytes go into a scratch file
                // that is removed again before any download starts.
                const QString file = QDir(dir).filePath(QStringLiteral("expected%1").arg(i));
                QFile f(file);
                if (f.open(QIODevice::WriteOnly))
                    f.write(partBytes(i));
                // Closing flushes the buffered bytes; hashing by path before that could read a
                // short file.
                f.close();
                task->partHashes.append(FileHasher::sha256Hex(file));
                QFile::remove(file);
            }
        }
        return task;
    }

    // Counts GETs since the last clearRequests(). HEAD requests are left out, because they fetch
    // no content.
    int getsOn(int part) const
    {
        int n = 0;
        for (const auto &r : server.requests(path(part)))
            n += r.method == "GET";
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(Database::instance()->open());
        for (int i = 0; i < 3; ++i)
            server.setRoute(path(i), TestServer::Route::bytes(partBytes(i)));
    }

    void init()
    {
        // Only the log is emptied. The part routes are set once in initTestCase() and must survive
        // from row to row.
        server.clearRequests();
    }

    void storedKeys_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QStringList>("partUrls");
        QTest::addColumn<int>("currentPart");
        QTest::addColumn<QStringList>("finished");
        const QJsonObject base{{"id", "t"}, {"url", "http://h/a.zip"}, {"fileName", "a.zip"}};
        QJsonObject parts = base;
        parts.insert("partUrls", QJsonArray{"http://h/a.part1", "http://h/a.part2", "http://h/a.part3"});
        parts.insert("partHashes", QJsonArray{"aa", "", "cc"});
        parts.insert("completedPartFiles", QJsonArray{"/d/a.part1"});
        parts.insert("currentPart", 1);
        QJsonObject beyond = parts;
        // An index past the end is brought back to the last part: 7 with three parts loads as 2.
        // Below, -2 loads as 0.
        beyond.insert("currentPart", 7);
        QJsonObject negative = parts;
        negative.insert("currentPart", -2);
        QJsonObject junk = base;
        // The number and the null are dropped on loading, which leaves a list of one address.
        junk.insert("partUrls", QJsonArray{"http://h/a.part1", 5, QJsonValue::Null});
        QTest::newRow("row from before parts were stored") << base << QStringList() << 0 << QStringList();
        QTest::newRow("part 2 of 3 in progress")
            << parts << QStringList{"http://h/a.part1", "http://h/a.part2", "http://h/a.part3"} << 1
            << QStringList{"/d/a.part1"};
        QTest::newRow("part index beyond the list")
            << beyond << QStringList{"http://h/a.part1", "http://h/a.part2", "http://h/a.part3"} << 2
            << QStringList{"/d/a.part1"};
        QTest::newRow("negative part index")
            << negative << QStringList{"http://h/a.part1", "http://h/a.part2", "http://h/a.part3"} << 0
            << QStringList{"/d/a.part1"};
        QTest::newRow("entries that are not text") << junk << QStringList{"http://h/a.part1"} << 0 << QStringList();
    }
    void storedKeys()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QStringList, partUrls);
        QFETCH(int, currentPart);
        QFETCH(QStringList, finished);
        const DownloadTask task = DownloadTask::fromJson(stored);
        QCOMPARE(task.partUrls, partUrls);
        QCOMPARE(task.currentPart, currentPart);
        QCOMPARE(task.completedPartFiles, finished);
        // What loads is written back the same way.
        const DownloadTask again = DownloadTask::fromJson(task.toJson());
        QCOMPARE(again.partUrls, task.partUrls);
        QCOMPARE(again.partHashes, task.partHashes);
        QCOMPARE(again.currentPart, task.currentPart);
        QCOMPARE(again.completedPartFiles, task.completedPartFiles);
        // Single-file rows keep their old shape.
        QCOMPARE(task.toJson().contains("partUrls"), !partUrls.isEmpty());
    }

    // The task goes through a real database row, as at a restart, and a new
    // engine picks it up at part 3.
    void restartGoesOnWithThePartInProgress_data()
    {
        QTest::addColumn<bool>("withHashes");
        QTest::addColumn<int>("damagedPart"); // -1: none
        QTest::addColumn<bool>("deleteIt");    // damaged = missing, else altered
        // One entry per part, 1 if it must be requested again and 0 if its file must be kept. Part
        // 3 is 1 in each row, since it was in progress.
        QTest::addColumn<QList<int>>("fetched");
        QTest::newRow("finished parts intact") << true << -1 << false << QList<int>{0, 0, 1};
        QTest::newRow("finished parts intact, no digests") << false << -1 << false << QList<int>{0, 0, 1};
        QTest::newRow("part 2 altered") << true << 1 << false << QList<int>{0, 1, 1};
        // Part 2 is intact here, yet it is fetched again: the download goes back to the first bad
        // part and runs on from there.
        QTest::newRow("part 1 missing") << true << 0 << true << QList<int>{1, 1, 1};
        QTest::newRow("part 2 missing, no digests") << false << 1 << true << QList<int>{0, 1, 1};
    }
    void restartGoesOnWithThePartInProgress()
    {
        QFETCH(bool, withHashes);
        QFETCH(int, damagedPart);
        QFETCH(bool, deleteIt);
        QFETCH(QList<int>, fetched);
        const QString dir = TestProfile::freshDir(QStringLiteral("mp-%1").arg(QTest::currentDataTag()).replace(' ', '_'));

        // The first run finished parts 1 and 2 and was at part 3.
        std::unique_ptr<DownloadTask> before(threePartTask(dir, withHashes));
        for (int i = 0; i < 2; ++i) {
            QFile f(before->partFilePath(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(partBytes(i));
            before->completedPartFiles.append(before->partFilePath(i));
        }
        // Zero-based, so 2 is part 3, for which no file was written.
        before->currentPart = 2;
        before->status = DownloadTask::Paused;
        // Saved before the damage is done, so the row still lists both parts as finished and only
        // a check of the files can show otherwise.
        QVERIFY(Database::instance()->saveDownload(before.get()));
        if (damagedPart >= 0) {
            QFile f(before->partFilePath(damagedPart));
            if (deleteIt) {
                QVERIFY(f.remove());
            } else {
                // ReadWrite keeps the content, where WriteOnly would truncate it. Seven bytes
                // change at offset 1000 and the size stays 600000, so a size check would not
                // notice; the digest does.
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.seek(1000);
                f.write("changed");
            }
        }

        std::unique_ptr<DownloadTask> restored;
        // The loaded tasks belong to this loop: the matching one is kept and the others are
        // deleted, so none leaks.
        for (DownloadTask *t : Database::instance()->loadDownloads()) {
            if (t->id == before->id && !restored)
                restored.reset(t);
            else
                delete t;
        }
        QVERIFY(restored);
        QCOMPARE(restored->currentPart, 2);

        // Declared after the restored task and so destroyed before it, which keeps the task alive
        // for as long as the engine may use it.
        DownloadEngine engine;
        engine.setMaxRetries(2);
        engine.setTimeoutSeconds(5);
        Outcome outcome(&engine);
        engine.startDownload(restored.get());
        QVERIFY2(outcome.wait(30000), qPrintable(outcome.error()));
        // The three parts are one download, so completion is reported once and not per part.
        QCOMPARE(outcome.completed.size(), 1);

        for (int i = 0; i < 3; ++i) {
            // Only zero or more than zero is compared, as one part may take several range
            // requests.
            QCOMPARE(getsOn(i) > 0, bool(fetched.at(i)));
            QFile f(restored->partFilePath(i));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == partBytes(i), qPrintable(restored->partFilePath(i)));
        }
        // Exact order and length matter: a part fetched again must not be listed twice or moved
        // behind a later one.
        QCOMPARE(restored->completedPartFiles,
                 QStringList({restored->partFilePath(0), restored->partFilePath(1), restored->partFilePath(2)}));
        Database::instance()->removeDownload(restored->id);
    }

    // A part whose server refuses HEAD is sized by a GET for its first byte,
    // on that part's own address: sized from the first part's address, a
    // part of another length would be cut or fail its size check.
    void refusedHeadIsProbedOnThePartsOwnAddress()
    {
        const QString first = QStringLiteral("/sized.part1.zip");
        const QString second = QStringLiteral("/sized.part2.zip");
        const QByteArray firstBytes = TestServer::generatedBytes(0, 900000);
        // Starts where the first part's bytes end, so the parts differ in content as well as in
        // length: 300000 bytes against 900000.
        const QByteArray secondBytes = TestServer::generatedBytes(900000, 300000);
        server.setRoute(first, TestServer::Route::bytes(firstBytes));
        TestServer::Route refusing = TestServer::Route::bytes(secondBytes);
        // Only HEAD is refused; a GET on the same route still serves the bytes.
        refusing.headStatus = 405;
        server.setRoute(second, refusing);
        const QString dir = TestProfile::freshDir(QStringLiteral("mp-get-probe"));
        std::unique_ptr<DownloadTask> task(makeTask(server.url(first), dir, 2));
        task->partUrls = QStringList{server.url(first).toString(), server.url(second).toString()};

        DownloadEngine engine;
        engine.setMaxRetries(2);
        engine.setTimeoutSeconds(5);
        Outcome outcome(&engine);
        engine.startDownload(task.get());
        QVERIFY2(outcome.wait(30000), qPrintable(outcome.error()));
        // A range of 0-0 asks for a single byte, and the Content-Range of a partial answer carries
        // the full length, here 300000. The log is filtered by the second path, so a probe sent to
        // the first address would not count.
        bool probedSecond = false;
        for (const auto &r : server.requests(second))
            probedSecond = probedSecond || (r.method == "GET" && r.header("range") == "bytes=0-0");
        QVERIFY(probedSecond);
        for (int i = 0; i < 2; ++i) {
            QFile f(task->partFilePath(i));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == (i == 0 ? firstBytes : secondBytes), qPrintable(task->partFilePath(i)));
        }
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it.
ORVANE_TEST_MAIN(DownloadEngineMultipartTest)
#include "tst_downloadengine_multipart.moc"
