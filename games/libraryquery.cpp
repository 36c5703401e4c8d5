/*
 * Sorts, filters and searches library entries without changing them. sorted() returns positions
 * into the list it was given, so they hold only while that list stays the same. For a search,
 * words() prepares the typed text once and matches() then tests it against each entry; both sides
 * are case-folded beforehand.
 */
#include "games/libraryquery.h"

#include "games/gameinfo.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

QList<int> LibraryQuery::sorted(const QList<Entry> &entries, Sort sort)
{
    QList<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    const auto by = [&](auto less) {
        // Sorts the positions, not the entries. Being stable, it leaves equal games in the order
        // of `entries`.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return less(*entries.at(a).game, *entries.at(b).game);
        });
    };
    switch (sort) {
    case Sort::Name:
        by([](const GameInfo &a, const GameInfo &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
        break;
    case Sort::RecentlyPlayed:
        // Games never played go after every played one.
        by([](const GameInfo &a, const GameInfo &b) {
            if (a.lastPlayedAt.isValid() != b.lastPlayedAt.isValid())
                return a.lastPlayedAt.isValid();
            // Newest first. Two games never played compare equal here and keep their order.
            return a.lastPlayedAt > b.lastPlayedAt;
        });
        break;
    case Sort::RecentlyAdded:
        by([](const GameInfo &a, const GameInfo &b) {
            if (a.addedAt.isValid() != b.addedAt.isValid())
                return a.addedAt.isValid();
            return a.addedAt > b.addedAt;
        });
        break;
    case Sort::Size:
        by([](const GameInfo &a, const GameInfo &b) { return a.fileSize > b.fileSize; });
        break;
    }
    return order;
}

LibraryQuery::Entry LibraryQuery::entry(GameInfo *game, bool installed, bool downloading)
{
    // The folded name is stored once to spare every search the work; after a rename the entry must
    // be built anew.
    return Entry{game, installed, downloading, game->name.toCaseFolded()};
}

QStringList LibraryQuery::words(const QString &search)
{
    return search.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool LibraryQuery::matches(const Entry &entry, Filter filter, const QStringList &words)
{
    switch (filter) {
    case Filter::All:
        break;
    case Filter::Installed:
        if (!entry.installed)
            return false;
        break;
    case Filter::NotInstalled:
        if (entry.installed)
            return false;
        break;
    case Filter::Downloading:
        if (!entry.downloading)
            return false;
        break;
    }
    // Every word must occur somewhere in the name, in any order: "war star" finds "Star Wars". An
    // empty search has no words and passes everything the filter let through.
    for (const QString &word : words) {
        if (!entry.key.contains(word, Qt::CaseSensitive))
            return false;
    }
    return true;
}
