#pragma once

#include <QList>
#include <QString>

class GameInfo;

// What the library page lists: the games that match a search text and a
// filter, in one of the page's sort orders. Ties in every order keep the
// order the games are given in (the library's, GameOrder), so equal games
// never swap places between two looks.
//
// Plain values and functions; any thread. The games are not owned.
class LibraryQuery
{
public:
    enum class Filter { All, Installed, NotInstalled, Downloading };
    enum class Sort { Name, RecentlyPlayed, RecentlyAdded, Size };

    // A game and what the page knows of it, worked out once per change of
    // the game rather than on every key typed.
    struct Entry
    {
        GameInfo *game = nullptr;
        bool installed = false;
        bool downloading = false;
        // The name case-folded once, so a search compares plain characters.
        QString key;
    };

    static Entry entry(GameInfo *game, bool installed, bool downloading);

    // Positions in `entries` in the order `sort` gives.
    static QList<int> sorted(const QList<Entry> &entries, Sort sort);
    // The name contains every word (ignoring case and the order of the
    // words) and the entry passes `filter`. `words` comes from words().
    static bool matches(const Entry &entry, Filter filter, const QStringList &words);
    // The search text's words, case-folded.
    static QStringList words(const QString &search);
};
