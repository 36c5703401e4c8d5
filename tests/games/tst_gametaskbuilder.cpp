#include "testprofile.h"

#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "games/gametaskbuilder.h"

#include <QFile>
#include <QtTest>

#include <memory>

class GameTaskBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void gameFieldsTravelWithTheTask();
    void fileOnDiskIsHandedToTheInstaller();
    void catalogueSourcesFollowTheCatalogue();
};

void GameTaskBuilderTest::gameFieldsTravelWithTheTask()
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

    // With 0 the game has no count of its own and the 5 passed to forGame must win; with 12 the
    // game's own count beats the 5.
    for (int own : {0, 12}) {
        game.connectionCount = own;
        std::unique_ptr<DownloadTask> task(GameTaskBuilder::forGame(game, folder, 5, {}));
        QCOMPARE(task->id, game.id);
        QCOMPARE(task->url, game.downloadUrl);
        QCOMPARE(task->partUrls, game.partUrls);
        QCOMPARE(task->partHashes, game.partHashes);
        QCOMPARE(task->fileHash, game.fileHash);
        QCOMPARE(task->coverPath, game.coverUrl);
        QCOMPARE(task->gameName, game.name);
        // The file name comes from the end of downloadUrl, not from a part's address, so it is
        // psi.zip and not psi.zip.001.
        QCOMPARE(task->filePath, folder + QStringLiteral("/psi.zip"));
        QCOMPARE(task->connectionCount, own > 0 ? own : 5);
    }
}

void GameTaskBuilderTest::fileOnDiskIsHandedToTheInstaller()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("local"));
    GameInfo game;
    game.id = QStringLiteral("omega");
    game.name = QStringLiteral("Omega");
    game.downloadUrl = QStringLiteral("http://127.0.0.1:9/omega.zip");
    // The archive has to be on disk before the builder runs: game.fileSize is never set, so the
    // expected 1234 can only come from the file.
    QFile archive(folder + QStringLiteral("/omega.zip"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray(1234, 'z'));
    // Closing flushes QFile's buffer; before that the size on disk may still be short.
    archive.close();

    std::unique_ptr<DownloadTask> single(
        GameTaskBuilder::forLocalFile(game, folder + QStringLiteral("/omega.zip"), {}, {}));
    QCOMPARE(single->id, game.id);
    QCOMPARE(single->filePath, folder + QStringLiteral("/omega.zip"));
    QCOMPARE(single->savePath, folder);
    QCOMPARE(single->fileSize, qint64(1234));
    QCOMPARE(single->status, int(DownloadTask::Installing));
    QVERIFY(single->partUrls.isEmpty());

    // A game in parts: the task lists every part and counts them all.
    const QStringList partUrls = {QStringLiteral("http://127.0.0.1:9/omega.zip.001"),
                                  QStringLiteral("http://127.0.0.1:9/omega.zip.002")};
    QStringList parts;
    for (int i = 1; i <= 2; ++i) {
        QFile part(folder + QStringLiteral("/omega.zip.00%1").arg(i));
        QVERIFY(part.open(QIODevice::WriteOnly));
        // The parts hold 100 and 200 bytes, which makes the expected 300. The 1234 bytes of
        // omega.zip, still in the same folder, must not be counted.
        part.write(QByteArray(100 * i, 'p'));
        parts.append(part.fileName());
    }
    std::unique_ptr<DownloadTask> split(
        GameTaskBuilder::forLocalFile(game, folder + QStringLiteral("/omega.zip"), partUrls, parts));
    // game.partUrls is empty here, so these addresses must come from the argument.
    QCOMPARE(split->partUrls, partUrls);
    QCOMPARE(split->completedPartFiles, parts);
    QCOMPARE(split->fileSize, qint64(300));
}

// The queue compares its tasks with what this lookup gives: the catalogue's
// entry as it is now, nothing for a task no entry has.
void GameTaskBuilderTest::catalogueSourcesFollowTheCatalogue()
{
    GameManifest manifest;
    manifest.loadEmbedded();
    QVERIFY(!manifest.games().isEmpty());
    // This points at the manifest's own entry, so the writes below change the catalogue that the
    // lookup reads.
    GameInfo *game = manifest.games().first();
    game->partUrls = {QStringLiteral("http://127.0.0.1:9/a.001"), QStringLiteral("http://127.0.0.1:9/a.002")};
    game->partHashes = {QStringLiteral("h1"), QStringLiteral("h2")};
    game->fileSize = 4321;
    game->fileHash = QStringLiteral("whole");

    const DownloadQueue::SourceLookup lookup = GameTaskBuilder::catalogueSources(&manifest);
    const std::optional<DownloadSource> found = lookup(game->id);
    QVERIFY(found);
    QCOMPARE(found->url, game->downloadUrl);
    QCOMPARE(found->partUrls, game->partUrls);
    QCOMPARE(found->partHashes, game->partHashes);
    QCOMPARE(found->fileSize, qint64(4321));
    QCOMPARE(found->fileHash, QStringLiteral("whole"));

    // A later change of the entry is what the next lookup sees.
    game->downloadUrl = QStringLiteral("http://127.0.0.1:9/moved.zip");
    // The same lookup object is asked again without being rebuilt, so it must read the entry at
    // each call and not keep a copy from its creation.
    QCOMPARE(lookup(game->id)->url, game->downloadUrl);

    QVERIFY(!lookup(QStringLiteral("no such game")));
    // A null manifest still has to give a lookup that can be called, and it finds nothing even for
    // an id that exists.
    QVERIFY(!GameTaskBuilder::catalogueSources(nullptr)(game->id));
}

ORVANE_TEST_MAIN(GameTaskBuilderTest)
#include "tst_gametaskbuilder.moc"
