#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class DownloadTask;
class GameInfo;

// The SQLite file "orvane.db" in the per-user data folder, holding the
// download tasks (table downloads) and the user's games (table games).
// Process-wide, GUI thread only, through the application's default
// connection. Writes return false and reads return empty lists while the
// database is not ready; callers may ignore both.
class Database : public QObject
{
    Q_OBJECT

public:
    static Database *instance();
    ~Database() override;

    // Opens (creating when needed) <AppDataLocation>/orvane.db, falling back
    // to ~/AppData/Local/Orvane when Qt knows no such folder. True once the
    // tables exist; a second call while open returns true at once.
    bool open();
    // The same with an explicit database file, for tools and tests.
    bool open(const QString &filePath);
    // Closes the file; every operation reports "not ready" until the next open.
    void close();
    bool isReady() const;
    // The file in use (or last used).
    QString filePath() const;
    // The folder open() uses.
    static QString defaultFolder();

    // Tasks in the order their rows were last written; the caller owns them.
    // Rows whose task_data is not a JSON object are skipped and kept.
    QList<DownloadTask *> loadDownloads();
    bool saveDownload(DownloadTask *task);
    // Every task as saveDownload would write it, same rows in the same order,
    // inside one transaction: one disk sync for the whole list instead of one
    // per task. A task whose row fails is skipped; the rest are still committed.
    bool saveDownloads(const QList<DownloadTask *> &tasks);
    // The same rows as saveDownloads, but a row that exists keeps its place
    // (an update, not a delete and re-insert), so writing only the changed
    // tasks leaves the stored order alone. New ids are appended.
    bool saveDownloadsInPlace(const QList<DownloadTask *> &tasks);
    bool removeDownload(const QString &id);

    // Games in row order; the caller owns them.
    QList<GameInfo *> loadGames();
    bool saveGame(GameInfo *game);
    // Every game as saveGame would write it, inside one transaction.
    bool saveGames(const QList<GameInfo *> &games);
    // The games row of a finished download: columns 1 to 11 only, so a row
    // that existed for this id loses its migrated columns (they become NULL).
    bool saveGameFromTask(DownloadTask *task);
    bool removeGame(const QString &id);

private:
    Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool createTables();
    bool openCurrentFile();
    bool moveCorruptFileAside();

    QSqlDatabase db;
    bool ready = false;
    QString m_filePath;
};
