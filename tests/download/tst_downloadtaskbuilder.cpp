/*
 * Checks which file name, folder, id and connection count a new download task gets from a bare
 * address, from a game entry or from a file already on disk. Each test works in a folder of its
 * own, because the disk has a say in the name: a file under the wanted name, or its .download or
 * .meta leftovers, moves the task to a numbered one. Tasks passed in as existing count the same
 * way through their filePath. The builder returns raw pointers, which the tests hold in
 * unique_ptr.
 */
#include "testprofile.h"

#include "download/downloadtask.h"
#include "download/downloadtaskbuilder.h"
#include "games/gameinfo.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Creates an empty file, which is enough where only the name matters. The result goes back to the
// caller so that its own QVERIFY can end the test.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class DownloadTaskBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void freeName_data();
    void freeName();
    void exactNameResumesIntoTheSameFile();
    void plainAddressNamesItself();
    void gameFieldsTravelWithTheTask();
    void fileOnDiskIsHandedToTheInstaller();
};

void DownloadTaskBuilderTest::freeName_data()
{
    QTest::addColumn<QStringList>("onDisk");   // names in the folder
    QTest::addColumn<QStringList>("taskFiles"); // names other tasks write to
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList() << QStringList() << "game.zip";
    QTest::newRow("file there") << QStringList{"game.zip"} << QStringList() << "game (1).zip";
    // A half-finished download of that name elsewhere in the queue, or its
    // leftovers on disk, would share one temporary file.
    QTest::newRow("another task's target") << QStringList() << QStringList{"game.zip"} << "game (1).zip";
    QTest::newRow("temporary file there") << QStringList{"game.zip.download"} << QStringList() << "game (1).zip";
    QTest::newRow("resume file there") << QStringList{"game.zip.meta"} << QStringList() << "game (1).zip";
    // The number rises until a name is free in every respect: game.zip exists, (1) has a leftover
    // meta file, (2) belongs to another task, so (3) is chosen.
    QTest::newRow("several taken") << QStringList{"game.zip", "game (1).zip.meta"} << QStringList{"game (2).zip"}
                                   << "game (3).zip";
}

void DownloadTaskBuilderTest::freeName()
{
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, taskFiles);
    // The row's tag gives a separate folder per row, so files of one row cannot count as taken
    // names in the next.
    const QString folder = TestProfile::freshDir(QStringLiteral("free-") + QTest::currentDataTag());
    for (const QString &name : onDisk)
        QVERIFY(touch(QDir(folder).filePath(name)));
    // existing holds plain pointers while owned keeps the tasks alive; growing the vector moves
    // only the unique_ptrs, so pointers taken earlier stay valid.
    QList<DownloadTask *> existing;
    std::vector<std::unique_ptr<DownloadTask>> owned;
    for (const QString &name : taskFiles) {
        owned.push_back(std::make_unique<DownloadTask>());
        owned.back()->filePath = QDir(folder).filePath(name);
        existing.append(owned.back().get());
    }

    std::unique_ptr<DownloadTask> task(DownloadTaskBuilder::forUrl(
        QStringLiteral("http://127.0.0.1:9/files/game.zip"), QString(), folder, 4, existing));
    QTEST(QFileInfo(task->filePath).fileName(), "expected");
    QCOMPARE(QFileInfo(task->filePath).absolutePath(), folder);
}

// In the freeName rows such leftovers push the task to a numbered name. ExactName ignores them, so
// the task points at the partial file it is to continue. The query ?key=1 is not part of the name.
void DownloadTaskBuilderTest::exactNameResumesIntoTheSameFile()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("exact"));
    QVERIFY(touch(folder + QStringLiteral("/tool.bin.download")));
    QVERIFY(touch(folder + QStringLiteral("/tool.bin.meta")));
    std::unique_ptr<DownloadTask> task(DownloadTaskBuilder::forUrl(
        QStringLiteral("https://127.0.0.1:9/tool.bin?key=1"), QString(), folder, 8, {},
        DownloadTaskBuilder::Naming::ExactName));
    QCOMPARE(task->filePath, folder + QStringLiteral("/tool.bin"));
    QCOMPARE(task->tempFilePath(), folder + QStringLiteral("/tool.bin.download"));
}

void DownloadTaskBuilderTest::plainAddressNamesItself()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("plain"));
    // %20 is decoded for the file name, and /x/.. is collapsed, so savePath equals the plain
    // folder.
    std::unique_ptr<DownloadTask> named(DownloadTaskBuilder::forUrl(
        QStringLiteral("http://127.0.0.1:9/a/Setup%20Tool.exe"), QStringLiteral("My Tool"), folder + "/x/..", 3, {}));
    QCOMPARE(named->gameName, QStringLiteral("My Tool"));
    QCOMPARE(named->fileName, QStringLiteral("Setup Tool.exe"));
    QCOMPARE(named->savePath, folder);
    QCOMPARE(named->connectionCount, 3);
    QVERIFY(named->fileHash.isEmpty());

    // Without a name of its own the task shows the decoded file name.
    std::unique_ptr<DownloadTask> unnamed(DownloadTaskBuilder::forUrl(
        QStringLiteral("http://127.0.0.1:9/a/Setup%20Tool.exe"), QString(), folder, 3, {}));
    QCOMPARE(unnamed->gameName, QStringLiteral("Setup Tool.exe"));
    // Each plain task has an id of its own.
    QVERIFY(!unnamed->id.isEmpty());
    QVERIFY(unnamed->id != named->id);
}

void DownloadTaskBuilderTest::gameFieldsTravelWithTheTask()
{
    GameInfo game;
    game.id = QStringLiteral("psi");
    game.name = QStringLiteral("Psi");
    game.downloadUrl = QStringLiteral("http://127.0.0.1:9/psi.zip");
    game.partUrls = {QStringLiteral("http://127.0.0.1:9/psi.zip.001"), QStringLiteral("http://127.0.0.1:9/psi.zip.002")};
    game.partHashes = {QStringLiteral("h1"), QStringLiteral("h2")};
    game.fileHash = QStringLiteral("whole");
    game.coverUrl = QStringLiteral("http://127.0.0.1:9/psi.png");
    const QString folder = TestProfile::freshDir(QStringLiteral("game"));

    // 0 means the game sets no connection count, so the caller's 5 applies; 12 wins over it.
    for (int own : {0, 12}) {
        game.connectionCount = own;
        std::unique_ptr<DownloadTask> task(DownloadTaskBuilder::forGame(game, folder, 5, {}));
        QCOMPARE(task->id, game.id);
        QCOMPARE(task->url, game.downloadUrl);
        QCOMPARE(task->partUrls, game.partUrls);
        QCOMPARE(task->partHashes, game.partHashes);
        QCOMPARE(task->fileHash, game.fileHash);
        QCOMPARE(task->coverPath, game.coverUrl);
        QCOMPARE(task->gameName, game.name);
        // The path comes from downloadUrl even though the game also has parts.
        QCOMPARE(task->filePath, folder + QStringLiteral("/psi.zip"));
        QCOMPARE(task->connectionCount, own > 0 ? own : 5);
    }
}

void DownloadTaskBuilderTest::fileOnDiskIsHandedToTheInstaller()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("local"));
    GameInfo game;
    game.id = QStringLiteral("omega");
    game.name = QStringLiteral("Omega");
    game.downloadUrl = QStringLiteral("http://127.0.0.1:9/omega.zip");
    QFile archive(folder + QStringLiteral("/omega.zip"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray(1234, 'z'));
    // Closing writes out buffered bytes; the size is taken from the file on disk and must be the
    // full 1234.
    archive.close();

    std::unique_ptr<DownloadTask> single(
        DownloadTaskBuilder::forLocalFile(game, folder + QStringLiteral("/omega.zip"), {}, {}));
    QCOMPARE(single->id, game.id);
    QCOMPARE(single->filePath, folder + QStringLiteral("/omega.zip"));
    QCOMPARE(single->savePath, folder);
    QCOMPARE(single->fileSize, qint64(1234));
    // The task starts at the install step, as there is nothing left to download.
    QCOMPARE(single->status, int(DownloadTask::Installing));
    QVERIFY(single->partUrls.isEmpty());

    // A game in parts: the task lists every part and counts them all.
    const QStringList partUrls = {QStringLiteral("http://127.0.0.1:9/omega.zip.001"),
                                  QStringLiteral("http://127.0.0.1:9/omega.zip.002")};
    QStringList parts;
    for (int i = 1; i <= 2; ++i) {
        QFile part(folder + QStringLiteral("/omega.zip.00%1").arg(i));
        QVERIFY(part.open(QIODevice::WriteOnly));
        // The parts hold 100 and 200 bytes, so the total must be 300; the 1234 bytes of omega.zip,
        // still in the folder, must not count.
        part.write(QByteArray(100 * i, 'p'));
        parts.append(part.fileName());
    }
    std::unique_ptr<DownloadTask> split(
        DownloadTaskBuilder::forLocalFile(game, folder + QStringLiteral("/omega.zip"), partUrls, parts));
    QCOMPARE(split->partUrls, partUrls);
    QCOMPARE(split->completedPartFiles, parts);
    QCOMPARE(split->fileSize, qint64(300));
}

ORVANE_TEST_MAIN(DownloadTaskBuilderTest)
#include "tst_downloadtaskbuilder.moc"
