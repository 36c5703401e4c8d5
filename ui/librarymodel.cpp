#include "ui/librarymodel.h"

#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "games/gamestate.h"
#include "ui/imagecache.h"
#include "ui/imagedecoder.h"

#include <QFileInfo>
#include <QImage>

namespace {

// Covers kept ready to paint: a few screens' worth at a large scale.
constexpr qint64 kCoverCacheBytes = qint64(96) << 20;

bool isRemote(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

bool isActive(const DownloadTask *task)
{
    switch (task->status) {
    case DownloadTask::Queued:
    case DownloadTask::Connecting:
    case DownloadTask::Downloading:
    case DownloadTask::Paused:
        return true;
    default:
        return false;
    }
}

// The decoded picture scaled to cover `size` (the decoder never scales up)
// and cut to it from the middle.
QImage coverOf(const QImage &decoded, const QSize &size)
{
    const QImage scaled = decoded.size() == size
        ? decoded
        : decoded.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect middle((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                       size.height());
    return scaled.copy(middle);
}

} // namespace

LibraryModel::LibraryModel(GameLibrary *library, DownloadQueue *queue, QObject *parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_queue(queue)
{
    m_covers.setMaxCost(kCoverCacheBytes);

    connect(library, &GameLibrary::gameAdded, this, &LibraryModel::scheduleRebuild);
    connect(library, &GameLibrary::gamesAdded, this, &LibraryModel::scheduleRebuild);
    connect(library, &GameLibrary::orderChanged, this, &LibraryModel::scheduleRebuild);
    connect(library, &GameLibrary::gameUpdated, this, [this](GameInfo *game) {
        // A new cover address or a changed file shows at the rebuild.
        m_covers.remove(game->id);
        scheduleRebuild();
    });
    connect(library, &GameLibrary::gameRemoved, this, &LibraryModel::onGameRemoved);
    if (queue) {
        connect(queue, &DownloadQueue::taskAdded, this, &LibraryModel::onTaskChanged);
        connect(queue, &DownloadQueue::taskUpdated, this, &LibraryModel::onTaskChanged);
        connect(queue, &DownloadQueue::taskCompleted, this, &LibraryModel::onTaskChanged);
        connect(queue, &DownloadQueue::taskFailed, this, &LibraryModel::onTaskChanged);
        connect(queue, &DownloadQueue::taskRemoved, this, [this](const QString &taskId) {
            if (m_taskActive.take(taskId))
                scheduleRebuild();
        });
    }
    connect(ImageCache::instance(), &ImageCache::imageReady, this, &LibraryModel::onImageReady);
    connect(ImageCache::instance(), &ImageCache::imageFailed, this, [this](const QString &url) {
        // The tile stays, and the address is not asked again on every paint;
        // the next start tries again.
        m_coverRefused.insert(url);
        for (const QString &gameId : m_coverWaiters.take(url))
            m_coverPending.remove(gameId);
    });
    rebuild();
}

int LibraryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LibraryQuery::Entry &entry = m_entries.at(m_rows.at(index.row()));
    GameInfo *game = entry.game;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return game->name;
    case GameRole:
        return QVariant::fromValue(game);
    case InstalledRole:
        return entry.installed;
    case DownloadingRole:
        return entry.downloading;
    case CoverRole:
        if (const QPixmap *cover = m_covers.object(game->id))
            return *cover;
        requestCover(game);
        return QPixmap();
    default:
        return {};
    }
}

void LibraryModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    refilter();
}

void LibraryModel::setFilter(LibraryQuery::Filter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    refilter();
}

void LibraryModel::setSort(LibraryQuery::Sort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    m_sorted = LibraryQuery::sorted(m_entries, m_sort);
    refilter();
}

void LibraryModel::setCoverSize(const QSize &devicePixels, qreal ratio)
{
    if (devicePixels == m_coverSize && qFuzzyCompare(ratio, m_coverRatio))
        return;
    m_coverSize = devicePixels;
    m_coverRatio = ratio;
    m_covers.clear();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CoverRole});
}

GameInfo *LibraryModel::gameAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_entries.at(m_rows.at(row)).game : nullptr;
}

int LibraryModel::rowOf(const QString &gameId) const
{
    if (m_rowById.isEmpty() && !m_rows.isEmpty()) {
        m_rowById.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row)
            m_rowById.insert(m_entries.at(m_rows.at(row)).game->id, row);
    }
    return m_rowById.value(gameId, -1);
}

int LibraryModel::totalCount() const
{
    return int(m_entries.size());
}

void LibraryModel::flush()
{
    if (m_rebuildQueued)
        rebuild();
}

void LibraryModel::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_rebuildQueued)
            rebuild();
    }, Qt::QueuedConnection);
}

LibraryQuery::Entry LibraryModel::entryFor(GameInfo *game) const
{
    // Only games with a file are looked at on disk: a catalogue of
    // thousands costs a check per downloaded game, not per game.
    return LibraryQuery::entry(game, !game->filePath.isEmpty() && GameState::isInstalled(*game), false);
}

void LibraryModel::rebuild()
{
    m_rebuildQueued = false;
    const QList<GameInfo *> games = m_library->games();
    m_entries.clear();
    m_entries.reserve(games.size());
    for (GameInfo *game : games)
        m_entries.append(entryFor(game));
    refreshDownloading();
    m_sorted = LibraryQuery::sorted(m_entries, m_sort);
    refilter();
}

void LibraryModel::refreshDownloading()
{
    m_taskActive.clear();
    QSet<QString> activeIds;
    QSet<QString> activeUrls;
    if (m_queue) {
        for (const DownloadTask *task : m_queue->tasks()) {
            const bool active = isActive(task);
            m_taskActive.insert(task->id, active);
            if (!active)
                continue;
            activeIds.insert(task->id);
            if (!task->url.isEmpty())
                activeUrls.insert(task->url);
        }
    }
    for (LibraryQuery::Entry &entry : m_entries) {
        const GameInfo *game = entry.game;
        entry.downloading = activeIds.contains(game->id)
            || (!game->downloadUrl.isEmpty() && activeUrls.contains(game->downloadUrl));
    }
}

void LibraryModel::refilter()
{
    const QStringList words = LibraryQuery::words(m_search);
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(m_sorted.size());
    // Looked up by id far more rarely than filtered: built when asked.
    m_rowById.clear();
    for (int at : std::as_const(m_sorted)) {
        if (LibraryQuery::matches(m_entries.at(at), m_filter, words))
            m_rows.append(at);
    }
    endResetModel();
    emit rowsRebuilt();
}

void LibraryModel::onTaskChanged(DownloadTask *task)
{
    // Progress ticks come many times a second; only a task that starts or
    // stops being a running download changes what the filter shows.
    const bool active = isActive(task);
    const auto known = m_taskActive.constFind(task->id);
    if (known != m_taskActive.cend() && *known == active)
        return;
    m_taskActive.insert(task->id, active);
    scheduleRebuild();
}

void LibraryModel::onGameRemoved(const QString &id)
{
    // The game has already left the library's list and is deleted right
    // after this signal: no entry may keep the pointer until a later turn.
    m_covers.remove(id);
    rebuild();
}

void LibraryModel::requestCover(GameInfo *game) const
{
    if (game->coverUrl.isEmpty() || m_coverPending.contains(game->id) || m_coverRefused.contains(game->coverUrl))
        return;
    QString source = game->coverUrl;
    if (isRemote(source)) {
        const QString cached = ImageCache::instance()->cachedPath(source);
        if (cached.isEmpty()) {
            m_coverPending.insert(game->id);
            m_coverWaiters[source].append(game->id);
            ImageCache::instance()->requestImage(source);
            return;
        }
        source = cached;
    }
    if (m_coverRefused.contains(source))
        return;
    m_coverPending.insert(game->id);
    decodeCover(game->id, source);
}

void LibraryModel::decodeCover(const QString &gameId, const QString &path) const
{
    // Decoded off the window's thread by the decoder every picture of the
    // window goes through, with its size caps and its cache.
    auto *self = const_cast<LibraryModel *>(this);
    const QSize size = m_coverSize;
    ImageDecoder::instance()->request(path, size, Qt::KeepAspectRatioByExpanding, self,
                                      [self, gameId, path, size] { self->coverDecoded(gameId, path, size); });
}

void LibraryModel::coverDecoded(const QString &gameId, const QString &path, const QSize &size)
{
    m_coverPending.remove(gameId);
    // A result for a size no longer shown is dropped.
    if (size != m_coverSize)
        return;
    const QImage decoded = ImageDecoder::instance()->cached(path, size, Qt::KeepAspectRatioByExpanding);
    if (decoded.isNull()) {
        // Refused for good; otherwise pushed out of the decoder's cache
        // before it got here, and the next paint asks again.
        if (ImageDecoder::instance()->isDone(path, size, Qt::KeepAspectRatioByExpanding))
            m_coverRefused.insert(path);
        return;
    }
    auto *pixmap = new QPixmap(QPixmap::fromImage(coverOf(decoded, size)));
    pixmap->setDevicePixelRatio(m_coverRatio);
    m_covers.insert(gameId, pixmap, qMax<qint64>(1, qint64(size.width()) * size.height() * 4));
    const int row = rowOf(gameId);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {CoverRole});
}

void LibraryModel::onImageReady(const QString &url, const QString &localPath)
{
    const QStringList waiting = m_coverWaiters.take(url);
    for (const QString &gameId : waiting) {
        if (m_coverRefused.contains(localPath)) {
            m_coverPending.remove(gameId);
            continue;
        }
        decodeCover(gameId, localPath);
    }
}
