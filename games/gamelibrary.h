#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class GameInfo;
class GameStore;

// The user's games, kept in a GameStore (the database's games table). The
// library is the one writer of game rows: the catalogue merge, a finished
// download, an installation's result and a launch all reach the store
// through it. The game workflow decides what is added, changed and removed;
// the library stores it and tells the interface through its signals.
//
// The list is always in GameOrder: catalogue games in the catalogue's order
// (setCatalogueOrder), then the others by name, so every view of it and every
// start lists the same library the same way.
//
// GUI thread only. The library owns its games; the store is not owned and
// must outlive the library. A batch (addGames,
// updateGames) is written in transactions of many rows, so a catalogue of
// thousands of games costs a few disk syncs, not one per game; a large
// addGames writes its first part at once and the rest over the next turns
// of the event loop (the list and gamesAdded have every game at once, and
// whatever is still unwritten is written by load(), removal of the game,
// an update of it, or the library's destruction).
class GameLibrary : public QObject
{
    Q_OBJECT

public:
    explicit GameLibrary(GameStore &store, QObject *parent = nullptr);
    ~GameLibrary() override;

    // Replaces the list with the store's games (emitting gameAdded for each).
    void load();
    // For a store that became ready only after games were put in the
    // library: appends the stored games it lacks (gameAdded for each), gives
    // a game that holds nothing of this run but catalogue fields its stored
    // file and dates (gameUpdated), and then stores every game, so that the
    // ones added meanwhile reach the file. A game with a file or completion
    // of this run is kept exactly as it is.
    void mergeStored();
    // In GameOrder.
    QList<GameInfo *> games() const;
    // The catalogue's ids in its order; the list is sorted again, and
    // orderChanged sent when that moved a game.
    void setCatalogueOrder(const QStringList &ids);
    // First game with exactly this id, or null.
    GameInfo *game(const QString &id) const;
    // Inserts in order without a duplicate check and stores it; the library
    // owns it.
    void addGame(GameInfo *game);
    // The same for many games at once, then one gamesAdded for the whole
    // list (no gameAdded per game).
    void addGames(const QList<GameInfo *> &games);
    void updateGame(GameInfo *game);
    // Stores every game in one transaction, then emits gameUpdated for each.
    void updateGames(const QList<GameInfo *> &games);
    // Removes and destroys the first game with this id. gameRemoved is
    // emitted while the object still exists; it is deleted right after.
    void removeGame(const QString &id);

signals:
    void gameAdded(GameInfo *game);
    void gamesAdded(const QList<GameInfo *> &games);
    void gameRemoved(QString id);
    void gameUpdated(GameInfo *game);
    // games() now lists the same games in another order.
    void orderChanged();

private:
    void clear();
    void index(GameInfo *game);
    // Writes this many of the games not yet stored (all when negative).
    void writeUnsaved(int rows);
    void writeNextPart();
    // Sorts the list again when it is out of order; true when it was.
    bool restoreOrder();

    GameStore &m_store;
    QList<GameInfo *> m_games;
    QHash<QString, int> m_rank;
    // First game of each id, so lookups stay cheap at catalogue size.
    QHash<QString, GameInfo *> m_byId;
    // Added games whose rows are still to be written, in order.
    QList<GameInfo *> m_unsaved;
    bool m_writeQueued = false;
};
