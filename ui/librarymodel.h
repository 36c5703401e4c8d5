#pragma once

#include "games/libraryquery.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QStringList>

class DownloadQueue;
class DownloadTask;
class GameInfo;
class GameLibrary;

// The library page's rows: every game of the library that matches the
// search text and the filter, in the chosen sort order. Nothing is made per
// game but one small entry; covers are read only for the rows a view asks
// to paint, decoded off the window's thread (ImageDecoder) at the size asked
// for, and kept ready to paint in a cache of bounded size.
//
// Window's thread only. The library and the queue are not owned and must
// outlive the model. A burst of library or queue changes (a catalogue's
// worth of updates) is folded into one rebuild on the next turn of the event
// loop; a removal is taken at once, since the game goes right after it.
class LibraryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        GameRole = Qt::UserRole + 1,
        InstalledRole,
        DownloadingRole,
        // The cover as a pixmap at the cover size, or null until it is there.
        CoverRole,
    };

    LibraryModel(GameLibrary *library, DownloadQueue *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setSearch(const QString &text);
    void setFilter(LibraryQuery::Filter filter);
    void setSort(LibraryQuery::Sort sort);
    LibraryQuery::Filter filter() const { return m_filter; }
    LibraryQuery::Sort sort() const { return m_sort; }
    // Size in device pixels that covers are decoded at; ratio is the device
    // pixel ratio the pixmaps are marked with.
    void setCoverSize(const QSize &devicePixels, qreal ratio);

    GameInfo *gameAt(int row) const;
    int rowOf(const QString &gameId) const;
    // Games in the library, whatever the search and the filter.
    int totalCount() const;
    // Applies pending changes now (tests and the first paint).
    void flush();

signals:
    // The rows shown changed as a whole (search, filter, sort, library).
    void rowsRebuilt();

private:
    void scheduleRebuild();
    void rebuild();
    void refilter();
    void refreshDownloading();
    LibraryQuery::Entry entryFor(GameInfo *game) const;
    void onTaskChanged(DownloadTask *task);
    void onGameRemoved(const QString &id);
    void requestCover(GameInfo *game) const;
    void decodeCover(const QString &gameId, const QString &path) const;
    void coverDecoded(const QString &gameId, const QString &path, const QSize &size);
    void onImageReady(const QString &url, const QString &localPath);

    GameLibrary *m_library;
    DownloadQueue *m_queue;
    QList<LibraryQuery::Entry> m_entries;
    // Positions in m_entries in sort order, then the ones shown.
    QList<int> m_sorted;
    QList<int> m_rows;
    mutable QHash<QString, int> m_rowById;
    QString m_search;
    LibraryQuery::Filter m_filter = LibraryQuery::Filter::All;
    LibraryQuery::Sort m_sort = LibraryQuery::Sort::Name;
    bool m_rebuildQueued = false;
    // Whether each task counted as an active download when last seen.
    QHash<QString, bool> m_taskActive;

    QSize m_coverSize = QSize(152, 202);
    qreal m_coverRatio = 1.0;
    mutable QCache<QString, QPixmap> m_covers;
    // Game ids whose cover is being decoded or fetched.
    mutable QSet<QString> m_coverPending;
    // Cover files that did not decode and addresses that could not be
    // fetched; they are not tried again.
    mutable QSet<QString> m_coverRefused;
    // Remote cover address -> games waiting for it.
    mutable QHash<QString, QStringList> m_coverWaiters;
};
