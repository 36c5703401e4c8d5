/*
 * Each test writes a real database into the default data folder, puts it in trouble (a zeroed
 * page, a read-only place or a lock), starts a Session with a MainWindow on it, and checks the
 * notices, the queue, the library and the files on disk. The helpers and tests share the Database
 * singleton and that one folder, so the database has to be closed before the file is spoiled,
 * before a second start and before the folder goes. The damage and lock tests start a second
 * session to prove that a download added during the trouble reached the disk.
 */
#include "processcontrol.h"
#include "sqlitelock.h"
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/messagedialog.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>


// What the user sees when the stored data is in trouble at start: the window
// comes up, tells it once in a notice that does not block it, and goes on
// storing what the user does where that is possible.
namespace {

QString dataFile()
{
    return Database::defaultFolder() + QStringLiteral("/orvane.db");
}

// An unreadable file and an empty one both give an empty array.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content; a short write counts as failure.
bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A database of the program's own making: `downloads` tasks and `games` games.
bool makeDatabase(int downloads, int games)
{
    QDir().mkpath(Database::defaultFolder());
    if (!Database::instance()->open(dataFile()))
        return false;
    bool ok = true;
    for (int i = 0; i < downloads && ok; ++i) {
        DownloadTask task;
        // Padding to three digits gives row-007 for 7, so sorting the ids as text keeps their
        // numeric order, and each marker such as row-150 fits one row only.
        task.id = QStringLiteral("row-%1").arg(i, 3, 10, QLatin1Char('0'));
        task.url = QStringLiteral("http://127.0.0.1/files/%1.zip").arg(task.id);
        task.fileName = task.id + QStringLiteral(".zip");
        task.savePath = TestProfile::root() + QStringLiteral("/Downloads");
        task.filePath = task.savePath + QLatin1Char('/') + task.fileName;
        task.fileSize = 1000 + i;
        task.status = DownloadTask::Paused;
        ok = Database::instance()->saveDownload(&task);
    }
    for (int i = 0; i < games && ok; ++i) {
        GameInfo game;
        game.id = QStringLiteral("game-%1").arg(i);
        game.name = QStringLiteral("Stored Game %1").arg(i);
        ok = Database::instance()->saveGame(&game);
    }
    // Closed even after a failed save, so that the next Session opens the file itself instead of
    // finding a connection already open.
    Database::instance()->close();
    return ok;
}

// Zeroes the page (counted from 1) that holds the first copy of `marker`.
bool zeroPageHolding(const QString &path, const QByteArray &marker)
{
    QByteArray bytes = fileBytes(path);
    // The SQLite header takes the first 100 bytes; anything shorter has no page size to read.
    if (bytes.size() < 100)
        return false;
    // The page size is stored big-endian at offset 16. 65536 does not fit in two bytes, so the
    // format writes it as 1.
    const int raw = (quint8(bytes.at(16)) << 8) | quint8(bytes.at(17));
    const int pageSize = raw == 1 ? 65536 : raw;
    const int at = bytes.indexOf(marker);
    // Covers two cases: the marker is missing (-1), or it lies in the first page, whose loss would
    // take the header and schema with it instead of just some rows.
    if (at < pageSize)
        return false;
    // Integer division gives an index from 0 here: with pages of 4096 bytes, a marker at 50000 is
    // in page 12, and bytes 49152 to 53247 are zeroed. The file keeps its length.
    const int page = at / pageSize;
    bytes.replace(page * pageSize, pageSize, QByteArray(pageSize, '\0'));
    return writeBytes(path, bytes);
}

// True only for a normal exit with code 0 within 30 seconds; a program that cannot be started
// gives false as well.
bool runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The data folder on a small tmpfs of its own, which can be turned
// read-only: root writes through file permissions. Root only.
struct DataVolume
{
    // Mounts over the data folder itself, so it must be created before makeDatabase puts a file
    // there. Without root no mount is tried and `mounted` stays false, which tells the test to
    // fall back on file permissions.
    DataVolume() : path(Database::defaultFolder())
    {
        QDir().mkpath(path);
        mounted = ProcessControl::runsAsRoot() && runProgram("mount", {"-t", "tmpfs", "-o", "size=8m", "orvane-test", path});
    }
    // Unmounting drops the files with the tmpfs. The database must be closed by then, as an open
    // file keeps the mount busy.
    ~DataVolume()
    {
        if (mounted)
            runProgram("umount", {path});
    }
    bool makeReadOnly() { return runProgram("mount", {"-o", "remount,ro", path}); }
    QString path;
    bool mounted = false;
};

// Hidden boxes can still be among the top-level widgets, hence the check for visibility. Returns
// null while no notice is up, which lets callers poll it.
MessageDialog *shownNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<MessageDialog *>(w);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

int noticesShown()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MessageDialog *>(w) && w->isVisible())
            ++count;
    }
    return count;
}

// The whole screen, notice and window together, for a person to look at.
void saveScreenshot(const QString &name)
{
    const QString build = qEnvironmentVariable("ORVANE_BINARY_DIR");
    const QString folder = QDir(build.isEmpty() ? QDir::currentPath() : build).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        qWarning() << "cannot write screenshot" << name;
}

// Adds a download the way the user does: the title bar's button, then the dialog.
bool addDownloadThroughDialog(MainWindow &window, const QString &url, const QString &folder)
{
    // Set just before the click on the start button, so true means that the form was found and
    // filled in, not that the download was accepted; callers check the queue for that.
    bool filled = false;
    QTimer poll;
    poll.setInterval(20);
    // The signal below does not return while the modal dialog runs its own event loop, so the
    // dialog has to be filled in from a timer that fires inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("addDownloadDialog"))
            return;
        // Stopped first, so that events handled during the click cannot run this a second time.
        poll.stop();
        QLineEdit *urlEdit = nullptr;
        QLineEdit *savePath = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().endsWith(QLatin1String("/game-setup.exe")))
                urlEdit = edit;
            else if (edit->text() == Config::instance()->downloadPath())
                savePath = edit;
        }
        QPushButton *start = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Start Download"))
                start = b;
        }
        if (!urlEdit || !savePath || !start) {
            // Closes the dialog, as otherwise the emit below would never return and the test would
            // hang.
            static_cast<QDialog *>(dialog)->reject();
            return;
        }
        urlEdit->setText(url);
        savePath->setText(folder);
        filled = true;
        start->click();
    });
    poll.start();
    emit window.findChild<TitleBar *>()->addDownloadClicked();
    return filled;
}

QStringList taskIds(const DownloadQueue *queue)
{
    QStringList ids;
    for (const DownloadTask *task : queue->tasks())
        ids << task->id;
    return ids;
}

} // namespace

// Qt Test runs initTestCase once before the tests and cleanup after each of them, also after one
// that failed or was skipped.
class StorageNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void damagedFile();
    void readOnlyFile();
    void lockedFileFreesUpLate();
};

void StorageNoticeTest::initTestCase()
{
    // Added downloads only have to be kept, not fetched.
    Config::instance()->setMaxConcurrent(0);
}

// A check that fails leaves its test at once, possibly with a notice still open, so leftovers are
// removed here. The database is closed before its folder is deleted.
void StorageNoticeTest::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MessageDialog *>(w))
            delete w;
    }
    Database::instance()->close();
    QDir(Database::defaultFolder()).removeRecursively();
}

void StorageNoticeTest::damagedFile()
{
    // 300 rows spread the downloads over several pages, so that zeroing one leaves others to
    // recover.
    QVERIFY(makeDatabase(300, 5));
    // A leaf page of the downloads table in the middle of it.
    QVERIFY(zeroPageHolding(dataFile(), "files/row-150.zip"));
    // Taken before the session starts, to be compared with the copy set aside.
    const QByteArray damaged = fileBytes(dataFile());
    const QString folder = TestProfile::freshDir(QStringLiteral("damaged-downloads"));
    const QString url = QStringLiteral("http://127.0.0.1:9/files/after-damage.bin");

    QString addedId;
    {
        Session session;
        MainWindow window(session);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(shownNotice());
        MessageDialog *notice = shownNotice();
        // Gives the notice time to be painted for the screenshot, and a second one time to turn up
        // before the count below.
        QTest::qWait(200);
        saveScreenshot(QStringLiteral("storage-notice-damaged"));

        const QStringList aside = QDir(Database::defaultFolder()).entryList({"orvane.db.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(Database::defaultFolder() + QLatin1Char('/') + aside.first()), damaged);
        QVERIFY(QFileInfo(dataFile()).isFile());
        QVERIFY(notice->text().contains(QLatin1String("damaged")));
        QVERIFY2(notice->text().contains(QDir::toNativeSeparators(Database::defaultFolder() + QLatin1Char('/') + aside.first())),
                 qPrintable(notice->text()));
        QVERIFY(notice->kind() == MessageDialog::Kind::Warning);
        QCOMPARE(noticesShown(), 1);

        auto *queue = session.queue();
        QVERIFY(queue);
        // What was on the zeroed page is lost, the rest came over.
        const int carried = queue->tasks().size();
        // Both bounds matter: 0 would mean that nothing was recovered, 300 that the zeroed page
        // held no download.
        QVERIFY2(carried > 0 && carried < 300, qPrintable(QString::number(carried)));
        QCOMPARE(session.library()->games().size(), 5);

        notice->button(QDialogButtonBox::Ok)->click();
        QTRY_COMPARE(noticesShown(), 0);
        QVERIFY(addDownloadThroughDialog(window, url, folder));
        QCOMPARE(queue->tasks().size(), carried + 1);
        // Relies on the queue appending a new download at its end.
        addedId = queue->tasks().last()->id;
        QCOMPARE(queue->tasks().last()->url, url);
        window.close();
    }

    // The next start: the fresh file holds the new download, and has nothing to tell.
    Database::instance()->close();
    // Declared before the window that uses it, so that it is destroyed after it.
    Session againSession;
    MainWindow again(againSession);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // The absence of a notice cannot be polled for, so a fixed wait gives one the chance to
    // appear.
    QTest::qWait(200);
    QCOMPARE(noticesShown(), 0);
    QVERIFY(taskIds(againSession.queue()).contains(addedId));
    QCOMPARE(againSession.queue()->findTask(addedId)->url, url);
}

void StorageNoticeTest::readOnlyFile()
{
    DataVolume volume;
    QVERIFY(makeDatabase(20, 3));
    if (volume.mounted) {
        QVERIFY(volume.makeReadOnly());
    } else {
        if (ProcessControl::runsAsRoot())
            QSKIP("root without a tmpfs mount cannot make a file read-only");
        QVERIFY(QFile::setPermissions(dataFile(), QFileDevice::ReadOwner));
        // Without write permission on the folder, no journal can be created beside the file
        // either; the execute bit stays because opening the file needs it.
        QVERIFY(QFile::setPermissions(volume.path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Declared after `volume`, so it runs first: the database is closed before the unmount.
    // Without a mount, the folder gets its write permission back, which cleanup needs to delete
    // what is in it.
    const auto restore = qScopeGuard([&] {
        Database::instance()->close();
        if (!volume.mounted)
            QFile::setPermissions(volume.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const QByteArray before = fileBytes(dataFile());

    {
        Session session;
        MainWindow window(session);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(shownNotice());
        QTest::qWait(200);
        saveScreenshot(QStringLiteral("storage-notice-read-only"));
        MessageDialog *notice = shownNotice();
        QVERIFY2(notice->text().contains(QLatin1String("cannot be written")), qPrintable(notice->text()));
        QVERIFY(notice->text().contains(QDir::toNativeSeparators(dataFile())));
        QCOMPARE(noticesShown(), 1);
        // The stored data is shown all the same.
        QCOMPARE(session.queue()->tasks().size(), 20);
        QCOMPARE(session.library()->games().size(), 3);
        notice->button(QDialogButtonBox::Ok)->click();
        QTRY_COMPARE(noticesShown(), 0);
        window.close();
    }
    QCOMPARE(fileBytes(dataFile()), before);
    // The name alone in the list shows that no journal or set-aside copy was left next to the
    // file.
    QCOMPARE(QDir(volume.path).entryList(QDir::Files | QDir::Hidden), QStringList{"orvane.db"});
}

// Locked at start and freed after the user added a download: the stored
// downloads and games appear in the running window, the user's download
// stays, the page shown stays, and all of it is there at the next start.
void StorageNoticeTest::lockedFileFreesUpLate()
{
    QVERIFY(makeDatabase(4, 2));
    SqliteLock lock;
    if (!lock.take(dataFile()))
        QSKIP("sqlite3 is not installed (scripts/deps.sh test)");
    // Taking the lock is not instant. A session started before it is held could open the file as
    // usual and the test would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(lock.isHeld(), 10000);
    const QString folder = TestProfile::freshDir(QStringLiteral("locked-downloads"));
    const QString url = QStringLiteral("http://127.0.0.1:9/files/while-locked.bin");
    const QStringList stored{"row-000", "row-001", "row-002", "row-003"};

    QString addedId;
    {
        Session session;
        MainWindow window(session);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *queue = session.queue();
        auto *library = session.library();
        QVERIFY(queue && library);
        // Makes sure that the start really met the lock, so that whatever appears later came in
        // after the release.
        QVERIFY(!Database::instance()->isReady());
        QVERIFY(queue->tasks().isEmpty());
        QVERIFY(library->games().isEmpty());

        QVERIFY(addDownloadThroughDialog(window, url, folder));
        QCOMPARE(queue->tasks().size(), 1);
        addedId = queue->tasks().first()->id;
        auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("contentStack"));
        QVERIFY(pages);
        // Noted after the download was added, to be compared once the stored data has arrived.
        const int page = pages->currentIndex();

        QVERIFY(lock.release());
        QTRY_VERIFY_WITH_TIMEOUT(Database::instance()->isReady(), 15000);
        // One added download plus four stored ones. Polled separately, since the queue may fill
        // only after the database reports ready.
        QTRY_COMPARE(queue->tasks().size(), 5);
        // In the running window the stored downloads line up behind the one added meanwhile.
        QCOMPARE(taskIds(queue), QStringList({addedId}) + stored);
        QCOMPARE(queue->findTask(addedId)->url, url);
        QCOMPARE(library->games().size(), 2);
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(noticesShown(), 0);
        window.close();
    }

    Database::instance()->close();
    Session againSession;
    MainWindow again(againSession);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QStringList ids = taskIds(againSession.queue());
    // The order after a restart is not part of this check, so both lists are sorted and only their
    // content counts.
    ids.sort();
    QStringList expected = stored + QStringList{addedId};
    expected.sort();
    QCOMPARE(ids, expected);
    QCOMPARE(againSession.library()->games().size(), 2);
}

// The test class is declared in a .cpp file, so the code that moc generates for its Q_OBJECT has
// to be included at the end.
ORVANE_TEST_MAIN_WITH(QApplication, StorageNoticeTest)
#include "tst_storagenotice.moc"
