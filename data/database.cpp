/*
 * Keeps downloads and games in one SQLite file, reached through a single Qt connection, and copes
 * with that file being locked, read-only or damaged. Opening checks the content, probes whether
 * the file can be written, then creates the tables and adds missing columns; a locked file is
 * tried again from a timer, whose success is announced by opened(). Loading needs the ready flag,
 * while changes go through write() or writeBatch(), which ask canWrite() first. If SQLite reports
 * damage while a change is stored, these two rebuild the file through recoverFromDamage() and
 * repeat the work once. An open must therefore come first, as loads return empty lists and changes
 * are refused until it succeeds.
 */
#include "data/database.h"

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
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <type_traits>

namespace {

// IF NOT EXISTS leaves an existing table as it is, whatever columns it has, so a column added here
// alone never reaches older files. It has to go into kDownloadColumns as well, and into the insert
// texts and bindDownload() to be stored.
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

// The columns from banner_path onwards are absent here and come from kGameColumns, so even a fresh
// file gets them through ALTER TABLE right after this statement.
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

// Every column the program reads or writes, in table order, as ALTER TABLE
// ADD COLUMN takes it. A file made by an older version (or damaged by hand)
// gets the ones it lacks; for a games table from before the seven newer
// columns this is exactly the historical migrations, in their order. The
// NOT NULL columns need a default to be added to a table with rows.
struct Column
{
    // Must be the same column that the definition begins with. The presence test looks for this
    // name while ALTER TABLE uses the definition; if the two differed, the next open would miss
    // the name again, try to add the existing column a second time and fail.
    const char *name;
    const char *definition;
};

// The id column is left out because SQLite cannot add a PRIMARY KEY column to an existing table;
// addMissingColumns() just warns when it is missing.
const Column kDownloadColumns[] = {
    {"url", "url TEXT NOT NULL DEFAULT ''"},
    {"file_name", "file_name TEXT NOT NULL DEFAULT ''"},
    {"save_path", "save_path TEXT NOT NULL DEFAULT ''"},
    {"file_path", "file_path TEXT NOT NULL DEFAULT ''"},
    {"file_size", "file_size INTEGER NOT NULL DEFAULT 0"},
    {"connection_count", "connection_count INTEGER DEFAULT 16"},
    {"supports_range", "supports_range INTEGER DEFAULT 0"},
    {"status", "status INTEGER DEFAULT 0"},
    {"error_message", "error_message TEXT"},
    {"game_name", "game_name TEXT"},
    {"cover_path", "cover_path TEXT"},
    {"file_hash", "file_hash TEXT"},
    {"created_at", "created_at TEXT"},
    {"completed_at", "completed_at TEXT"},
    {"task_data", "task_data TEXT"},
};

const Column kGameColumns[] = {
    {"name", "name TEXT NOT NULL DEFAULT ''"},
    {"file_path", "file_path TEXT NOT NULL DEFAULT ''"},
    {"download_url", "download_url TEXT"},
    {"file_size", "file_size INTEGER DEFAULT 0"},
    {"file_hash", "file_hash TEXT"},
    {"cover_path", "cover_path TEXT"},
    {"launch_exe", "launch_exe TEXT"},
    {"version", "version TEXT"},
    {"added_at", "added_at TEXT"},
    {"completed_at", "completed_at TEXT"},
    {"banner_path", "banner_path TEXT"},
    {"accent_color", "accent_color TEXT"},
    {"description", "description TEXT"},
    {"install_type", "install_type TEXT"},
    {"install_dir", "install_dir TEXT"},
    {"installer_args", "installer_args TEXT"},
    {"launch_args", "launch_args TEXT"},
    {"last_played_at", "last_played_at TEXT"},
};

// A wait this short keeps the window responsive when another program holds
// the file; a longer lock is retried from the event loop instead, each try
// waiting even less so that the window stays smooth meanwhile.
constexpr int kBusyTimeoutMs = 500;
constexpr int kRetryBusyTimeoutMs = 50;
// Counted from the end of one try to the start of the next, since the timer is single-shot and
// retryOpen() restarts it after its own attempt.
constexpr int kRetryIntervalMs = 1000;
// Thirty tries at one second apart give another program about half a minute to let go of the file
// before the user is told that nothing will be saved.
constexpr int kRetryAttempts = 30;

// REPLACE deletes the row with the same id and inserts a new one, which gets a new rowid. With a,
// b, c at rowids 1, 2, 3, saving a again puts it at 4, so a scan in rowid order then gives b, c,
// a. The column order is the order in which bindDownload() adds its values.
const char kInsertDownload[] =
    "INSERT OR REPLACE INTO downloads (id, url, file_name, save_path, file_path, file_size, "
    "connection_count, supports_range, status, error_message, game_name, cover_path, file_hash, "
    "created_at, completed_at, task_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Updates the row where it is, so it keeps its rowid and its place in a rowid scan; an unknown id
// is inserted as usual. "excluded" stands for the values this INSERT brought along. ON
// CONFLICT(id) relies on id being the primary key. Columns and placeholders match kInsertDownload,
// so bindDownload() serves both.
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

// Nineteen columns in the order in which bindGame() adds its values. The placeholders have no
// names, so a column moved here but not there would put values into the wrong columns without any
// error.
const char kInsertGame[] =
    "INSERT OR REPLACE INTO games (id, name, file_path, download_url, file_size, file_hash, "
    "cover_path, launch_exe, version, added_at, completed_at, banner_path, accent_color, "
    "description, install_type, install_dir, installer_args, launch_args, last_played_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// loadGames() reads the result by position, 0 for id up to 18 for last_played_at, so a new column
// belongs at the end or its readers must be renumbered. If one named column is missing from the
// table, the whole query fails.
const char kSelectGames[] =
    "SELECT id, name, file_path, download_url, file_size, file_hash, cover_path, launch_exe, "
    "version, added_at, completed_at, banner_path, accent_color, description, install_type, "
    "install_dir, installer_args, launch_args, last_played_at FROM games";

// SQLITE_CORRUPT and SQLITE_NOTADB: the file's content is damaged or is no
// database at all. Anything else (locked, read-only, full disk) is not the
// file's fault and must not get it moved away.
int primaryCode(const QSqlError &error)
{
    // SQLite's extended codes carry the primary code in their low byte: 267, a special case of
    // corruption, is 256 + 11 and gives 11 here. An error without a numeric code gives -1, which
    // matches none of the tests below, so an unknown failure is never taken for damage and never
    // gets the file moved.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool isCorruptionError(const QSqlError &error)
{
    const int primary = primaryCode(error);
    return primary == 11 || primary == 26;
}

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the file.
bool isBusyError(const QSqlError &error)
{
    const int primary = primaryCode(error);
    return primary == 5 || primary == 6;
}

bool isReadOnlyError(const QSqlError &error)
{
    return primaryCode(error) == 8;
}

// Rows of one table as far as SQLite can still read them: forwards from the
// first row until a damaged page stops the scan, then backwards from the last
// row to the same place, so one bad page costs only the rows it holds.
QList<QSqlRecord> readableRows(QSqlDatabase &db, const QString &table)
{
    // With rows 1 to 10 and a bad page holding 5 and 6, the forward scan yields 1 to 4 and the
    // backward scan 10 down to 7. In an intact table the backward scan meets a known rowid at its
    // first row and stops at once. The result is therefore not always in rowid order.
    QList<QSqlRecord> rows;
    QSet<qint64> seen;
    for (const char *order : {"ASC", "DESC"}) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The rowid is asked for explicitly because the tables have a TEXT primary key, so SELECT
        // * does not include it. It takes position 0, where the loop reads it.
        if (!query.exec(QStringLiteral("SELECT rowid AS orvane_rowid, * FROM %1 ORDER BY rowid %2")
                            .arg(table, QLatin1String(order))))
            continue;
        while (query.next()) {
            QSqlRecord record = query.record();
            const qint64 rowid = record.value(0).toLongLong();
            if (seen.contains(rowid))
                break;
            seen.insert(rowid);
            // The helper column goes before the row is kept, leaving just the table's own columns
            // for recoverFromDamage() to copy.
            record.remove(0);
            rows.append(record);
        }
    }
    return rows;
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

// Turns SQL NULL into a null QString. NULLs do occur: columns added by ALTER TABLE without a
// default are NULL in the rows that were already there.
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

// No connection name is given, so this is Qt's default connection, and another addDatabase() call
// without a name would replace it. A missing driver does not fail here; openCurrentFile() finds
// out through isValid(). Qt allows a connection to be used just from the thread that created it.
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

// Does nothing when a file is already open, even if that file was opened by path and is not the
// default one.
bool Database::open()
{
    if (ready)
        return true;
    const QString folder = defaultFolder();
    QDir().mkpath(folder);
    return open(folder + QStringLiteral("/orvane.db"));
}

// False does not always mean the end: for a locked file the timer goes on trying, and opened() is
// emitted if a later try succeeds. Success in this first call is reported by the return value
// alone, without the signal.
bool Database::open(const QString &filePath)
{
    if (ready && filePath == m_filePath)
        return true;
    // Also stops a retry still pending for the previous path, which would otherwise fire after
    // m_filePath has changed.
    close();
    m_filePath = filePath;
    // Each open is a new start: its trouble is told again, once.
    m_told.clear();
    const Outcome outcome = openCurrentFile(kBusyTimeoutMs);
    if (outcome == Outcome::Busy) {
        qWarning() << "Database file is locked by another program; trying again in the background:" << m_filePath;
        m_retriesLeft = kRetryAttempts;
        // The timer is created once and reused by later opens, so the connection to retryOpen() is
        // made a single time and one timeout never causes two tries.
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(kRetryIntervalMs);
            connect(m_retry, &QTimer::timeout, this, &Database::retryOpen);
        }
        m_retry->start();
    }
    return outcome == Outcome::Ready;
}

// Runs one more attempt on m_filePath and ends in one of three ways: ready, wait again, or give
// up. A Failed outcome needs no message here, because openCurrentFile() has made sure that one was
// given.
void Database::retryOpen()
{
    const Outcome outcome = openCurrentFile(kRetryBusyTimeoutMs);
    if (outcome == Outcome::Ready) {
        // This connection was opened with the short wait of a retry; from now on ordinary reads
        // and writes should wait as long as after a normal open.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
        qDebug() << "Database file is free again:" << m_filePath;
        emit opened();
        return;
    }
    // The counter starts at 30 and drops with each locked try: the first leaves 29 and waits
    // again, the thirtieth leaves 0 and falls through to the message below.
    if (outcome == Outcome::Busy && --m_retriesLeft > 0) {
        m_retry->start();
        return;
    }
    if (outcome == Outcome::Busy) {
        tell(Problem::Locked, tr("The database file is in use by another program. Downloads and games "
                                 "are not saved in this session.\n%1")
                                  .arg(QDir::toNativeSeparators(m_filePath)));
    }
}

// Makes one complete attempt and leaves the connection open only if the outcome is Ready. Busy is
// returned without a message, since whether to wait on or give up is decided by the callers.
Database::Outcome Database::openCurrentFile(int busyTimeoutMs)
{
    ready = false;
    m_writable = true;
    // Driver options and file name take effect when the connection is opened, so both have to be
    // set before db.open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    db.setDatabaseName(m_filePath);
    if (!db.isValid()) {
        qWarning() << "Qt's SQLite driver (QSQLITE) is not available; drivers found:" << QSqlDatabase::drivers();
        tell(Problem::NoDriver, tr("Qt's SQLite database driver is not installed (on Debian: the package "
                                   "libqt6sql6-sqlite). Downloads and games are not saved in this session."));
        return Outcome::Failed;
    }
    if (!db.open()) {
        qWarning() << "Database file cannot be opened:" << m_filePath << db.lastError().text();
        tell(Problem::CannotOpen, tr("The database file cannot be opened (%2). Downloads and games are "
                                     "not saved in this session.\n%1")
                                      .arg(QDir::toNativeSeparators(m_filePath), db.lastError().text()));
        return Outcome::Failed;
    }
    // SQLite hardly touches the file while opening it, so a lock or damaged content usually shows
    // up only here, with the first statement.
    const Outcome outcome = prepareOpenFile();
    if (outcome != Outcome::Ready)
        db.close();
    // The general message is a last resort. When a more precise one, such as that for a damaged
    // file, has been given since open() cleared m_told, it is not followed by a vaguer one.
    if (outcome == Outcome::Failed && m_told.isEmpty()) {
        tell(Problem::CannotOpen, tr("The database file cannot be used. Downloads and games are not "
                                     "saved in this session.\n%1")
                                      .arg(QDir::toNativeSeparators(m_filePath)));
    }
    ready = outcome == Outcome::Ready;
    return outcome;
}

// The order matters: damage is dealt with first, because the later steps need readable content,
// and the write probe comes before createTables(), so that a read-only file is left alone and
// still counts as Ready.
Database::Outcome Database::prepareOpenFile()
{
    // The inner block ends the check query before recoverFromDamage() closes the connection and
    // renames the file.
    bool damaged = false;
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            if (isBusyError(check.lastError()))
                return Outcome::Busy;
            damaged = isCorruptionError(check.lastError());
            if (!damaged) {
                qWarning() << "Database check failed:" << check.lastError().text();
                return Outcome::Failed;
            }
        } else {
            // quick_check reports what it finds as rows, not as an error: a sound file gives the
            // single row "ok", a damaged one gives descriptions. No row at all is treated as
            // damage too.
            damaged = !check.next() || check.value(0).toString() != QLatin1String("ok");
        }
    }
    if (damaged && !recoverFromDamage())
        return Outcome::Failed;

    bool busy = false;
    m_writable = probeWritable(&busy);
    if (busy)
        return Outcome::Busy;
    if (!m_writable) {
        // Its rows are still shown; nothing may try to change or replace it.
        qWarning() << "Database file is read-only; nothing will be saved:" << m_filePath;
        tell(Problem::ReadOnly, tr("The database file cannot be written. Your downloads and games are "
                                   "shown, but changes are not saved in this session.\n%1")
                                    .arg(QDir::toNativeSeparators(m_filePath)));
        return Outcome::Ready;
    }
    QSqlError error;
    if (!createTables(&error))
        return isBusyError(error) ? Outcome::Busy : Outcome::Failed;
    return Outcome::Ready;
}

// A write that changes nothing: the file's user version written back as it
// is. Fails with SQLITE_READONLY on a file or volume that cannot be written,
// and with SQLITE_CANTOPEN when the folder takes no journal beside the file.
bool Database::probeWritable(bool *busy)
{
    *busy = false;
    QSqlQuery query(db);
    qint64 version = 0;
    if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next()) {
        version = query.value(0).toLongLong();
        query.finish();
        if (query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
            return true;
    }
    *busy = isBusyError(query.lastError());
    // The read-only case is not logged here because prepareOpenFile() logs it; the warning is for
    // less expected causes.
    if (!*busy && !isReadOnlyError(query.lastError()))
        qWarning() << "Database file cannot be written:" << query.lastError().text();
    return false;
}

void Database::close()
{
    ready = false;
    // Without this, a waiting timer would open the file again after it was closed.
    if (m_retry)
        m_retry->stop();
    if (db.isOpen())
        db.close();
}

bool Database::isReady() const
{
    return ready;
}

bool Database::isWritable() const
{
    return ready && m_writable;
}

QString Database::filePath() const
{
    return m_filePath;
}

// Reports each kind of problem once per open(), so that repeated tries or writes do not flood the
// user. The signal is emitted while open() is still running, so a receiver has to be connected
// before that call to get it.
void Database::tell(Problem kind, const QString &message)
{
    if (m_told.contains(int(kind)))
        return;
    m_told.insert(int(kind));
    emit storageProblem(message);
}

bool Database::createTables(QSqlError *error)
{
    QSqlQuery query(db);
    // The second statement runs only if the first succeeded, so lastError() belongs to the one
    // that failed.
    if (!query.exec(QString::fromLatin1(kCreateDownloads)) || !query.exec(QString::fromLatin1(kCreateGames))) {
        if (error)
            *error = query.lastError();
        return false;
    }
    return addMissingColumns();
}

bool Database::addMissingColumns()
{
    const struct
    {
        const char *table;
        const Column *columns;
        size_t count;
    } tables[] = {
        {"downloads", kDownloadColumns, std::size(kDownloadColumns)},
        {"games", kGameColumns, std::size(kGameColumns)},
    };
    for (const auto &table : tables) {
        const QSqlRecord present = db.record(QString::fromLatin1(table.table));
        // An empty record means that the table could not be looked up; going on would try to add
        // columns that may well exist.
        if (present.isEmpty())
            return false;
        if (present.indexOf(QStringLiteral("id")) < 0)
            qWarning() << "Database table" << table.table << "has no id column; its rows cannot be kept apart";
        for (size_t i = 0; i < table.count; ++i) {
            if (present.indexOf(QString::fromLatin1(table.columns[i].name)) >= 0)
                continue;
            QSqlQuery query(db);
            // Each added column stands on its own, without a surrounding transaction. If a later
            // one fails, the earlier ones stay, and the next open carries on with those still
            // missing.
            if (!query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                .arg(QLatin1String(table.table), QLatin1String(table.columns[i].definition)))) {
                qWarning() << "Database: cannot add column" << table.columns[i].name << "to" << table.table << ':'
                           << query.lastError().text();
                return false;
            }
        }
    }
    return true;
}

// The damaged file is kept for the user under a name of its own, a fresh
// file takes its place so that this run's downloads and games are stored,
// and every row that can still be read goes into the fresh file.
bool Database::recoverFromDamage()
{
    // The folder is checked as well as the file, since renaming the old file and creating the new
    // one both change the folder.
    if (!QFileInfo(m_filePath).isWritable() || !QFileInfo(QFileInfo(m_filePath).absolutePath()).isWritable()) {
        qWarning() << "Database file is damaged and cannot be replaced:" << m_filePath;
        tell(Problem::Damaged, tr("The database file is damaged and cannot be replaced. Downloads and "
                                  "games are not saved in this session.\n%1")
                                   .arg(QDir::toNativeSeparators(m_filePath)));
        return false;
    }

    // The rows have to be read into memory before the file is moved, as the connection points at
    // the fresh file afterwards.
    QHash<QString, QList<QSqlRecord>> salvaged;
    for (const QString &table : {QStringLiteral("downloads"), QStringLiteral("games")})
        salvaged.insert(table, readableRows(db, table));

    QString aside;
    if (!moveCorruptFileAside(&aside))
        return false;
    if (!createTables()) {
        qWarning() << "Database: the fresh file cannot be set up:" << db.lastError().text();
        return false;
    }

    int carried = 0;
    // One transaction spares a disk sync per row. If it cannot be started, each insert commits by
    // itself and the commit further down is skipped.
    const bool inTransaction = db.transaction();
    for (auto it = salvaged.cbegin(); it != salvaged.cend(); ++it) {
        const QSqlRecord columns = db.record(it.key());
        for (const QSqlRecord &row : it.value()) {
            QStringList names;
            QVariantList values;
            for (int i = 0; i < row.count(); ++i) {
                // Columns that the fresh table does not know are dropped, as naming one of them
                // would make the whole insert fail.
                if (columns.indexOf(row.fieldName(i)) < 0)
                    continue;
                names << row.fieldName(i);
                values << row.value(i);
            }
            if (names.isEmpty())
                continue;
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                               .arg(it.key(), names.join(QLatin1String(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(QLatin1String(", "))));
            for (const QVariant &value : values)
                insert.addBindValue(value);
            // A row that cannot be inserted is left out and not counted, so that it does not hold
            // up the others.
            if (insert.exec())
                ++carried;
        }
    }
    // Rows that never reached the fresh file are not told as carried over.
    if (inTransaction && !db.commit()) {
        qWarning() << "Database: the rows read from the damaged file could not be saved:" << db.lastError().text();
        db.rollback();
        carried = 0;
    }
    qWarning() << "Database file is damaged; moved it to" << aside << "and started a new one with" << carried
               << "rows that could still be read";
    const QString kept = QDir::toNativeSeparators(aside);
    tell(Problem::Damaged,
         carried > 0 ? tr("The database file was damaged. A new one was started with the %2 downloads "
                          "and games that could still be read; the damaged file was kept as\n%1")
                           .arg(kept)
                           .arg(carried)
                     : tr("The database file was damaged. A new one was started, as nothing in the old "
                          "one could still be read; the damaged file was kept as\n%1")
                           .arg(kept));
    return true;
}

// Leaves the connection open on a new, empty file at m_filePath and gives the old file's new name
// in aside. If the rename fails, the damaged file is opened again and nothing has moved.
bool Database::moveCorruptFileAside(QString *aside)
{
    // Closed before renaming, because Windows does not normally let an open file be renamed, and
    // so that SQLite no longer works on the journals moved below.
    db.close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_filePath + QStringLiteral(".corrupt-") + stamp;
    // The stamp is exact to the second, so a second repair within that second gets "-1" appended,
    // a third "-2". An earlier damaged copy is never overwritten.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = m_filePath + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_filePath, target)) {
        qWarning() << "Database file is damaged and could not be moved aside:" << m_filePath;
        db.open();
        return false;
    }
    // A journal left beside the damaged file belongs to it; SQLite would
    // otherwise play it back into the fresh one.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QString companion = m_filePath + QLatin1String(suffix);
        // The suffix goes after the new name, so SQLite still finds the journal next to the
        // damaged file when someone opens that copy.
        if (QFileInfo::exists(companion))
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    *aside = target;
    return db.open();
}

bool Database::canWrite(QString *error) const
{
    if (!ready) {
        if (error)
            *error = tr("The database is not open.");
        return false;
    }
    if (!m_writable) {
        if (error)
            *error = tr("The database file cannot be written:\n%1").arg(QDir::toNativeSeparators(m_filePath));
        return false;
    }
    return true;
}

void Database::writeFailed(const QSqlError &cause, QString *error) const
{
    if (error)
        *error = tr("The database did not store the change: %1").arg(cause.text());
}

// Runs one statement with at most two attempts: the second takes place only after damage was
// reported and the file was rebuilt. bind is called anew for each attempt and must add the same
// values both times. True means that the statement ran, not that a row changed.
template <typename Bind>
bool Database::write(const char *sql, Bind bind, QString *error)
{
    if (!canWrite(error))
        return false;
    for (int attempt = 0;; ++attempt) {
        QSqlError failure;
        {
            QSqlQuery query(db);
            query.prepare(QString::fromLatin1(sql));
            bind(query);
            if (query.exec())
                return true;
            failure = query.lastError();
        }
        if (attempt > 0 || !isCorruptionError(failure)) {
            writeFailed(failure, error);
            return false;
        }
        qWarning() << "Database write failed on a damaged file:" << failure.text();
        if (!recoverFromDamage()) {
            // With no usable file left, later loads return empty lists and later changes are
            // refused by canWrite() until the file is opened again.
            ready = false;
            writeFailed(failure, error);
            return false;
        }
    }
}

// Stores a list in one transaction. A row refused for a reason other than damage is passed over:
// if the third of five fails, the other four are still committed, yet the result is false and
// error names the latest failure. Damage instead undoes the round, rebuilds the file and starts
// again from the first row. The error text counts only when false is returned, as a first round
// that was repaired may have left its message there.
template <typename BindRow>
bool Database::writeBatch(const char *sql, int count, BindRow bindRow, QString *error)
{
    for (int attempt = 0;; ++attempt) {
        if (!canWrite(error))
            return false;
        QSqlError damage;
        bool allSaved = true;
        {
            const bool inTransaction = db.transaction();
            // One statement for the whole list: preparing it per row costs about
            // as much as the row's write once the sync per row is gone.
            QSqlQuery query(db);
            if (!query.prepare(QString::fromLatin1(sql))) {
                writeFailed(query.lastError(), error);
                if (inTransaction)
                    db.rollback();
                return false;
            }
            for (int i = 0; i < count; ++i) {
                // A row callback returning false skips the entry, which is how null pointers in a
                // list are passed over. It must not have bound anything by then, or those values
                // would shift the ones of the next row.
                if (!bindRow(query, i))
                    continue;
                if (!query.exec()) {
                    allSaved = false;
                    writeFailed(query.lastError(), error);
                    if (isCorruptionError(query.lastError())) {
                        damage = query.lastError();
                        break;
                    }
                }
            }
            // Resets the statement, so that none is still active when the transaction is committed
            // or rolled back.
            query.finish();
            if (damage.type() == QSqlError::NoError && inTransaction && !db.commit()) {
                if (isCorruptionError(db.lastError()))
                    damage = db.lastError();
                else {
                    writeFailed(db.lastError(), error);
                    db.rollback();
                    return false;
                }
            }
            // The rollback must come before recoverFromDamage(), which closes this connection and
            // begins a transaction of its own; SQLite does not nest them.
            if (damage.type() != QSqlError::NoError && inTransaction)
                db.rollback();
        }
        if (damage.type() == QSqlError::NoError)
            return allSaved;
        if (attempt > 0) {
            writeFailed(damage, error);
            return false;
        }
        qWarning() << "Database write failed on a damaged file:" << damage.text();
        if (!recoverFromDamage()) {
            ready = false;
            writeFailed(damage, error);
            return false;
        }
    }
}

// Rebuilds the tasks from the JSON in task_data; apart from id, the other columns are not read
// here, so a change made to them alone does not show up. The tasks are created with new and not
// kept by this class, so the caller has to take care of them. No ORDER BY is given, so the order
// is not guaranteed.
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
        // Also skips rows whose task_data is NULL or empty, as in a table that had the column
        // added later.
        if (!doc.isObject())
            continue;
        const QJsonObject object = doc.object();
        auto *task = new DownloadTask(DownloadTask::fromJson(object));
        // JSON without an id would give a task that could not be saved back to its row or removed,
        // so the row's own key takes its place.
        if (object.value(QStringLiteral("id")).toString().isEmpty())
            task->id = rowId;
        using StatusType = std::remove_reference_t<decltype(task->status)>;
        // Status and error text are set from the JSON after fromJson(), as the counterpart of what
        // bindDownload() puts in. A missing status gives 0; the number is cast without checking
        // that it is a known state.
        task->status = static_cast<StatusType>(object.value(QStringLiteral("status")).toInt(0));
        task->errorMessage = object.value(QStringLiteral("errorMessage")).toString();
        tasks.append(task);
    }
    return tasks;
}

namespace {

// Adds sixteen values in the column order shared by kInsertDownload and kUpsertDownload. Status
// and error text are stored twice, in columns of their own and inside the JSON, and it is the JSON
// copy that loadDownloads() reads.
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

bool Database::saveDownload(DownloadTask *task, QString *error)
{
    if (!task)
        return false;
    return write(kInsertDownload, [task](QSqlQuery &query) { bindDownload(query, task); }, error);
}

// Existing rows are replaced and get new rowids, in the order of the list.
bool Database::saveDownloads(const QList<DownloadTask *> &tasks, QString *error)
{
    return writeBatch(kInsertDownload, int(tasks.size()), [&tasks](QSqlQuery &query, int i) {
        if (!tasks.at(i))
            return false;
        bindDownload(query, tasks.at(i));
        return true;
    }, error);
}

// Differs from saveDownloads() in the statement alone: existing rows keep their rowids, so saving
// part of the list does not move those rows behind the others.
bool Database::saveDownloadsInPlace(const QList<DownloadTask *> &tasks, QString *error)
{
    return writeBatch(kUpsertDownload, int(tasks.size()), [&tasks](QSqlQuery &query, int i) {
        if (!tasks.at(i))
            return false;
        bindDownload(query, tasks.at(i));
        return true;
    }, error);
}

// An id that is not in the table counts as success, since the DELETE still runs and merely affects
// no rows.
bool Database::removeDownload(const QString &id, QString *error)
{
    return write("DELETE FROM downloads WHERE id = ?", [&id](QSqlQuery &query) { query.addBindValue(text(id)); },
                 error);
}

// Each GameInfo is created without a parent, so the caller has to delete it or hand it to an
// owner. A failed query gives the same empty list as an empty table.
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
        // An empty or unreadable date text gives an invalid QDateTime, which isoOrEmpty() turns
        // back into empty text on saving, so "never completed" or "never played" survives the
        // round trip.
        game->addedAt = QDateTime::fromString(columnText(query, 9), Qt::ISODate);
        game->completedAt = QDateTime::fromString(columnText(query, 10), Qt::ISODate);
        game->bannerUrl = columnText(query, 11);
        game->accentColor = columnText(query, 12);
        game->description = columnText(query, 13);
        game->installType = columnText(query, 14);
        game->installDir = columnText(query, 15);
        game->installerArgs = columnText(query, 16);
        game->launchArgs = columnText(query, 17);
        game->lastPlayedAt = QDateTime::fromString(columnText(query, 18), Qt::ISODate);
        games.append(game);
    }
    return games;
}

namespace {

// The values follow the column list of kInsertGame one by one. Note that coverUrl and bannerUrl go
// into the columns cover_path and banner_path, and loadGames() reads them back from there.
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
    query.addBindValue(text(isoOrEmpty(game->lastPlayedAt)));
}

} // namespace

// Writes the complete row, so fields left empty in the object also overwrite what was stored under
// that id. A null game returns false without setting error.
bool Database::saveGame(GameInfo *game, QString *error)
{
    if (!game)
        return false;
    return write(kInsertGame, [game](QSqlQuery &query) { bindGame(query, game); }, error);
}

bool Database::saveGames(const QList<GameInfo *> &games, QString *error)
{
    return writeBatch(kInsertGame, int(games.size()), [&games](QSqlQuery &query, int i) {
        if (!games.at(i))
            return false;
        bindGame(query, games.at(i));
        return true;
    }, error);
}

bool Database::removeGame(const QString &id, QString *error)
{
    return write("DELETE FROM games WHERE id = ?", [&id](QSqlQuery &query) { query.addBindValue(text(id)); },
                 error);
}
