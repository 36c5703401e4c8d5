#pragma once

#include <QList>
#include <QObject>
#include <QString>

class GameInfo;

// The user's games, kept in the database's games table. The main window
// decides what is added, changed and removed; the library stores it and
// tells the interface through its signals.
class GameLibrary : public QObject
{
    Q_OBJECT

public:
    explicit GameLibrary(QObject *parent = nullptr);
    ~GameLibrary() override;

    // Replaces the list with the database's games (emitting gameAdded for each).
    void load();
    // For a database that became ready only after games were put in the
    // library: appends the stored games it lacks (gameAdded for each), gives
    // a game that holds nothing of this run but catalogue fields its stored
    // file and dates (gameUpdated), and then stores every game, so that the
    // ones added meanwhile reach the file. A game with a file or completion
    // of this run is kept exactly as it is.
    void mergeStored();
    QList<GameInfo *> games() const;
    // First game with exactly this id, or null.
    GameInfo *game(const QString &id) const;
    // Appends without a duplicate check and stores it; the library owns it.
    void addGame(GameInfo *game);
    void updateGame(GameInfo *game);
    // Removes and destroys the first game with this id. gameRemoved is
    // emitted while the object still exists; it is deleted right after.
    void removeGame(const QString &id);

signals:
    void gameAdded(GameInfo *game);
    void gameRemoved(QString id);
    void gameUpdated(GameInfo *game);

private:
    void clear();

    QList<GameInfo *> m_games;
};
