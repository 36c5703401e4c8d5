/*
 * Sorts games with one comparison, before(), which sort() and isSorted() share, so the two agree
 * on what sorted means. The rank table is built once by ranks() and passed in, so comparing two
 * games costs only hash lookups and string compares. shortRow() uses no ranks: it relies on its
 * input being in that order already.
 */
#include "games/gameorder.h"

#include "games/gameinfo.h"

#include <algorithm>

QHash<QString, int> GameOrder::ranks(const QStringList &catalogueIds)
{
    QHash<QString, int> rank;
    rank.reserve(catalogueIds.size());
    for (int i = 0; i < catalogueIds.size(); ++i)
        rank.insert(catalogueIds.at(i), i);
    return rank;
}

// Each test decides only when those above it tie. A ranked "Zeta" goes before an unranked "Alpha";
// unranked "Alpha" and "alpha" tie without case, and the case-sensitive compare then puts "Alpha"
// first.
bool GameOrder::before(const GameInfo *a, const GameInfo *b, const QHash<QString, int> &rank)
{
    const auto ra = rank.constFind(a->id);
    const auto rb = rank.constFind(b->id);
    const bool ca = ra != rank.cend();
    const bool cb = rb != rank.cend();
    if (ca != cb)
        return ca;
    if (ca && *ra != *rb)
        return *ra < *rb;
    const int byName = a->name.compare(b->name, Qt::CaseInsensitive);
    if (byName != 0)
        return byName < 0;
    const int byCase = a->name.compare(b->name, Qt::CaseSensitive);
    if (byCase != 0)
        return byCase < 0;
    return a->id < b->id;
}

void GameOrder::sort(QList<GameInfo *> &games, const QHash<QString, int> &rank)
{
    std::stable_sort(games.begin(), games.end(),
                     [&rank](const GameInfo *a, const GameInfo *b) { return before(a, b, rank); });
}

bool GameOrder::isSorted(const QList<GameInfo *> &games, const QHash<QString, int> &rank)
{
    return std::is_sorted(games.cbegin(), games.cend(),
                          [&rank](const GameInfo *a, const GameInfo *b) { return before(a, b, rank); });
}

QList<GameInfo *> GameOrder::shortRow(const QList<GameInfo *> &ordered, int limit)
{
    // All played games are kept, since the latest may stand last in `ordered`, while `rest` can
    // stop at the limit. With limit 3, two played and two installed games give both played ones
    // and the first installed.
    QList<GameInfo *> played;
    QList<GameInfo *> installed;
    QList<GameInfo *> rest;
    for (GameInfo *game : ordered) {
        if (game->lastPlayedAt.isValid())
            played.append(game);
        else if (game->isInstalled())
            installed.append(game);
        else if (rest.size() < limit)
            rest.append(game);
    }
    // Stable: games played at the same moment keep the library's order.
    std::stable_sort(played.begin(), played.end(), [](const GameInfo *a, const GameInfo *b) {
        return a->lastPlayedAt > b->lastPlayedAt;
    });
    QList<GameInfo *> row = played + installed + rest;
    if (row.size() > limit)
        row.resize(limit);
    return row;
}
