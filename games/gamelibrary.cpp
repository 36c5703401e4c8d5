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
    qDeleteAll(old);
}

void GameLibrary::load()
{
    clear();
    const QList<GameInfo *> loaded = Database::instance()->loadGames();
    for (GameInfo *game : loaded) {
        m_games.append(game);
        emit gameAdded(game);
    }
}

void GameLibrary::mergeStored()
{
    const QList<GameInfo *> stored = Database::instance()->loadGames();
    QList<GameInfo *> added;
    QList<GameInfo *> filled;
    for (GameInfo *row : stored) {
        GameInfo *present = game(row->id);
        if (!present) {
            m_games.append(row);
            added.append(row);
            continue;
        }
        // What a start with the file free would have shown: the stored row
        // under the catalogue's fields.
        if (present->filePath.isEmpty() && !present->completedAt.isValid()) {
            present->filePath = row->filePath;
            present->completedAt = row->completedAt;
            if (row->addedAt.isValid())
                present->addedAt = row->addedAt;
            filled.append(present);
        }
        delete row;
    }
    for (GameInfo *game : qAsConst(m_games))
        Database::instance()->saveGame(game);
    for (GameInfo *game : qAsConst(filled))
        emit gameUpdated(game);
    for (GameInfo *game : qAsConst(added))
        emit gameAdded(game);
}

QList<GameInfo *> GameLibrary::games() const
{
    return m_games;
}

GameInfo *GameLibrary::game(const QString &id) const
{
    for (GameInfo *game : m_games) {
        if (game->id == id)
            return game;
    }
    return nullptr;
}

void GameLibrary::addGame(GameInfo *game)
{
    if (!game)
        return;
    m_games.append(game);
    Database::instance()->saveGame(game);
    emit gameAdded(game);
}

void GameLibrary::updateGame(GameInfo *game)
{
    if (!game)
        return;
    Database::instance()->saveGame(game);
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
        emit gameRemoved(id);
        delete game;
        return;
    }
}
