#pragma once

#include <QList>
#include <QString>

class GameInfo;

// Where the library keeps the user's games between runs of the program. The
// library is the one writer of game rows and talks to nothing else for
// them; the database implements this.
//
// Called on the library's thread only. A write that fails returns false with
// the reason in *error and leaves what was stored before; the library's list
// stays as it is, and trouble the user must hear of is the store's own to
// tell.
class GameStore
{
public:
    virtual ~GameStore() = default;

    // Every stored game in row order; the caller owns them.
    virtual QList<GameInfo *> loadGames() = 0;
    // Insert or replace by id, every stored field.
    virtual bool saveGame(GameInfo *game, QString *error = nullptr) = 0;
    // Every game as saveGame would write it, in one transaction.
    virtual bool saveGames(const QList<GameInfo *> &games, QString *error = nullptr) = 0;
    virtual bool removeGame(const QString &id, QString *error = nullptr) = 0;

protected:
    GameStore() = default;
    GameStore(const GameStore &) = default;
    GameStore &operator=(const GameStore &) = default;
};
