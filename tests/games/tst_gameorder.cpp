/*
 * Checks the order GameOrder gives to games: the full sort by catalogue rank, then name, then id,
 * and the short row that puts played games first and installed ones next. The tests are tables
 * whose rows describe games as short text lines. Fixture turns those lines into GameInfo objects,
 * with real files where a row asks for them, and idsOf turns the result back into ids to compare.
 * The games belong to the Fixture, so it has to outlive the lists made from it.
 */
#include "testprofile.h"

#include "games/gameinfo.h"
#include "games/gameorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A game written "id:Name" with flags after further colons: "installed" (its
// file exists), "gone" (its file was deleted) and "played=N" (N hours after
// a fixed moment).
struct Fixture
{
    QTemporaryDir dir;
    // Owns the games through pointers, so the raw pointers handed out by make() stay valid when
    // the vector grows, until the Fixture is destroyed.
    std::vector<std::unique_ptr<GameInfo>> owned;

    QList<GameInfo *> make(const QStringList &lines)
    {
        QList<GameInfo *> games;
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char(':'));
            auto game = std::make_unique<GameInfo>();
            game->id = parts.at(0);
            game->name = parts.value(1);
            // Flags add up: "e:E:played=5:installed" gets both a play time and a file. A flag that
            // matches no branch is ignored.
            for (const QString &flag : parts.mid(2)) {
                if (flag == QLatin1String("installed")) {
                    game->filePath = dir.filePath(game->id);
                    QFile file(game->filePath);
                    file.open(QIODevice::WriteOnly);
                } else if (flag == QLatin1String("gone")) {
                    game->filePath = dir.filePath(game->id);
                } else if (flag.startsWith(QLatin1String("played="))) {
                    // mid(7) skips the seven characters of "played=", so "played=5" lands five
                    // hours after the fixed moment and a larger N is more recent.
                    game->lastPlayedAt = QDateTime(QDate(2026, 5, 1), QTime(0, 0)).addSecs(3600 * flag.mid(7).toInt());
                }
            }
            games.append(game.get());
            owned.push_back(std::move(game));
        }
        return games;
    }
};

QStringList idsOf(const QList<GameInfo *> &games)
{
    QStringList ids;
    for (const GameInfo *game : games)
        ids << game->id;
    return ids;
}

} // namespace

class GameOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void sort_data()
    {
        QTest::addColumn<QStringList>("games");
        QTest::addColumn<QStringList>("catalogue");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("names ignore case") << QStringList{"1:beta", "2:Alpha", "3:gamma"} << QStringList{}
                                           << QStringList{"2", "1", "3"};
        QTest::newRow("catalogue order beats names")
            << QStringList{"a:Apple", "z:Zebra", "m:Mango"} << QStringList{"z", "a", "m"}
            << QStringList{"z", "a", "m"};
        // Zulu leads by rank although its name is last. A case-sensitive comparison would put
        // Bravo before alpha, so this row also fails if case starts to count.
        QTest::newRow("games outside the catalogue follow by name")
            << QStringList{"own2:Bravo", "cat:Zulu", "own1:alpha"} << QStringList{"cat"}
            << QStringList{"cat", "own1", "own2"};
        // "Same" and "same" tie as names, so only the id can make every starting order end as a,
        // b, c.
        QTest::newRow("equal names keep one order by id")
            << QStringList{"b:Same", "a:Same", "c:same"} << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("catalogue ids not in the library are ignored")
            << QStringList{"x:X", "y:Y"} << QStringList{"gone", "y", "x"} << QStringList{"y", "x"};
    }

    void sort()
    {
        QFETCH(QStringList, games);
        QFETCH(QStringList, catalogue);
        QFETCH(QStringList, expected);
        Fixture fixture;
        const QHash<QString, int> rank = GameOrder::ranks(catalogue);
        // Every starting order gives the same list: rows come back from the
        // database in no set order.
        QList<GameInfo *> list = fixture.make(games);
        // next_permutation stops after the highest order, so the walk must start from the lowest
        // one to visit all of them, six for three games. The comparison is by pointer address,
        // which is enough here.
        std::sort(list.begin(), list.end());
        do {
            // Sorts a copy, because next_permutation needs the list left as the previous step
            // arranged it.
            QList<GameInfo *> sorted = list;
            GameOrder::sort(sorted, rank);
            QCOMPARE(idsOf(sorted), expected);
            QVERIFY(GameOrder::isSorted(sorted, rank));
        } while (std::next_permutation(list.begin(), list.end()));
    }

    void shortRow_data()
    {
        QTest::addColumn<QStringList>("games");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("played newest first, then installed, then the rest")
            << QStringList{"a:A", "b:B:installed", "c:C:played=1", "d:D", "e:E:played=5:installed"} << 10
            << QStringList{"e", "c", "b", "a", "d"};
        // The cut comes after the ordering: cutting the input first would leave a and b and lose
        // the installed c.
        QTest::newRow("cut at the limit") << QStringList{"a:A", "b:B", "c:C:installed", "d:D"} << 2
                                          << QStringList{"c", "a"};
        QTest::newRow("many played push the rest out")
            << QStringList{"a:A:played=1", "b:B:played=2", "c:C:played=3", "d:D:installed"} << 2
            << QStringList{"c", "b"};
        QTest::newRow("a deleted file is not installed") << QStringList{"a:A", "b:B:gone", "c:C:installed"} << 5
                                                         << QStringList{"c", "a", "b"};
        QTest::newRow("empty") << QStringList{} << 5 << QStringList{};
    }

    void shortRow()
    {
        QFETCH(QStringList, games);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        Fixture fixture;
        QCOMPARE(idsOf(GameOrder::shortRow(fixture.make(games), limit)), expected);
    }
};

ORVANE_TEST_MAIN(GameOrderTest)
#include "tst_gameorder.moc"
