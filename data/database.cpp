#include "database.h"

#include "download/downloadtask.h"
#include "games/gameinfo.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <type_traits>

namespace {

const char kCreateDownloads[] =
    "CREATE TABLE IF NOT EXISTS downloads ("
    "id TEXT PRIMARY KEY, "
    "url TEXT NOT NULL, "
    "file_name TEXT NOT NULL, "
    "save_path TEXT NOT NULL, "
    "file_path TEXT NOT NULL, "
    "file_size INTEGER NOT NULL, "
    "connection_count INTEGER DEFAULT 16, "
    "supports_range INTEGER DEFAULT 0, "
    "status INTEGER DEFAULT 0, "
    "error_message TEXT, "
    "game_name TEXT, "
    "cover_path TEXT, "
    "file_hash TEXT, "
    "created_at TEXT, "
    "completed_at TEXT, "
    "task_data TEXT)";

const char kCreateGames[] =
    "CREATE TABLE IF NOT EXISTS games ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "file_path TEXT NOT NULL, "
    "download_url TEXT, "
    "file_size INTEGER DEFAULT 0, "
    "file_hash TEXT, "
    "cover_path TEXT, "
    "launch_exe TEXT, "
    "version TEXT, "
    "added_at TEXT, "
    "completed_at TEXT)";

const char *const kMigrations[] = {
    "ALTER TABLE games ADD COLUMN banner_path TEXT",
    "ALTER TABLE games ADD COLUMN accent_color TEXT",
    "ALTER TABLE games ADD COLUMN description TEXT",
    "ALTER TABLE games ADD COLUMN install_type TEXT",
    "ALTER TABLE games ADD COLUMN install_dir TEXT",
    "ALTER TABLE games ADD COLUMN installer_args TEXT",
    "ALTER TABLE games ADD COLUMN launch_args TEXT",
};

const char kInsertDownload[] =
    "INSERT OR REPLACE INTO downloads (id, url, file_name, save_path, file_path, file_size, "
    "connection_count, supports_range, status, error_message, game_name, cover_path, file_hash, "
    "created_at, completed_at, task_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kUpsertDownload[] =
    "INSERT INTO downloads (id, url, file_name, save_path, file_path, file_size, "
    "connection_count, supports_range, status, error_message, game_name, cover_path, file_hash, "
    "created_at, completed_at, task_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET url = excluded.url, file_name = excluded.file_name, "
    "save_path = excluded.save_path, file_path = excluded.file_path, "
    "file_size = excluded.file_size, connection_count = excluded.connection_count, "
    "supports_range = excluded.supports_range, status = excluded.status, "
    "error_message = excluded.error_message, game_name = excluded.game_name, "
    "cover_path = excluded.cover_path, file_hash = excluded.file_hash, "
    "created_at = excluded.created_at, completed_at = excluded.completed_at, "
    "task_data = excluded.task_data";

const char kInsertGame[] =
    "INSERT OR REPLACE INTO games (id, name, file_path, download_url, file_size, file_hash, "
    "cover_path, launch_exe, version, added_at, completed_at, banner_path, accent_color, "
    "description, install_type, install_dir, installer_args, launch_args) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kInsertGameFromTask[] =
    "INSERT OR REPLACE INTO games (id, name, file_path, download_url, file_size, file_hash, "
    "cover_path, launch_exe, version, added_at, completed_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kSelectGames[] =
    "SELECT id, name, file_path, download_url, file_size, file_hash, cover_path, launch_exe, "
    "version, added_at, completed_at, banner_path, accent_color, description, install_type, "
    "install_dir, installer_args, launch_args FROM games";

// SQLITE_CORRUPT and SQLITE_NOTADB: the file's content is damaged or is no
// database at all. Anything else (locked, read-only, full disk) is not the
// file's fault and must not get it moved away.
bool isCorruptionError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return false;
    const int primary = code & 0xff;
    return primary == 11 || primary == 26;
}

QString isoOrEmpty(const QDateTime &when)
{
    return when.isValid() ? when.toString(Qt::ISODate) : QString();
}

// A null QString binds as SQL NULL; stored text is the empty string instead,
// or the NOT NULL columns would reject a game that has no file yet.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QString columnText(const QSqlQuery &query, int column)
{
    const QVariant value = query.value(column);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

Database *Database::instance()
{
    static Database database;
    return &database;
}

Database::Database()
    : db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE")))
{
}

Database::~Database()
{
    close();
}

QString Database::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/AppData/Local/Orvane");
    return folder;
}

bool Database::open()
{
    if (ready)
        return true;
    const QString folder = defaultFolder();
    QDir().mkpath(folder);
    return open(folder + QStringLiteral("/orvane.db"));
}

bool Database::open(const QString &filePath)
{
    if (ready && filePath == m_filePath)
        return true;
    close();
    m_filePath = filePath;
    return openCurrentFile();
}

bool Database::openCurrentFile()
{
    db.setDatabaseName(m_filePath);
    if (!db.open())
        return false;
    ready = createTables();
    return ready;
}

void Database::close()
{
    ready = false;
    if (db.isOpen())
        db.close();
}

bool Database::isReady() const
{
    return ready;
}

QString Database::filePath() const
{
    return m_filePath;
}

bool Database::createTables()
{
    QSqlQuery query(db);
    bool created = query.exec(QString::fromLatin1(kCreateDownloads))
                   && query.exec(QString::fromLatin1(kCreateGames));
    if (!created && isCorruptionError(query.lastError())) {
        query = QSqlQuery();
        if (!moveCorruptFileAside())
            return false;
        query = QSqlQuery(db);
        created = query.exec(QString::fromLatin1(kCreateDownloads))
                  && query.exec(QString::fromLatin1(kCreateGames));
    }
    if (!created)
        return false;
    for (const char *migration : kMigrations)
        query.exec(QString::fromLatin1(migration));
    return true;
}

// The damaged file is kept for recovery under a name of its own, and a fresh
// file takes its place so that this run's downloads and games are stored.
bool Database::moveCorruptFileAside()
{
    db.close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_filePath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = m_filePath + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_filePath, aside)) {
        qWarning() << "Database file is damaged and could not be moved aside:" << m_filePath;
        return false;
    }
    qWarning() << "Database file is damaged; moved it to" << aside << "and started a new one";
    return db.open();
}

QList<DownloadTask *> Database::loadDownloads()
{
    QList<DownloadTask *> tasks;
    if (!ready)
        return tasks;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT id, task_data FROM downloads")))
        return tasks;
    while (query.next()) {
        const QString rowId = columnText(query, 0);
        const QByteArray data = columnText(query, 1).toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (!doc.isObject())
            continue;
        const QJsonObject object = doc.object();
        DownloadTask *task = DownloadTask::fromJson(object, nullptr);
        if (!task)
            continue;
        if (object.value(QStringLiteral("id")).toString().isEmpty())
            task->id = rowId;
        using StatusType = std::remove_reference_t<decltype(task->status)>;
        task->status = static_cast<StatusType>(object.value(QStringLiteral("status")).toInt(0));
        task->errorMessage = object.value(QStringLiteral("errorMessage")).toString();
        tasks.append(task);
    }
    return tasks;
}

namespace {

void bindDownload(QSqlQuery &query, const DownloadTask *task)
{
    QJsonObject object = task->toJson();
    object.insert(QStringLiteral("status"), static_cast<int>(task->status));
    object.insert(QStringLiteral("errorMessage"), task->errorMessage);
    const QString taskData =
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));

    query.addBindValue(text(task->id));
    query.addBindValue(text(task->url));
    query.addBindValue(text(task->fileName));
    query.addBindValue(text(task->savePath));
    query.addBindValue(text(task->filePath));
    query.addBindValue(static_cast<qint64>(task->fileSize));
    query.addBindValue(static_cast<int>(task->connectionCount));
    query.addBindValue(task->supportsRange ? 1 : 0);
    query.addBindValue(static_cast<int>(task->status));
    query.addBindValue(text(task->errorMessage));
    query.addBindValue(text(task->gameName));
    query.addBindValue(text(task->coverPath));
    query.addBindValue(text(task->fileHash));
    query.addBindValue(text(task->createdAt.toString(Qt::ISODate)));
    query.addBindValue(text(isoOrEmpty(task->completedAt)));
    query.addBindValue(text(taskData));
}

} // namespace

bool Database::saveDownload(DownloadTask *task)
{
    if (!ready || !task)
        return false;
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(kInsertDownload));
    bindDownload(query, task);
    return query.exec();
}

bool Database::saveDownloads(const QList<DownloadTask *> &tasks)
{
    if (!ready)
        return false;
    const bool inTransaction = db.transaction();
    // One statement for the whole list: preparing it per row costs about as
    // much as the row's write once the sync per row is gone.
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(kInsertDownload))) {
        if (inTransaction)
            db.rollback();
        return false;
    }
    bool allSaved = true;
    for (DownloadTask *task : tasks) {
        if (!task)
            continue;
        bindDownload(query, task);
        if (!query.exec())
            allSaved = false;
    }
    if (inTransaction && !db.commit()) {
        db.rollback();
        return false;
    }
    return allSaved;
}

bool Database::saveDownloadsInPlace(const QList<DownloadTask *> &tasks)
{
    if (!ready)
        return false;
    const bool inTransaction = db.transaction();
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(kUpsertDownload))) {
        if (inTransaction)
            db.rollback();
        return false;
    }
    bool allSaved = true;
    for (DownloadTask *task : tasks) {
        if (!task)
            continue;
        bindDownload(query, task);
        if (!query.exec())
            allSaved = false;
    }
    if (inTransaction && !db.commit()) {
        db.rollback();
        return false;
    }
    return allSaved;
}

bool Database::removeDownload(const QString &id)
{
    if (!ready)
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM downloads WHERE id = ?"));
    query.addBindValue(text(id));
    return query.exec();
}

QList<GameInfo *> Database::loadGames()
{
    QList<GameInfo *> games;
    if (!ready)
        return games;
    QSqlQuery query(db);
    if (!query.exec(QString::fromLatin1(kSelectGames)))
        return games;
    while (query.next()) {
        auto *game = new GameInfo(nullptr);
        game->id = columnText(query, 0);
        game->name = columnText(query, 1);
        game->filePath = columnText(query, 2);
        game->downloadUrl = columnText(query, 3);
        game->fileSize = query.value(4).toLongLong();
        game->fileHash = columnText(query, 5);
        game->coverUrl = columnText(query, 6);
        game->launchExe = columnText(query, 7);
        game->version = columnText(query, 8);
        game->addedAt = QDateTime::fromString(columnText(query, 9), Qt::ISODate);
        game->completedAt = QDateTime::fromString(columnText(query, 10), Qt::ISODate);
        game->bannerUrl = columnText(query, 11);
        game->accentColor = columnText(query, 12);
        game->description = columnText(query, 13);
        game->installType = columnText(query, 14);
        game->installDir = columnText(query, 15);
        game->installerArgs = columnText(query, 16);
        game->launchArgs = columnText(query, 17);
        games.append(game);
    }
    return games;
}

namespace {

void bindGame(QSqlQuery &query, const GameInfo *game)
{
    query.addBindValue(text(game->id));
    query.addBindValue(text(game->name));
    query.addBindValue(text(game->filePath));
    query.addBindValue(text(game->downloadUrl));
    query.addBindValue(static_cast<qint64>(game->fileSize));
    query.addBindValue(text(game->fileHash));
    query.addBindValue(text(game->coverUrl));
    query.addBindValue(text(game->launchExe));
    query.addBindValue(text(game->version));
    query.addBindValue(text(game->addedAt.toString(Qt::ISODate)));
    query.addBindValue(text(isoOrEmpty(game->completedAt)));
    query.addBindValue(text(game->bannerUrl));
    query.addBindValue(text(game->accentColor));
    query.addBindValue(text(game->description));
    query.addBindValue(text(game->installType));
    query.addBindValue(text(game->installDir));
    query.addBindValue(text(game->installerArgs));
    query.addBindValue(text(game->launchArgs));
}

} // namespace

bool Database::saveGame(GameInfo *game)
{
    if (!ready || !game)
        return false;
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(kInsertGame));
    bindGame(query, game);
    return query.exec();
}

bool Database::saveGames(const QList<GameInfo *> &games)
{
    if (!ready)
        return false;
    const bool inTransaction = db.transaction();
    // Prepared once: per row, preparing costs as much as the write.
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(kInsertGame))) {
        if (inTransaction)
            db.rollback();
        return false;
    }
    bool allSaved = true;
    for (GameInfo *game : games) {
        if (!game)
            continue;
        bindGame(query, game);
        if (!query.exec())
            allSaved = false;
    }
    if (inTransaction && !db.commit()) {
        db.rollback();
        return false;
    }
    return allSaved;
}

bool Database::saveGameFromTask(DownloadTask *task)
{
    if (!ready || !task)
        return false;
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(kInsertGameFromTask));
    query.addBindValue(text(task->id));
    query.addBindValue(text(task->gameName.isEmpty() ? task->fileName : task->gameName));
    query.addBindValue(text(task->filePath));
    query.addBindValue(text(task->url));
    query.addBindValue(static_cast<qint64>(task->fileSize));
    query.addBindValue(text(task->fileHash));
    query.addBindValue(text(task->coverPath));
    query.addBindValue(text(QString()));
    query.addBindValue(text(QString()));
    query.addBindValue(text(task->createdAt.toString(Qt::ISODate)));
    query.addBindValue(text(isoOrEmpty(task->completedAt)));
    return query.exec();
}

bool Database::removeGame(const QString &id)
{
    if (!ready)
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM games WHERE id = ?"));
    query.addBindValue(text(id));
    return query.exec();
}
