#include "gamelibrary.h"

#include "data/database.h"
#include "games/gameinfo.h"

GameLibrary::GameLibrary(QObject *parent)
    : QObject(parent)
{
}

GameLibrary::~GameLibrary()
{
    clear();
}

void GameLibrary::clear()
{
    const QList<GameInfo *> old = m_games;
    m_games.clear();
    m_byId.clear();
    qDeleteAll(old);
}

void GameLibrary::index(GameInfo *game)
{
    if (!m_byId.contains(game->id))
        m_byId.insert(game->id, game);
}

void GameLibrary::load()
{
    clear();
    const QList<GameInfo *> loaded = Database::instance()->loadGames();
    for (GameInfo *game : loaded) {
        m_games.append(game);
        index(game);
        emit gameAdded(game);
    }
}

QList<GameInfo *> GameLibrary::games() const
{
    return m_games;
}

GameInfo *GameLibrary::game(const QString &id) const
{
    return m_byId.value(id, nullptr);
}

void GameLibrary::addGame(GameInfo *game)
{
    if (!game)
        return;
    m_games.append(game);
    index(game);
    Database::instance()->saveGame(game);
    emit gameAdded(game);
}

void GameLibrary::addGames(const QList<GameInfo *> &games)
{
    QList<GameInfo *> added;
    added.reserve(games.size());
    for (GameInfo *game : games) {
        if (!game)
            continue;
        m_games.append(game);
        index(game);
        added.append(game);
    }
    if (added.isEmpty())
        return;
    Database::instance()->saveGames(added);
    emit gamesAdded(added);
}

void GameLibrary::updateGame(GameInfo *game)
{
    if (!game)
        return;
    Database::instance()->saveGame(game);
    emit gameUpdated(game);
}

void GameLibrary::updateGames(const QList<GameInfo *> &games)
{
    QList<GameInfo *> valid;
    valid.reserve(games.size());
    for (GameInfo *game : games) {
        if (game)
            valid.append(game);
    }
    if (valid.isEmpty())
        return;
    Database::instance()->saveGames(valid);
    for (GameInfo *game : std::as_const(valid))
        emit gameUpdated(game);
}

void GameLibrary::removeGame(const QString &id)
{
    for (int i = 0; i < m_games.size(); ++i) {
        GameInfo *game = m_games.at(i);
        if (game->id != id)
            continue;
        m_games.removeAt(i);
        Database::instance()->removeGame(id);
        m_byId.remove(id);
        // A later game with the same id becomes the one found by game().
        for (GameInfo *other : std::as_const(m_games)) {
            if (other->id == id) {
                m_byId.insert(id, other);
                break;
            }
        }
        emit gameRemoved(id);
        delete game;
        return;
    }
}
