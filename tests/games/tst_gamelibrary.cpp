#include "testprofile.h"

#include "data/database.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The object has no parent; callers hand it to a library. The fixed addedAt lets a reloaded game
// be compared to the exact second.
GameInfo *makeGame(const QString &id, const QString &name)
{
    auto *g = new GameInfo;
    g->id = id;
    g->name = name;
    g->addedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    return g;
}

// Keeps the order of the list, so a comparison with the result checks the order of the games as
// well as their names.
QStringList namesOf(const QList<GameInfo *> &games)
{
    QStringList names;
    for (GameInfo *g : games)
        names << g->name;
    return names;
}

} // namespace

class GameLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    // The directory is named after the running test, so no rows carry over from another one. If
    // the open fails here, Qt Test skips the test body.
    void init()
    {
        const QString dir = TestProfile::freshDir(QTest::currentTestFunction());
        QVERIFY(Database::instance()->open(dir + "/orvane.db"));
    }
    // Also runs after a failed test. One test closes the database itself, so closing twice has to
    // work.
    void cleanup() { Database::instance()->close(); }

    void addUpdateAndReload()
    {
        {
            GameLibrary library(*Database::instance());
            QSignalSpy added(&library, &GameLibrary::gameAdded);
            QSignalSpy updated(&library, &GameLibrary::gameUpdated);
            GameInfo *a = makeGame("a", "Alpha");
            library.addGame(a);
            library.addGame(makeGame("b", "Beta"));
            QCOMPARE(added.count(), 2);
            QCOMPARE(added.first().first().value<GameInfo *>(), a);
            QCOMPARE(library.game("a"), a);
            QVERIFY(!library.game("A"));

            a->name = QStringLiteral("Alpha 2");
            library.updateGame(a);
            QCOMPARE(updated.count(), 1);
            QCOMPARE(namesOf(library.games()), (QStringList{"Alpha 2", "Beta"}));
        }
        GameLibrary reloaded(*Database::instance());
        QSignalSpy added(&reloaded, &GameLibrary::gameAdded);
        reloaded.load();
        QCOMPARE(added.count(), 2);
        // The update rewrote Alpha's row, so the query returns it last; the
        // library still lists by name.
        QCOMPARE(namesOf(reloaded.games()), (QStringList{"Alpha 2", "Beta"}));
        QCOMPARE(reloaded.game("a")->addedAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));

        // A second load replaces the list instead of appending to it.
        QPointer<GameInfo> first = reloaded.games().first();
        reloaded.load();
        QCOMPARE(reloaded.games().size(), 2);
        QVERIFY(first.isNull());
    }

    void orderHoldsAcrossStartsAndCatalogue()
    {
        {
            GameLibrary library(*Database::instance());
            // Added in an order of their own; a reload reads rows in yet another.
            for (const char *line : {"m:mango", "c2:Zulu", "a:Apple", "c1:Yankee"}) {
                const QStringList parts = QString::fromLatin1(line).split(QLatin1Char(':'));
                library.addGame(makeGame(parts.at(0), parts.at(1)));
            }
            QCOMPARE(namesOf(library.games()), (QStringList{"Apple", "mango", "Yankee", "Zulu"}));

            QSignalSpy moved(&library, &GameLibrary::orderChanged);
            library.setCatalogueOrder({"c2", "c1"});
            QCOMPARE(moved.count(), 1);
            QCOMPARE(namesOf(library.games()), (QStringList{"Zulu", "Yankee", "Apple", "mango"}));
            library.setCatalogueOrder({"c2", "c1"});
            QCOMPARE(moved.count(), 1);

            // A game added later takes its place, not the end.
            library.addGame(makeGame("b", "banana"));
            library.addGames({makeGame("c0", "Xray"), makeGame("0", "aardvark")});
            QCOMPARE(namesOf(library.games()),
                     (QStringList{"Zulu", "Yankee", "aardvark", "Apple", "banana", "mango", "Xray"}));

            // A rename outside the catalogue moves the game.
            GameInfo *mango = library.game("m");
            mango->name = QStringLiteral("Avocado");
            library.updateGame(mango);
            QCOMPARE(moved.count(), 2);
            QCOMPARE(namesOf(library.games()),
                     (QStringList{"Zulu", "Yankee", "aardvark", "Apple", "Avocado", "banana", "Xray"}));
        }
        GameLibrary reloaded(*Database::instance());
        reloaded.setCatalogueOrder({"c0", "c2", "c1"});
        reloaded.load();
        QCOMPARE(namesOf(reloaded.games()),
                 (QStringList{"Xray", "Zulu", "Yankee", "aardvark", "Apple", "Avocado", "banana"}));
    }

    void lastPlayedIsStored()
    {
        const QDateTime played(QDate(2026, 6, 7), QTime(8, 9, 10));
        {
            GameLibrary library(*Database::instance());
            GameInfo *game = makeGame("p", "Played");
            library.addGame(game);
            library.addGame(makeGame("n", "Never"));
            game->lastPlayedAt = played;
            library.updateGame(game);
        }
        GameLibrary reloaded(*Database::instance());
        reloaded.load();
        QCOMPARE(reloaded.game("p")->lastPlayedAt, played);
        QVERIFY(!reloaded.game("n")->lastPlayedAt.isValid());
    }

    void removeEmitsWhileGameExists()
    {
        GameLibrary library(*Database::instance());
        library.addGame(makeGame("x", "X"));
        library.addGame(makeGame("y", "Y"));
        QPointer<GameInfo> victim = library.game("x");
        bool aliveDuringSignal = false;
        QString removedId;
        connect(&library, &GameLibrary::gameRemoved, this, [&](const QString &id) {
            removedId = id;
            aliveDuringSignal = !victim.isNull() && victim->id == id;
        });
        library.removeGame("x");
        QCOMPARE(removedId, QStringLiteral("x"));
        QVERIFY(aliveDuringSignal);
        QVERIFY(victim.isNull());
        QCOMPARE(namesOf(library.games()), QStringList{"Y"});

        GameLibrary reloaded(*Database::instance());
        reloaded.load();
        QCOMPARE(namesOf(reloaded.games()), QStringList{"Y"});
    }

    void removeUnknownIdDoesNothing()
    {
        GameLibrary library(*Database::instance());
        library.addGame(makeGame("x", "X"));
        QSignalSpy removed(&library, &GameLibrary::gameRemoved);
        library.removeGame("X");
        library.removeGame(QString());
        QCOMPARE(removed.count(), 0);
        QCOMPARE(library.games().size(), 1);
    }

    void duplicateIdsKeepOneRow()
    {
        GameLibrary library(*Database::instance());
        library.addGame(makeGame("d", "first"));
        library.addGame(makeGame("d", "second"));
        QCOMPARE(namesOf(library.games()), (QStringList{"first", "second"}));
        QCOMPARE(library.game("d")->name, QStringLiteral("first"));

        GameLibrary reloaded(*Database::instance());
        reloaded.load();
        QCOMPARE(namesOf(reloaded.games()), QStringList{"second"});

        // Only the first match goes, and the next one is found from then on.
        library.removeGame("d");
        QCOMPARE(namesOf(library.games()), QStringList{"second"});
        QCOMPARE(library.game("d")->name, QStringLiteral("second"));
    }

    void batchesAddAndUpdateLikeSingleCalls()
    {
        {
            GameLibrary library(*Database::instance());
            library.addGame(makeGame("s", "Single"));
            QSignalSpy added(&library, &GameLibrary::gameAdded);
            QSignalSpy batch(&library, &GameLibrary::gamesAdded);
            QSignalSpy updated(&library, &GameLibrary::gameUpdated);
            QList<GameInfo *> games;
            for (int i = 0; i < 300; ++i)
                games << makeGame(QString::number(i), QStringLiteral("Game %1").arg(i));
            // A null in the batch is skipped, not stored.
            games.insert(5, nullptr);
            library.addGames(games);
            games.removeAll(nullptr);

            QCOMPARE(added.count(), 0);
            QCOMPARE(batch.count(), 1);
            QCOMPARE(batch.first().first().value<QList<GameInfo *>>(), games);
            QCOMPARE(library.games().size(), 301);
            QCOMPARE(library.game("299"), games.last());
            QCOMPARE(library.game("s")->name, QStringLiteral("Single"));

            library.addGames({});
            QCOMPARE(batch.count(), 1);

            games[7]->name = QStringLiteral("Renamed");
            games[8]->version = QStringLiteral("2.0");
            library.updateGames({games[7], games[8]});
            QCOMPARE(updated.count(), 2);
            QCOMPARE(updated.at(0).first().value<GameInfo *>(), games[7]);
        }
        GameLibrary reloaded(*Database::instance());
        reloaded.load();
        QCOMPARE(reloaded.games().size(), 301);
        QCOMPARE(reloaded.game("7")->name, QStringLiteral("Renamed"));
        QCOMPARE(reloaded.game("8")->version, QStringLiteral("2.0"));
        QCOMPARE(reloaded.game("150")->name, QStringLiteral("Game 150"));
        QCOMPARE(reloaded.game("150")->addedAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    }

    void largeBatchReachesTheDatabaseWhole()
    {
        const auto storedNames = [] {
            QHash<QString, QString> names;
            const QList<GameInfo *> stored = Database::instance()->loadGames();
            for (GameInfo *game : stored)
                names.insert(game->id, game->name);
            qDeleteAll(stored);
            return names;
        };
        QList<GameInfo *> games;
        for (int i = 0; i < 1600; ++i)
            games << makeGame(QString::number(i), QStringLiteral("Game %1").arg(i));
        {
            GameLibrary library(*Database::instance());
            library.addGames(games);
            QCOMPARE(library.games().size(), 1600);
            // Changed and removed while their rows may still be waiting.
            games[1200]->name = QStringLiteral("Renamed");
            library.updateGame(games[1200]);
            library.removeGame(QStringLiteral("1500"));

            QTRY_COMPARE(storedNames().size(), 1599);
            const QHash<QString, QString> names = storedNames();
            QVERIFY(!names.contains(QStringLiteral("1500")));
            QCOMPARE(names.value(QStringLiteral("1200")), QStringLiteral("Renamed"));
            QCOMPARE(names.value(QStringLiteral("1599")), QStringLiteral("Game 1599"));
        }
        // A library that goes away at once still leaves every row behind.
        QList<GameInfo *> more;
        for (int i = 0; i < 1600; ++i)
            more << makeGame(QStringLiteral("m%1").arg(i), QStringLiteral("More %1").arg(i));
        {
            GameLibrary library(*Database::instance());
            library.addGames(more);
        }
        QCOMPARE(storedNames().size(), 3199);
    }

    void worksInMemoryWithoutDatabase()
    {
        Database::instance()->close();
        GameLibrary library(*Database::instance());
        QSignalSpy added(&library, &GameLibrary::gameAdded);
        library.addGame(makeGame("m", "Memory"));
        QCOMPARE(added.count(), 1);
        QCOMPARE(library.games().size(), 1);
        library.load();
        QVERIFY(library.games().isEmpty());
    }

    // isInstalled() looks at the disk on each call: the answer changes as the file comes and goes
    // while the object stays untouched. An empty file is enough.
    void installedFollowsTheFile()
    {
        const QString path = TestProfile::freshDir("installed") + "/game.zip";
        GameInfo game;
        QVERIFY(!game.isInstalled());
        game.filePath = path;
        QVERIFY(!game.isInstalled());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(game.isInstalled());
        QVERIFY(QFile::remove(path));
        QVERIFY(!game.isInstalled());
    }

    // Each catalogue field gets a value that differs from the default, so a field left out of the
    // copy shows up. A new catalogue field should be set here and compared below.
    void copyCatalogueFieldsKeepsUserFields()
    {
        GameInfo catalogue;
        catalogue.id = "cat";
        catalogue.name = "Name";
        catalogue.version = "3";
        catalogue.downloadUrl = "http://127.0.0.1/g.zip";
        catalogue.partUrls = QStringList{"p1", "p2"};
        catalogue.partHashes = QStringList{"h1", "h2"};
        catalogue.fileSize = 42;
        catalogue.fileHash = "newhash";
        catalogue.coverUrl = "c";
        catalogue.bannerUrl = "b";
        catalogue.accentColor = "#fff";
        catalogue.description = "d";
        catalogue.installType = "archive";
        catalogue.installDir = "G";
        catalogue.launchExe = "g.exe";
        catalogue.launchArgs = "-a";
        catalogue.installerArgs = "/S";
        catalogue.connectionCount = 5;
        catalogue.retryCount = 2;

        GameInfo mine;
        mine.id = "mine";
        mine.fileHash = "oldhash";
        mine.filePath = "/games/g.zip";
        mine.localCoverPath = "/cache/c.png";
        mine.addedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
        mine.copyCatalogueFields(catalogue);

        QCOMPARE(mine.id, QStringLiteral("mine"));
        // The hash stays with the user's fields: "newhash" from the catalogue is not taken over.
        QCOMPARE(mine.fileHash, QStringLiteral("oldhash"));
        QCOMPARE(mine.filePath, QStringLiteral("/games/g.zip"));
        QCOMPARE(mine.localCoverPath, QStringLiteral("/cache/c.png"));
        QCOMPARE(mine.addedAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        QCOMPARE(mine.name, catalogue.name);
        QCOMPARE(mine.version, catalogue.version);
        QCOMPARE(mine.downloadUrl, catalogue.downloadUrl);
        QCOMPARE(mine.partUrls, catalogue.partUrls);
        QCOMPARE(mine.partHashes, catalogue.partHashes);
        QCOMPARE(mine.fileSize, catalogue.fileSize);
        QCOMPARE(mine.coverUrl, catalogue.coverUrl);
        QCOMPARE(mine.bannerUrl, catalogue.bannerUrl);
        QCOMPARE(mine.accentColor, catalogue.accentColor);
        QCOMPARE(mine.description, catalogue.description);
        QCOMPARE(mine.installType, catalogue.installType);
        QCOMPARE(mine.installDir, catalogue.installDir);
        QCOMPARE(mine.launchExe, catalogue.launchExe);
        QCOMPARE(mine.launchArgs, catalogue.launchArgs);
        QCOMPARE(mine.installerArgs, catalogue.installerArgs);
        QCOMPARE(mine.connectionCount, 5);
        QCOMPARE(mine.retryCount, 2);
    }
};

ORVANE_TEST_MAIN(GameLibraryTest)
#include "tst_gamelibrary.moc"
