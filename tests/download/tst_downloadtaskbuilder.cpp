/*
 * Checks how a task is built from an address: which file name it gets, and which fields the
 * arguments fill. By default a name counts as taken if the file, its .download or its .meta
 * exists, or if another task in the given list writes to it; a number is then added until a name
 * is free. Asking for the exact name skips that, so the leftovers of an earlier run are taken up
 * again. The tests prepare a folder and a task list, call forUrl and inspect the returned task.
 */
#include "testprofile.h"

#include "download/downloadtask.h"
#include "download/downloadtaskbuilder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Opening for writing is enough to create an empty file; its existence alone makes a name taken.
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
};

void DownloadTaskBuilderTest::freeName_data()
{
    QTest::addColumn<QStringList>("onDisk");   // names in the folder
    QTest::addColumn<QStringList>("taskFiles"); // names other tasks write to
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList() << QStringList() << "game.zip";
    // The number goes before the extension, so the file keeps its type.
    QTest::newRow("file there") << QStringList{"game.zip"} << QStringList() << "game (1).zip";
    // A half-finished download of that name elsewhere in the queue, or its
    // leftovers on disk, would share one temporary file.
    QTest::newRow("another task's target") << QStringList() << QStringList{"game.zip"} << "game (1).zip";
    QTest::newRow("temporary file there") << QStringList{"game.zip.download"} << QStringList() << "game (1).zip";
    QTest::newRow("resume file there") << QStringList{"game.zip.meta"} << QStringList() << "game (1).zip";
    // Each candidate is blocked by a different cause: game.zip by a file, (1) by a resume file,
    // (2) by another task. The search has to repeat all the checks for every number to arrive at
    // (3).
    QTest::newRow("several taken") << QStringList{"game.zip", "game (1).zip.meta"} << QStringList{"game (2).zip"}
                                   << "game (3).zip";
}

void DownloadTaskBuilderTest::freeName()
{
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, taskFiles);
    // The row's name is part of the folder's name, so files made for one row cannot block names in
    // another.
    const QString folder = TestProfile::freshDir(QStringLiteral("free-") + QTest::currentDataTag());
    for (const QString &name : onDisk)
        QVERIFY(touch(QDir(folder).filePath(name)));
    // The builder gets plain pointers while owned keeps the tasks alive through the call. Growth
    // of the vector moves only the unique_ptrs, not the tasks, so pointers already in the list
    // stay valid.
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

// Both leftovers would push the default naming on to a numbered name. With ExactName the target
// stays tool.bin, and its temporary file is the one already there. The query is not part of the
// name.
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
    // The folder is given as a roundabout path whose x does not have to exist; savePath must come
    // out in its short form. %20 in the address is decoded to a space in the file name.
    std::unique_ptr<DownloadTask> named(DownloadTaskBuilder::forUrl(
        QStringLiteral("http://127.0.0.1:9/a/Setup%20Tool.exe"), QStringLiteral("My Tool"), folder + "/x/..", 3, {}));
    QCOMPARE(named->gameName, QStringLiteral("My Tool"));
    QCOMPARE(named->fileName, QStringLiteral("Setup Tool.exe"));
    QCOMPARE(named->savePath, folder);
    QCOMPARE(named->connectionCount, 3);
    QVERIFY(named->fileHash.isEmpty());

    std::unique_ptr<DownloadTask> unnamed(DownloadTaskBuilder::forUrl(
        QStringLiteral("http://127.0.0.1:9/a/Setup%20Tool.exe"), QString(), folder, 3, {}));
    // Without a display name, the decoded file name takes its place.
    QCOMPARE(unnamed->gameName, QStringLiteral("Setup Tool.exe"));
    // Each plain task has an id of its own.
    QVERIFY(!unnamed->id.isEmpty());
    QVERIFY(unnamed->id != named->id);
}

ORVANE_TEST_MAIN(DownloadTaskBuilderTest)
#include "tst_downloadtaskbuilder.moc"
