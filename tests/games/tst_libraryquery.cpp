/*
 * Checks LibraryQuery's sorting and filtering against one small library of five games. The data
 * functions list the cases, and each case builds a new Library and compares ids. Sorting gives
 * positions in the entry list, and the filter test collects such positions itself, so ids() turns
 * both into readable names. The expected lists depend on the order of the add() calls, so moving
 * or changing a game there means checking each row again.
 */
#include "testprofile.h"

#include "games/gameinfo.h"
#include "games/libraryquery.h"

#include <QTest>

#include <memory>
#include <vector>

using Filter = LibraryQuery::Filter;
using Sort = LibraryQuery::Sort;

namespace {

// Five games in the library's order, each with what the page knows of it.
struct Library
{
    // Owns the games that the entries point to. Each lies in its own allocation, so its address
    // holds when the vector grows.
    std::vector<std::unique_ptr<GameInfo>> owned;
    QList<LibraryQuery::Entry> entries;

    Library()
    {
        // Dates are counted from a fixed moment, so the order does not depend on the clock.
        const QDateTime t0(QDate(2026, 4, 1), QTime(12, 0));
        // An empty {} date is an invalid QDateTime and stands for never played, or for no known
        // date of adding.
        add("quest", "Alpha Quest", 300, t0.addDays(1), {}, true, false);
        add("racer", "beta Racer", 900, t0.addDays(3), t0.addDays(5), false, true);
        add("gamma", "Gamma Quest", 300, t0.addDays(2), {}, false, false);
        add("delta", "Delta", 50, {}, t0.addDays(9), true, false);
        add("quest2", "Alpha Quest", 0, t0.addDays(2), t0.addDays(5), false, false);
    }

    void add(const char *id, const char *name, qint64 size, const QDateTime &added, const QDateTime &played,
             bool installed, bool downloading)
    {
        auto game = std::make_unique<GameInfo>();
        game->id = QLatin1String(id);
        game->name = QLatin1String(name);
        game->fileSize = size;
        game->addedAt = added;
        game->lastPlayedAt = played;
        // The entry has to be made before the move below, after which game is null.
        entries.append(LibraryQuery::entry(game.get(), installed, downloading));
        owned.push_back(std::move(game));
    }

    // Positions are indexes into entries, so the list must come from this same library.
    QStringList ids(const QList<int> &positions) const
    {
        QStringList list;
        for (int at : positions)
            list << entries.at(at).game->id;
        return list;
    }
};

} // namespace

class LibraryQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void sorted_data()
    {
        QTest::addColumn<Sort>("sort");
        QTest::addColumn<QStringList>("expected");
        // Ties keep the library's order: the two "Alpha Quest", the two
        // played at the same moment, the two of the same size.
        QTest::newRow("name, ignoring case") << Sort::Name
                                             << QStringList{"quest", "quest2", "racer", "delta", "gamma"};
        // racer and quest2 were both played on day 5 and stay in library order, as do quest and
        // gamma, which have no date.
        QTest::newRow("recently played, never played last")
            << Sort::RecentlyPlayed << QStringList{"delta", "racer", "quest2", "quest", "gamma"};
        // racer was added on day 3, gamma and quest2 on day 2, quest on day 1, and delta has no
        // date.
        QTest::newRow("recently added, no date last")
            << Sort::RecentlyAdded << QStringList{"racer", "gamma", "quest2", "quest", "delta"};
        // The sizes run 900, 300, 300, 50, 0, so a game of size 0 comes last.
        QTest::newRow("size, largest first") << Sort::Size
                                             << QStringList{"racer", "quest", "gamma", "delta", "quest2"};
    }

    void sorted()
    {
        QFETCH(Sort, sort);
        QFETCH(QStringList, expected);
        const Library library;
        QCOMPARE(library.ids(LibraryQuery::sorted(library.entries, sort)), expected);
    }

    void matches_data()
    {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything") << Filter::All << "" << QStringList{"quest", "racer", "gamma", "delta", "quest2"};
        QTest::newRow("a word, any case") << Filter::All << "QUEST" << QStringList{"quest", "gamma", "quest2"};
        // Only "Gamma Quest" holds both words, and there they stand in the other order.
        QTest::newRow("every word, any order") << Filter::All << "quest gam" << QStringList{"gamma"};
        QTest::newRow("blanks alone match all") << Filter::All << "   "
                                                << QStringList{"quest", "racer", "gamma", "delta", "quest2"};
        QTest::newRow("part of a word") << Filter::All << "elt" << QStringList{"delta"};
        QTest::newRow("installed") << Filter::Installed << "" << QStringList{"quest", "delta"};
        QTest::newRow("not installed") << Filter::NotInstalled << "" << QStringList{"racer", "gamma", "quest2"};
        QTest::newRow("downloading") << Filter::Downloading << "" << QStringList{"racer"};
        // The filter leaves quest and delta, and of these only "Alpha Quest" holds the word.
        QTest::newRow("filter and search together") << Filter::Installed << "quest" << QStringList{"quest"};
        // racer is the only game downloading and its name has no "quest", so the result is empty.
        QTest::newRow("nothing left") << Filter::Downloading << "quest" << QStringList{};
    }

    void matches()
    {
        QFETCH(Filter, filter);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const Library library;
        // The search text is split once and the same words are used for every entry.
        const QStringList words = LibraryQuery::words(search);
        QList<int> found;
        // Going up through the positions keeps the library's order, which the expected lists rely
        // on.
        for (int i = 0; i < library.entries.size(); ++i) {
            if (LibraryQuery::matches(library.entries.at(i), filter, words))
                found << i;
        }
        QCOMPARE(library.ids(found), expected);
    }
};

ORVANE_TEST_MAIN(LibraryQueryTest)
#include "tst_libraryquery.moc"
