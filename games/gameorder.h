#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class GameInfo;

// The one order in which games are listed everywhere: the catalogue's games
// in the catalogue's own order, then every other game by name (ignoring
// case), and by id where names are equal, so that the same library always
// comes out the same way whatever order its rows were read in.
//
// Plain functions on games that the caller owns; any thread.
class GameOrder
{
public:
    // Catalogue position of each id (the first place an id appears).
    static QHash<QString, int> ranks(const QStringList &catalogueIds);
    static bool before(const GameInfo *a, const GameInfo *b, const QHash<QString, int> &rank);
    static void sort(QList<GameInfo *> &games, const QHash<QString, int> &rank);
    static bool isSorted(const QList<GameInfo *> &games, const QHash<QString, int> &rank);

    // The title bar's short row from games already in the order above: the
    // games played, most recently played first; then the installed ones;
    // then the rest; at most `limit` of them.
    static QList<GameInfo *> shortRow(const QList<GameInfo *> &ordered, int limit);
};
