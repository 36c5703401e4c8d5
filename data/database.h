#pragma once

#include "download/taskstore.h"
#include "games/gamestore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

class DownloadTask;
class GameInfo;
class QSqlError;
class QTimer;

// The SQLite file "orvane.db" in the per-user data folder, holding the
// download tasks (table downloads, the queue's TaskStore) and the user's
// games (table games, the library's GameStore). Each table has one writer:
// the queue for tasks, the library for games. Process-wide, GUI thread only,
// through the application's default connection. Writes return false (with
// the reason in *error) and reads return empty lists while the database is
// not ready; callers may ignore both.
//
// Trouble with the file is handled here and told once through
// storageProblem(), for the window to show:
// - a damaged file (PRAGMA quick_check at open, or a write failing with a
//   corruption code) is kept under a name of its own, a fresh file takes its
//   place and every row that SQLite can still read is carried over;
// - a file that cannot be written stays as it is: its rows are read, writes
//   fail, and nothing ever replaces it;
// - a file locked by another program is waited for briefly; open() then
//   returns false at once and tries again in the background, emitting
//   opened() when it succeeds;
// - every column the program reads and writes is added when it is missing;
// - without Qt's SQLite driver (a plugin, so a missing one shows only at
//   run time) nothing opens, and the notice names the package that has it.
class Database : public QObject, public TaskStore, public GameStore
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
    // False while the file is ready but cannot be written (read-only).
    bool isWritable() const;
    // The file in use (or last used).
    QString filePath() const;
    // The folder open() uses.
    static QString defaultFolder();

    // Tasks in the order their rows were last written; the caller owns them.
    // Rows whose task_data is not a JSON object are skipped and kept.
    QList<DownloadTask *> loadDownloads() override;
    bool saveDownload(DownloadTask *task, QString *error = nullptr);
    // Every task as saveDownload would write it, same rows in the same order,
    // inside one transaction: one disk sync for the whole list instead of one
    // per task. A task whose row fails is skipped; the rest are still committed.
    bool saveDownloads(const QList<DownloadTask *> &tasks, QString *error = nullptr) override;
    // The same rows as saveDownloads, but a row that exists keeps its place
    // (an update, not a delete and re-insert), so writing only the changed
    // tasks leaves the stored order alone. New ids are appended.
    bool saveDownloadsInPlace(const QList<DownloadTask *> &tasks, QString *error = nullptr) override;
    bool removeDownload(const QString &id, QString *error = nullptr) override;

    // Games in row order; the caller owns them.
    QList<GameInfo *> loadGames() override;
    bool saveGame(GameInfo *game, QString *error = nullptr) override;
    // Every game as saveGame would write it, inside one transaction.
    bool saveGames(const QList<GameInfo *> &games, QString *error = nullptr) override;
    bool removeGame(const QString &id, QString *error = nullptr) override;

signals:
    // A sentence for the user; each kind of trouble is told once per run.
    void storageProblem(const QString &message);
    // The database became ready after open() had found it locked.
    void opened();

private:
    Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Outcome { Ready, Failed, Busy };
    enum class Problem { Damaged, ReadOnly, Locked, CannotOpen, NoDriver };

    bool createTables(QSqlError *error = nullptr);
    Outcome openCurrentFile(int busyTimeoutMs);
    Outcome prepareOpenFile();
    bool addMissingColumns();
    bool probeWritable(bool *busy);
    bool recoverFromDamage();
    bool moveCorruptFileAside(QString *aside);
    void retryOpen();
    void tell(Problem kind, const QString &message);
    // Runs a write; when it fails because the file is damaged, the file is
    // replaced as at open and the write is tried once more.
    template <typename Bind>
    bool write(const char *sql, Bind bind, QString *error);
    // The same for one statement run once per item inside one transaction:
    // binds item i with bindRow(query, i) for i in [0, count).
    template <typename BindRow>
    bool writeBatch(const char *sql, int count, BindRow bindRow, QString *error);
    // False, with the reason in *error, while no write can succeed.
    bool canWrite(QString *error) const;
    void writeFailed(const QSqlError &cause, QString *error) const;

    QSqlDatabase db;
    bool ready = false;
    bool m_writable = true;
    QString m_filePath;
    QTimer *m_retry = nullptr;
    int m_retriesLeft = 0;
    QSet<int> m_told;
};
