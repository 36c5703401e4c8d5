#include "games/gamelibrary.h"

#include "games/gameinfo.h"
#include "games/gameorder.h"
#include "games/gamestore.h"

#include <QSet>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {
// Rows per transaction when a batch is written over several turns of the
// event loop: a few milliseconds of work each.
constexpr int kRowsPerWrite = 500;
}

GameLibrary::GameLibrary(GameStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

GameLibrary::~GameLibrary()
{
    clear();
}

void GameLibrary::writeUnsaved(int rows)
{
    const int count = rows < 0 ? int(m_unsaved.size()) : qMin(rows, int(m_unsaved.size()));
    if (count == 0)
        return;
    const QList<GameInfo *> chunk = m_unsaved.mid(0, count);
    m_unsaved.remove(0, count);
    m_store.saveGames(chunk);
}

void GameLibrary::clear()
{
    // Games not yet in the store are written before they go.
    writeUnsaved(-1);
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
    // The query returns rows in no set order.
    QList<GameInfo *> loaded = m_store.loadGames();
    GameOrder::sort(loaded, m_rank);
    for (GameInfo *game : loaded) {
        m_games.append(game);
        index(game);
        emit gameAdded(game);
    }
}

void GameLibrary::mergeStored()
{
    const QList<GameInfo *> stored = m_store.loadGames();
    QList<GameInfo *> added;
    QList<GameInfo *> filled;
    for (GameInfo *row : stored) {
        GameInfo *present = game(row->id);
        if (!present) {
            m_games.append(row);
            index(row);
            added.append(row);
            continue;
        }
        // What a start with the file free would have shown: the stored row
        // under the catalogue's fields.
        if (present->filePath.isEmpty() && !present->completedAt.isValid()) {
            present->filePath = row->filePath;
            present->completedAt = row->completedAt;
            if (!present->lastPlayedAt.isValid())
                present->lastPlayedAt = row->lastPlayedAt;
            if (row->addedAt.isValid())
                present->addedAt = row->addedAt;
            filled.append(present);
        }
        delete row;
    }
    GameOrder::sort(m_games, m_rank);
    // Everything added while the file was locked reaches it now, in one
    // transaction.
    m_store.saveGames(m_games);
    for (GameInfo *game : qAsConst(filled))
        emit gameUpdated(game);
    for (GameInfo *game : qAsConst(added))
        emit gameAdded(game);
}

QList<GameInfo *> GameLibrary::games() const
{
    return m_games;
}

void GameLibrary::setCatalogueOrder(const QStringList &ids)
{
    m_rank = GameOrder::ranks(ids);
    if (restoreOrder())
        emit orderChanged();
}

bool GameLibrary::restoreOrder()
{
    if (GameOrder::isSorted(m_games, m_rank))
        return false;
    GameOrder::sort(m_games, m_rank);
    return true;
}

GameInfo *GameLibrary::game(const QString &id) const
{
    return m_byId.value(id, nullptr);
}

void GameLibrary::addGame(GameInfo *game)
{
    if (!game)
        return;
    const auto at = std::upper_bound(m_games.begin(), m_games.end(), game,
                                     [this](const GameInfo *a, const GameInfo *b) {
                                         return GameOrder::before(a, b, m_rank);
                                     });
    m_games.insert(at, game);
    index(game);
    m_store.saveGame(game);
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
    GameOrder::sort(m_games, m_rank);
    // A catalogue of tens of thousands is written a part per turn of the
    // event loop rather than in one long transaction; the list and the
    // signal have every game at once.
    m_unsaved.append(added);
    writeUnsaved(kRowsPerWrite);
    if (!m_unsaved.isEmpty() && !m_writeQueued) {
        m_writeQueued = true;
        QTimer::singleShot(0, this, &GameLibrary::writeNextPart);
    }
    emit gamesAdded(added);
}

void GameLibrary::writeNextPart()
{
    m_writeQueued = false;
    writeUnsaved(kRowsPerWrite);
    if (!m_unsaved.isEmpty()) {
        m_writeQueued = true;
        QTimer::singleShot(0, this, &GameLibrary::writeNextPart);
    }
}

void GameLibrary::updateGame(GameInfo *game)
{
    if (!game)
        return;
    m_unsaved.removeOne(game);
    m_store.saveGame(game);
    const bool moved = restoreOrder();
    emit gameUpdated(game);
    if (moved)
        emit orderChanged();
}

void GameLibrary::updateGames(const QList<GameInfo *> &games)
{
    QList<GameInfo *> valid;
    valid.reserve(games.size());
    for (GameInfo *game : games) {
        if (game)
            valid.append(game);
    }
    // Written now with the rest, so a later part does not write them again.
    if (!m_unsaved.isEmpty()) {
        const QSet<GameInfo *> updating(valid.cbegin(), valid.cend());
        m_unsaved.removeIf([&updating](GameInfo *game) { return updating.contains(game); });
    }
    if (valid.isEmpty())
        return;
    m_store.saveGames(valid);
    const bool moved = restoreOrder();
    for (GameInfo *game : std::as_const(valid))
        emit gameUpdated(game);
    if (moved)
        emit orderChanged();
}

void GameLibrary::removeGame(const QString &id)
{
    for (int i = 0; i < m_games.size(); ++i) {
        GameInfo *game = m_games.at(i);
        if (game->id != id)
            continue;
        m_games.removeAt(i);
        m_unsaved.removeOne(game);
        m_store.removeGame(id);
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
