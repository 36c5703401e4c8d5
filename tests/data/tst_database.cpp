#include "processcontrol.h"
#include "sqlitelock.h"
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <memory>
#include <utility>


namespace {

// A second connection onto the same file, to look at what was really stored
// without going through the class under test.
class RawDb
{
public:
    explicit RawDb(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    QStringList columns(const QString &table) const
    {
        QStringList names;
        QSqlQuery q(db());
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (q.next())
            names << q.value(1).toString();
        return names;
    }
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant(QStringLiteral("<no row>"));
        return q.value(0);
    }
    bool exec(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return q.exec();
    }

private:
    QString m_name;
};

const QStringList kDownloadColumns = {
    "id", "url", "file_name", "save_path", "file_path", "file_size", "connection_count",
    "supports_range", "status", "error_message", "game_name", "cover_path", "file_hash",
    "created_at", "completed_at", "task_data"};

const QStringList kGameColumns = {
    "id", "name", "file_path", "download_url", "file_size", "file_hash", "cover_path",
    "launch_exe", "version", "added_at", "completed_at", "banner_path", "accent_color",
    "description", "install_type", "install_dir", "installer_args", "launch_args", "last_played_at"};

std::unique_ptr<DownloadTask> makeTask(const QString &id)
{
    auto task = std::make_unique<DownloadTask>();
    task->id = id;
    task->url = QStringLiteral("http://127.0.0.1/files/") + id + QStringLiteral(".zip");
    task->fileName = id + QStringLiteral(".zip");
    task->savePath = QStringLiteral("/games");
    task->filePath = QStringLiteral("/games/") + task->fileName;
    task->fileSize = 5'000'000'000LL;
    task->connectionCount = 8;
    task->supportsRange = true;
    task->gameName = QStringLiteral("Game ") + id;
    task->coverPath = QStringLiteral("http://127.0.0.1/cover.png");
    task->fileHash = QStringLiteral("ab12");
    return task;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

int pageSizeOf(const QByteArray &file)
{
    const int raw = (quint8(file.at(16)) << 8) | quint8(file.at(17));
    return raw == 1 ? 65536 : raw;
}

// Overwrites page `number` (counted from 1, as SQLite does) with zeros.
void zeroPage(QByteArray &file, int number)
{
    const int size = pageSizeOf(file);
    file.replace((number - 1) * size, size, QByteArray(size, '\0'));
}

// The page that holds the first copy of `marker`.
int pageHolding(const QByteArray &file, const QByteArray &marker)
{
    const int at = file.indexOf(marker);
    return at < 0 ? -1 : at / pageSizeOf(file) + 1;
}

// Another program writing to the file: SQLite rereads its pages only when
// the change counter in the header moved.
void bumpChangeCounter(QByteArray &file)
{
    quint32 counter = (quint32(quint8(file.at(24))) << 24) | (quint32(quint8(file.at(25))) << 16)
                      | (quint32(quint8(file.at(26))) << 8) | quint32(quint8(file.at(27)));
    ++counter;
    for (int i = 0; i < 4; ++i)
        file[24 + i] = char((counter >> (24 - 8 * i)) & 0xff);
}

QString rowId(int i)
{
    return QStringLiteral("row-%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Fills the open database through the class under test.
bool fillRows(int downloads, int games)
{
    for (int i = 0; i < downloads; ++i) {
        auto task = makeTask(rowId(i));
        if (!Database::instance()->saveDownload(task.get()))
            return false;
    }
    for (int i = 0; i < games; ++i) {
        GameInfo game;
        game.id = QStringLiteral("game-%1").arg(i);
        game.name = QStringLiteral("Game %1").arg(i);
        game.version = QStringLiteral("1.%1").arg(i);
        if (!Database::instance()->saveGame(&game))
            return false;
    }
    return true;
}

QStringList ids(const QList<DownloadTask *> &tasks)
{
    QStringList out;
    for (const DownloadTask *t : tasks)
        out << t->id;
    qDeleteAll(tasks);
    out.sort();
    return out;
}

QStringList gameIds(const QList<GameInfo *> &games)
{
    QStringList out;
    for (const GameInfo *g : games)
        out << g->id;
    qDeleteAll(games);
    out.sort();
    return out;
}

bool runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A small tmpfs that the test can turn read-only; root only.
struct ScratchMount
{
    explicit ScratchMount(const QString &dir) : path(dir)
    {
        QDir().mkpath(dir);
        mounted = ProcessControl::runsAsRoot()
                  && runProgram("mount", {"-t", "tmpfs", "-o", "size=4m", "orvane-test", dir});
    }
    ~ScratchMount()
    {
        if (mounted)
            runProgram("umount", {path});
    }
    bool makeReadOnly() { return runProgram("mount", {"-o", "remount,ro", path}); }
    QString path;
    bool mounted = false;
};

QStringList taskIds(const QList<DownloadTask *> &tasks)
{
    QStringList out;
    for (const DownloadTask *t : tasks)
        out << t->id;
    return out;
}

} // namespace

class DatabaseTest : public QObject
{
    Q_OBJECT

private:
    QString m_dir;
    QString m_file;

    QString freshFile()
    {
        m_dir = TestProfile::freshDir(QString::fromLatin1(QTest::currentTestFunction())
                                      + QLatin1Char('-')
                                      + QString::fromLatin1(QTest::currentDataTag()));
        m_file = m_dir + QStringLiteral("/orvane.db");
        return m_file;
    }

private slots:
    void cleanup() { Database::instance()->close(); }

    void defaultLocation()
    {
        QVERIFY(Database::instance()->open());
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/orvane.db";
        QCOMPARE(Database::instance()->filePath(), expected);
        QVERIFY(QFileInfo::exists(expected));
        QVERIFY(Database::instance()->open());
    }

    void freshFileSchema()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        RawDb raw(m_file);
        QCOMPARE(raw.columns("downloads"), kDownloadColumns);
        QCOMPARE(raw.columns("games"), kGameColumns);
    }

    void legacyFileGainsMigratedColumns()
    {
        freshFile();
        {
            RawDb raw(m_file);
            QVERIFY(raw.exec("CREATE TABLE games (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                             "file_path TEXT NOT NULL, download_url TEXT, file_size INTEGER DEFAULT 0, "
                             "file_hash TEXT, cover_path TEXT, launch_exe TEXT, version TEXT, "
                             "added_at TEXT, completed_at TEXT)"));
            QVERIFY(raw.exec("INSERT INTO games VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {"old", "Old Game", "/g/old.zip", "http://127.0.0.1/old.zip",
                              qint64(1234), "ff", "http://127.0.0.1/c.png", "old.exe", "2",
                              "2024-01-02T03:04:05", ""}));
        }
        QVERIFY(Database::instance()->open(m_file));
        RawDb raw(m_file);
        QCOMPARE(raw.columns("games"), kGameColumns);
        QVERIFY(raw.scalar("SELECT banner_path FROM games WHERE id = ?", {"old"}).isNull());
        QVERIFY(raw.scalar("SELECT launch_args FROM games WHERE id = ?", {"old"}).isNull());

        const QList<GameInfo *> games = Database::instance()->loadGames();
        QCOMPARE(games.size(), 1);
        std::unique_ptr<GameInfo> game(games.first());
        QCOMPARE(game->name, QStringLiteral("Old Game"));
        QCOMPARE(game->fileSize, qint64(1234));
        QCOMPARE(game->launchExe, QStringLiteral("old.exe"));
        QCOMPARE(game->addedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        QVERIFY(!game->completedAt.isValid());
        QVERIFY(game->bannerUrl.isEmpty());
        QVERIFY(game->installerArgs.isEmpty());

        // A second open of the migrated file must not disturb it.
        Database::instance()->close();
        QVERIFY(Database::instance()->open(m_file));
        QCOMPARE(raw.columns("games"), kGameColumns);
    }

    void saveDownloadMirrorsTaskAndReplacesRow()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        auto task = makeTask("t1");
        task->status = DownloadTask::Downloading;
        QVERIFY(Database::instance()->saveDownload(task.get()));
        task->status = DownloadTask::Failed;
        task->errorMessage = QStringLiteral("已取消");
        task->completedAt = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9));
        QVERIFY(Database::instance()->saveDownload(task.get()));

        RawDb raw(m_file);
        QCOMPARE(raw.scalar("SELECT COUNT(*) FROM downloads").toInt(), 1);
        QCOMPARE(raw.scalar("SELECT file_size FROM downloads").toLongLong(), 5'000'000'000LL);
        QCOMPARE(raw.scalar("SELECT status FROM downloads").toInt(), int(DownloadTask::Failed));
        QCOMPARE(raw.scalar("SELECT supports_range FROM downloads").toInt(), 1);
        QCOMPARE(raw.scalar("SELECT completed_at FROM downloads").toString(),
                 QStringLiteral("2025-05-06T07:08:09"));
        const QJsonObject data =
            QJsonDocument::fromJson(raw.scalar("SELECT task_data FROM downloads").toString().toUtf8())
                .object();
        QCOMPARE(data.value("status").toInt(-1), int(DownloadTask::Failed));
        QCOMPARE(data.value("errorMessage").toString(), QStringLiteral("已取消"));

        const QList<DownloadTask *> loaded = Database::instance()->loadDownloads();
        QCOMPARE(loaded.size(), 1);
        std::unique_ptr<DownloadTask> back(loaded.first());
        QCOMPARE(back->id, QStringLiteral("t1"));
        QCOMPARE(int(back->status), int(DownloadTask::Failed));
        QCOMPARE(back->errorMessage, QStringLiteral("已取消"));
        QCOMPARE(back->fileSize, 5'000'000'000LL);
        QCOMPARE(back->filePath, task->filePath);
    }

    // Rows come back in the order they were last written, in one batch or one
    // by one alike.
    void loadOrderFollowsLastWrite_data()
    {
        QTest::addColumn<bool>("batched");
        QTest::newRow("one by one") << false;
        QTest::newRow("one transaction") << true;
    }
    void loadOrderFollowsLastWrite()
    {
        QFETCH(bool, batched);
        QVERIFY(Database::instance()->open(freshFile()));
        std::vector<std::unique_ptr<DownloadTask>> owned;
        QList<DownloadTask *> tasks;
        for (const char *id : {"c", "a", "b"}) {
            owned.push_back(makeTask(id));
            tasks.append(owned.back().get());
        }
        if (batched) {
            QVERIFY(Database::instance()->saveDownloads(tasks));
        } else {
            for (DownloadTask *t : tasks)
                QVERIFY(Database::instance()->saveDownload(t));
        }
        // Rewriting "c" moves it to the end.
        QVERIFY(Database::instance()->saveDownload(tasks.first()));

        QStringList ids;
        for (DownloadTask *t : Database::instance()->loadDownloads()) {
            ids << t->id;
            delete t;
        }
        QCOMPARE(ids, (QStringList{"a", "b", "c"}));
    }

    void unreadableTaskDataIsSkippedAndKept_data()
    {
        QTest::addColumn<QVariant>("taskData");
        QTest::newRow("plain text") << QVariant(QStringLiteral("not json"));
        QTest::newRow("array") << QVariant(QStringLiteral("[1,2,3]"));
        QTest::newRow("truncated object") << QVariant(QStringLiteral("{\"id\":\"x\","));
        QTest::newRow("null") << QVariant();
    }
    void unreadableTaskDataIsSkippedAndKept()
    {
        QFETCH(QVariant, taskData);
        QVERIFY(Database::instance()->open(freshFile()));
        auto good = makeTask("good");
        QVERIFY(Database::instance()->saveDownload(good.get()));
        RawDb raw(m_file);
        QVERIFY(raw.exec("INSERT INTO downloads (id, url, file_name, save_path, file_path, file_size, "
                         "task_data) VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {"bad", "u", "f", "s", "p", 0, taskData}));

        QList<DownloadTask *> loaded = Database::instance()->loadDownloads();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first()->id, QStringLiteral("good"));
        qDeleteAll(loaded);
        QCOMPARE(raw.scalar("SELECT COUNT(*) FROM downloads WHERE id = ?", {"bad"}).toInt(), 1);
    }

    void taskDataWithoutIdTakesRowId()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        RawDb raw(m_file);
        QVERIFY(raw.exec("INSERT INTO downloads (id, url, file_name, save_path, file_path, file_size, "
                         "task_data) VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {"row-id", "u", "f", "s", "p", 0,
                          "{\"url\":\"http://127.0.0.1/x\",\"fileName\":\"x\",\"status\":3}"}));
        QList<DownloadTask *> loaded = Database::instance()->loadDownloads();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first()->id, QStringLiteral("row-id"));
        QCOMPARE(int(loaded.first()->status), int(DownloadTask::Paused));
        QVERIFY(loaded.first()->errorMessage.isEmpty());
        qDeleteAll(loaded);
    }

    void gameRoundTrip()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        GameInfo game;
        game.id = QStringLiteral("g1");
        game.name = QStringLiteral("Game One");
        game.downloadUrl = QStringLiteral("http://127.0.0.1/g1.zip");
        game.fileSize = 3'000'000'000LL;
        game.fileHash = QStringLiteral("cafe");
        game.coverUrl = QStringLiteral("cover.png");
        game.bannerUrl = QStringLiteral("banner.png");
        game.accentColor = QStringLiteral("#ff8800");
        game.description = QStringLiteral("描述");
        game.installType = QStringLiteral("archive");
        game.installDir = QStringLiteral("GameOne");
        game.launchExe = QStringLiteral("bin/game");
        game.launchArgs = QStringLiteral("--fullscreen");
        game.installerArgs = QStringLiteral("/S");
        game.version = QStringLiteral("1.2");
        game.addedAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0));
        // Not stored: they come back empty.
        game.partUrls = QStringList{"http://127.0.0.1/p1"};
        game.connectionCount = 4;
        // filePath left empty: a catalogue game that is not downloaded yet
        // must still be stored despite file_path being NOT NULL.
        QVERIFY(Database::instance()->saveGame(&game));

        const QList<GameInfo *> games = Database::instance()->loadGames();
        QCOMPARE(games.size(), 1);
        std::unique_ptr<GameInfo> back(games.first());
        QCOMPARE(back->id, game.id);
        QCOMPARE(back->name, game.name);
        QVERIFY(back->filePath.isEmpty());
        QCOMPARE(back->downloadUrl, game.downloadUrl);
        QCOMPARE(back->fileSize, game.fileSize);
        QCOMPARE(back->fileHash, game.fileHash);
        QCOMPARE(back->coverUrl, game.coverUrl);
        QCOMPARE(back->bannerUrl, game.bannerUrl);
        QCOMPARE(back->accentColor, game.accentColor);
        QCOMPARE(back->description, game.description);
        QCOMPARE(back->installType, game.installType);
        QCOMPARE(back->installDir, game.installDir);
        QCOMPARE(back->launchExe, game.launchExe);
        QCOMPARE(back->launchArgs, game.launchArgs);
        QCOMPARE(back->installerArgs, game.installerArgs);
        QCOMPARE(back->version, game.version);
        QCOMPARE(back->addedAt, game.addedAt);
        QVERIFY(!back->completedAt.isValid());
        QVERIFY(back->partUrls.isEmpty());
        QCOMPARE(back->connectionCount, 0);

        RawDb raw(m_file);
        QCOMPARE(raw.scalar("SELECT completed_at FROM games").toString(), QString(""));
        QVERIFY(!raw.scalar("SELECT completed_at FROM games").isNull());
    }

    // Text that would change a statement built by concatenation is stored as
    // it stands.
    void hostileTextIsStoredVerbatim()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        const QString evil = QStringLiteral("x'); DROP TABLE games; --");
        GameInfo game;
        game.id = evil;
        game.name = evil;
        QVERIFY(Database::instance()->saveGame(&game));
        QVERIFY(Database::instance()->removeGame(QStringLiteral("nothing' OR '1'='1")));
        const QList<GameInfo *> games = Database::instance()->loadGames();
        QCOMPARE(games.size(), 1);
        QCOMPARE(games.first()->id, evil);
        qDeleteAll(games);
        QVERIFY(Database::instance()->removeGame(evil));
        QVERIFY(Database::instance()->loadGames().isEmpty());
    }

    void removeDeletesOnlyThatRow()
    {
        QVERIFY(Database::instance()->open(freshFile()));
        auto a = makeTask("a");
        auto b = makeTask("b");
        QVERIFY(Database::instance()->saveDownload(a.get()));
        QVERIFY(Database::instance()->saveDownload(b.get()));
        QVERIFY(Database::instance()->removeDownload("a"));
        const QList<DownloadTask *> loaded = Database::instance()->loadDownloads();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first()->id, QStringLiteral("b"));
        qDeleteAll(loaded);
    }

    void corruptFileIsMovedAside()
    {
        freshFile();
        QByteArray garbage(8192, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 131 + 7) & 0xff);
        {
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        QVERIFY(Database::instance()->open(m_file));
        auto task = makeTask("after");
        QVERIFY(Database::instance()->saveDownload(task.get()));

        const QStringList aside =
            QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);

        RawDb raw(m_file);
        QCOMPARE(raw.columns("games"), kGameColumns);
        QCOMPARE(raw.scalar("SELECT COUNT(*) FROM downloads").toInt(), 1);
    }

    void notReadyTouchesNothing()
    {
        freshFile();
        Database *db = Database::instance();
        db->close();
        QVERIFY(!db->isReady());
        auto task = makeTask("n");
        GameInfo game;
        game.id = QStringLiteral("n");
        // Every write says why it failed, in the store's one form.
        const QString notOpen = QStringLiteral("The database is not open.");
        QString error;
        QVERIFY(!db->saveDownload(task.get(), &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->saveDownloads({task.get()}, &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->saveDownloadsInPlace({task.get()}, &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->saveGame(&game, &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->saveGames({&game}, &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->removeDownload("n", &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(!db->removeGame("n", &error));
        QCOMPARE(std::exchange(error, QString()), notOpen);
        QVERIFY(db->loadDownloads().isEmpty());
        QVERIFY(db->loadGames().isEmpty());
        QVERIFY(QDir(m_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void unopenableFileLeavesDatabaseNotReady()
    {
        freshFile();
        // A folder where the file should be: SQLite cannot open it.
        QVERIFY(QDir().mkpath(m_file));
        QVERIFY(!Database::instance()->open(m_file));
        QVERIFY(!Database::instance()->isReady());
        QVERIFY(QFileInfo(m_file).isDir());
        QVERIFY(QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}).isEmpty());
    }

    void damagedPageRowsCarriedOver_data()
    {
        QTest::addColumn<QString>("damage");
        // The downloads table's own root page: every download is lost, the
        // games table is whole.
        QTest::newRow("root page of downloads") << "root";
        // One leaf in the middle: only the rows on that page are lost.
        QTest::newRow("a leaf in the middle") << "leaf";
    }

    void damagedPageRowsCarriedOver()
    {
        QFETCH(QString, damage);
        freshFile();
        QVERIFY(Database::instance()->open(m_file));
        QVERIFY(fillRows(300, 20));
        Database::instance()->close();

        QByteArray bytes = fileBytes(m_file);
        int page = -1;
        if (damage == QLatin1String("root")) {
            RawDb raw(m_file);
            page = raw.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'downloads'").toInt();
        } else {
            page = pageHolding(bytes, "files/" + rowId(150).toUtf8() + ".zip");
        }
        QVERIFY(page > 1);
        zeroPage(bytes, page);
        QVERIFY(writeBytes(m_file, bytes));

        QSignalSpy told(Database::instance(), &Database::storageProblem);
        QVERIFY(Database::instance()->open(m_file));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().at(0).toString().contains(QLatin1String("damaged")), qPrintable(told.first().at(0).toString()));

        // The damaged file is kept, byte for byte, for the user.
        const QStringList aside = QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(m_dir + "/" + aside.first()), bytes);
        QVERIFY(told.first().at(0).toString().contains(aside.first()));

        QStringList expectedGames;
        for (int i = 0; i < 20; ++i)
            expectedGames << QStringLiteral("game-%1").arg(i);
        expectedGames.sort();
        const QList<GameInfo *> games = Database::instance()->loadGames();
        QCOMPARE(games.size(), 20);
        for (const GameInfo *g : games)
            QCOMPARE(g->version, QStringLiteral("1.") + g->id.mid(5));
        QCOMPARE(gameIds(games), expectedGames);

        const QList<DownloadTask *> tasks = Database::instance()->loadDownloads();
        for (const DownloadTask *t : tasks)
            QCOMPARE(t->url, QStringLiteral("http://127.0.0.1/files/") + t->id + QStringLiteral(".zip"));
        const QStringList carried = ids(tasks);
        if (damage == QLatin1String("root")) {
            QCOMPARE(carried, QStringList{});
        } else {
            // Read from both ends up to the bad page.
            QVERIFY(carried.contains(rowId(0)));
            QVERIFY(carried.contains(rowId(299)));
            QVERIFY(!carried.contains(rowId(150)));
            QVERIFY2(carried.size() > 250, qPrintable(QString::number(carried.size())));
        }

        // Saving works again, and what is saved is there after a restart.
        auto fresh = makeTask("after-repair");
        QVERIFY(Database::instance()->saveDownload(fresh.get()));
        Database::instance()->close();
        QVERIFY(Database::instance()->open(m_file));
        QCOMPARE(told.size(), 1);
        QVERIFY(ids(Database::instance()->loadDownloads()).contains("after-repair"));
        RawDb raw(m_file);
        QCOMPARE(raw.scalar("PRAGMA quick_check").toString(), QStringLiteral("ok"));
        QCOMPARE(QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}, QDir::Files).size(), 1);
    }

    void writeToDamagedFileRepairsIt()
    {
        freshFile();
        QVERIFY(Database::instance()->open(m_file));
        QVERIFY(fillRows(100, 3));
        // Damaged while the program runs, as a failing disk would.
        RawDb probe(m_file);
        const int root = probe.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'downloads'").toInt();
        QByteArray bytes = fileBytes(m_file);
        zeroPage(bytes, root);
        bumpChangeCounter(bytes);
        QVERIFY(writeBytes(m_file, bytes));

        QSignalSpy told(Database::instance(), &Database::storageProblem);
        auto task = makeTask("saved-after-damage");
        QVERIFY(Database::instance()->saveDownload(task.get()));
        QCOMPARE(told.size(), 1);
        QCOMPARE(QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}, QDir::Files).size(), 1);
        QCOMPARE(gameIds(Database::instance()->loadGames()), QStringList({"game-0", "game-1", "game-2"}));

        Database::instance()->close();
        QVERIFY(Database::instance()->open(m_file));
        QCOMPARE(ids(Database::instance()->loadDownloads()), QStringList{"saved-after-damage"});
        QCOMPARE(told.size(), 1);
    }

    void missingColumnsAdded_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("dropped");

        QTest::newRow("games without version") << "games" << "version";
        QTest::newRow("games without name") << "games" << "name";
        QTest::newRow("games without a migrated column") << "games" << "install_dir";
        QTest::newRow("downloads without task_data") << "downloads" << "task_data";
        QTest::newRow("downloads without file_size") << "downloads" << "file_size";
    }

    void missingColumnsAdded()
    {
        QFETCH(QString, table);
        QFETCH(QString, dropped);
        freshFile();
        QVERIFY(Database::instance()->open(m_file));
        QVERIFY(fillRows(2, 2));
        Database::instance()->close();
        {
            RawDb raw(m_file);
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, dropped)));
            QVERIFY(!raw.columns(table).contains(dropped));
        }

        QVERIFY(Database::instance()->open(m_file));
        RawDb raw(m_file);
        QStringList columns = raw.columns(table);
        QStringList expected = table == QLatin1String("games") ? kGameColumns : kDownloadColumns;
        columns.sort();
        expected.sort();
        QCOMPARE(columns, expected);

        // The library and the queue see their rows, and saving works.
        QCOMPARE(gameIds(Database::instance()->loadGames()), QStringList({"game-0", "game-1"}));
        GameInfo game;
        game.id = QStringLiteral("new-game");
        game.name = QStringLiteral("New");
        game.version = QStringLiteral("2.0");
        game.installDir = QStringLiteral("New");
        QVERIFY(Database::instance()->saveGame(&game));
        auto task = makeTask("new-task");
        QVERIFY(Database::instance()->saveDownload(task.get()));
        const QStringList downloads = ids(Database::instance()->loadDownloads());
        QVERIFY(downloads.contains("new-task"));
        // Rows whose task_data was dropped can no longer be restored.
        QCOMPARE(downloads.size(), dropped == QLatin1String("task_data") ? 1 : 3);
        QCOMPARE(raw.scalar("SELECT version FROM games WHERE id = 'new-game'").toString(), QStringLiteral("2.0"));
        QCOMPARE(raw.scalar("SELECT install_dir FROM games WHERE id = 'new-game'").toString(), QStringLiteral("New"));
    }

    void readOnlyFileNeverReplaced_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("healthy file") << false;
        QTest::newRow("damaged file") << true;
    }

    void readOnlyFileNeverReplaced()
    {
        QFETCH(bool, damaged);
        freshFile();
        // Root writes through file permissions, so the file goes onto a
        // volume mounted read-only; anyone else gets a read-only folder.
        ScratchMount volume(m_dir + "/volume");
        const QString folder = volume.mounted ? volume.path : m_dir + "/locked";
        QDir().mkpath(folder);
        const QString file = folder + "/orvane.db";
        QVERIFY(Database::instance()->open(file));
        QVERIFY(fillRows(5, 2));
        Database::instance()->close();
        if (damaged) {
            RawDb raw(file);
            const int root = raw.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'downloads'").toInt();
            QByteArray bytes = fileBytes(file);
            zeroPage(bytes, root);
            QVERIFY(writeBytes(file, bytes));
        }
        const QByteArray before = fileBytes(file);
        if (volume.mounted) {
            QVERIFY(volume.makeReadOnly());
        } else {
            if (ProcessControl::runsAsRoot())
                QSKIP("root without a tmpfs mount cannot make a file read-only");
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const auto restore = qScopeGuard([&] {
            if (!volume.mounted)
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });

        QSignalSpy told(Database::instance(), &Database::storageProblem);
        const bool opened = Database::instance()->open(file);
        QCOMPARE(told.size(), 1);
        if (damaged) {
            QVERIFY(!opened);
            QVERIFY(told.first().at(0).toString().contains(QLatin1String("damaged")));
        } else {
            QVERIFY(opened);
            QVERIFY(!Database::instance()->isWritable());
            QVERIFY(told.first().at(0).toString().contains(QLatin1String("cannot be written")));
            QCOMPARE(ids(Database::instance()->loadDownloads()).size(), 5);
            QCOMPARE(gameIds(Database::instance()->loadGames()).size(), 2);
        }
        auto task = makeTask("not-saved");
        QString error;
        QVERIFY(!Database::instance()->saveDownload(task.get(), &error));
        QVERIFY2(error.startsWith(damaged ? QStringLiteral("The database is not open.")
                                          : QStringLiteral("The database file cannot be written:")),
                 qPrintable(error));
        QVERIFY(!Database::instance()->saveDownloads({task.get()}));
        QVERIFY(!Database::instance()->removeDownload(rowId(0)));
        // Told once, not at every failed save.
        QCOMPARE(told.size(), 1);
        Database::instance()->close();
        QCOMPARE(fileBytes(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"orvane.db"});
    }

    void lockedFileWaitedFor()
    {
        freshFile();
        QVERIFY(Database::instance()->open(m_file));
        QVERIFY(fillRows(3, 1));
        Database::instance()->close();
        const QByteArray before = fileBytes(m_file);

        const QString sqlite = QStandardPaths::findExecutable("sqlite3");
        if (sqlite.isEmpty())
            QSKIP("sqlite3 is not installed (scripts/deps.sh test)");
        // Another program holds the file in an exclusive transaction.
        QProcess other;
        other.start(sqlite, {m_file});
        QVERIFY(other.waitForStarted());
        other.write(".timeout 10000\nBEGIN EXCLUSIVE;\n");
        // Locked once a reader that does not wait is turned away.
        const auto readable = [this] {
            const QString name = QUuid::createUuid().toString();
            bool ok = false;
            {
                QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
                probe.setDatabaseName(m_file);
                ok = probe.open() && QSqlQuery(QStringLiteral("SELECT COUNT(*) FROM games"), probe).next();
                probe.close();
            }
            QSqlDatabase::removeDatabase(name);
            return ok;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!readable(), 10000);

        QSignalSpy reopened(Database::instance(), &Database::opened);
        QSignalSpy told(Database::instance(), &Database::storageProblem);
        QVERIFY(!Database::instance()->open(m_file));
        QVERIFY(!Database::instance()->isReady());
        QCOMPARE(told.size(), 0);
        QCOMPARE(fileBytes(m_file), before);
        QVERIFY(QDir(m_dir).entryList(QStringList{"orvane.db.corrupt-*"}).isEmpty());

        other.write("COMMIT;\n.quit\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(Database::instance()->isReady(), 15000);
        QCOMPARE(reopened.size(), 1);
        QCOMPARE(told.size(), 0);
        QCOMPARE(ids(Database::instance()->loadDownloads()), QStringList({rowId(0), rowId(1), rowId(2)}));
        auto task = makeTask("after-lock");
        QVERIFY(Database::instance()->saveDownload(task.get()));
    }

    // The file was locked at start and frees up after the user added a game
    // and downloads: the stored rows join them (the window wires this to
    // opened()), nothing the user added is replaced, and all of it is in the
    // file at the next start.
    void lateOpenMergedWithWhatWasAdded()
    {
        freshFile();
        QVERIFY(Database::instance()->open(m_file));
        auto storedTask = makeTask("stored");
        auto sameUrl = makeTask("stored-same-url");
        sameUrl->url = QStringLiteral("http://127.0.0.1/files/both.zip");
        auto sameId = makeTask("mine-and-stored");
        sameId->fileName = QStringLiteral("stored-name.zip");
        for (DownloadTask *t : {storedTask.get(), sameUrl.get(), sameId.get()})
            QVERIFY(Database::instance()->saveDownload(t));
        // stored-only: not in the library this run; catalogue: in it with
        // catalogue fields only; played: in it with a file of this run.
        for (const char *id : {"stored-only", "catalogue", "played"}) {
            GameInfo game;
            game.id = QString::fromLatin1(id);
            game.name = QStringLiteral("stored ") + game.id;
            game.filePath = QStringLiteral("/stored/") + game.id;
            game.addedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
            game.completedAt = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6));
            QVERIFY(Database::instance()->saveGame(&game));
        }
        Database::instance()->close();

        SqliteLock lock;
        if (!lock.take(m_file))
            QSKIP("sqlite3 is not installed (scripts/deps.sh test)");
        QTRY_VERIFY_WITH_TIMEOUT(lock.isHeld(), 10000);
        QVERIFY(!Database::instance()->open(m_file));

        // Nothing starts: the added tasks only have to be kept.
        const int concurrent = Config::instance()->maxConcurrent();
        const auto restore = qScopeGuard([concurrent] { Config::instance()->setMaxConcurrent(concurrent); });
        Config::instance()->setMaxConcurrent(0);
        DownloadQueue queue(*Database::instance());
        GameLibrary library(*Database::instance());
        for (const char *id : {"mine", "mine-and-stored", "mine-same-url"}) {
            auto task = makeTask(QString::fromLatin1(id));
            if (task->id == QLatin1String("mine-same-url"))
                task->url = sameUrl->url;
            queue.addTask(task.release());
        }
        const auto addGame = [&library](const QString &id, const QString &filePath) {
            auto *game = new GameInfo;
            game->id = id;
            game->name = QStringLiteral("this run ") + id;
            game->filePath = filePath;
            game->addedAt = QDateTime::currentDateTime();
            library.addGame(game);
        };
        addGame(QStringLiteral("catalogue"), QString());
        addGame(QStringLiteral("played"), QStringLiteral("/this-run/played"));
        addGame(QStringLiteral("new"), QStringLiteral("/this-run/new"));

        qRegisterMetaType<DownloadTask *>();
        qRegisterMetaType<GameInfo *>();
        QSignalSpy gamesAdded(&library, &GameLibrary::gameAdded);
        QSignalSpy gamesUpdated(&library, &GameLibrary::gameUpdated);
        QSignalSpy tasksAdded(&queue, &DownloadQueue::taskAdded);
        connect(Database::instance(), &Database::opened, &library, [&] {
            library.mergeStored();
            queue.mergeStoredTasks();
        });
        QVERIFY(lock.release());
        QTRY_VERIFY_WITH_TIMEOUT(Database::instance()->isReady(), 15000);
        QVERIFY(Database::instance()->isWritable());

        QCOMPARE(taskIds(queue.tasks()), QStringList({"mine", "mine-and-stored", "mine-same-url", "stored"}));
        QCOMPARE(queue.findTask("mine-and-stored")->fileName, QStringLiteral("mine-and-stored.zip"));
        QCOMPARE(tasksAdded.size(), 1);
        QCOMPARE(tasksAdded.first().at(0).value<DownloadTask *>(), queue.findTask("stored"));

        QCOMPARE(library.games().size(), 4);
        QCOMPARE(library.game("stored-only")->filePath, QStringLiteral("/stored/stored-only"));
        QCOMPARE(library.game("catalogue")->filePath, QStringLiteral("/stored/catalogue"));
        QCOMPARE(library.game("catalogue")->addedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(library.game("catalogue")->name, QStringLiteral("this run catalogue"));
        QCOMPARE(library.game("played")->filePath, QStringLiteral("/this-run/played"));
        QVERIFY(!library.game("played")->completedAt.isValid());
        QCOMPARE(gamesAdded.size(), 1);
        QCOMPARE(gamesAdded.first().at(0).value<GameInfo *>(), library.game("stored-only"));
        QCOMPARE(gamesUpdated.size(), 1);
        QCOMPARE(gamesUpdated.first().at(0).value<GameInfo *>(), library.game("catalogue"));

        // The next start reads all of it back from the file.
        Database::instance()->close();
        QVERIFY(Database::instance()->open(m_file));
        QCOMPARE(ids(Database::instance()->loadDownloads()),
                 QStringList({"mine", "mine-and-stored", "mine-same-url", "stored"}));
        QList<GameInfo *> games = Database::instance()->loadGames();
        QHash<QString, QString> stored;
        for (const GameInfo *g : games)
            stored.insert(g->id, g->filePath);
        qDeleteAll(games);
        QCOMPARE(stored.value("stored-only"), QStringLiteral("/stored/stored-only"));
        QCOMPARE(stored.value("catalogue"), QStringLiteral("/stored/catalogue"));
        QCOMPARE(stored.value("played"), QStringLiteral("/this-run/played"));
        QCOMPARE(stored.value("new"), QStringLiteral("/this-run/new"));
        QCOMPARE(stored.size(), 4);
    }
};

ORVANE_TEST_MAIN(DatabaseTest)
#include "tst_database.moc"
