// The user's journeys through the real window against a real nginx: the
// catalogue comes from the server, every action is a click on a widget, and
// every dialog is answered as it opens. A game here is a shell script that
// writes the arguments it was started with into a marker file.
#include "nginxserver.h"
#include "testdatabase.h"
#include "testfiles.h"
#include "testprofile.h"
#include "windowdriver.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadengine.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "install/installmanager.h"
#include "session/session.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int kJourneyMs = 60000;

// Creates the parent folders, replaces old content and returns true only if the whole of `data`
// was accepted. With `executable` set, the owner's execute bit is added to the permissions the
// file already has.
bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    // Closing flushes the buffered bytes, so a script is complete on disk before it becomes
    // executable.
    f.close();
    return !executable || QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// A file that cannot be opened reads as empty, so a caller cannot tell a missing file from an
// empty one by the result alone.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stand-in for a game: writes its arguments, one a line, to `marker`.
QByteArray gameScript(const QString &marker)
{
    // The arguments go to a `.part` file that is then renamed, because the tests wait for the
    // marker to exist and read it at once; written directly, it could be seen half filled. The
    // path sits in single quotes in the shell, so it must not contain one itself. Only `%1` is
    // replaced; `%s` is left for the shell's printf.
    return QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
        .arg(marker)
        .toUtf8();
}

// Turns a marker back into the argument list. "--level\n3\n" splits into "--level", "3" and an
// empty piece, and only that last empty piece is dropped, so an empty argument in the middle still
// shows up. A missing marker gives an empty list. An argument that held a line break would come
// back as two.
QStringList markerArguments(const QString &marker)
{
    QStringList lines = QString::fromUtf8(readFile(marker)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The digest as text, in the form the catalogue's fileHash takes.
QString sha256(const QString &path)
{
    return QString::fromLatin1(TestFiles::sha256OfFile(path));
}

// Adds up the body bytes of all requests for one path, whatever their method or status, so the
// ranges fetched over several connections count together. `target` must match the logged path
// exactly.
qint64 bodyBytesFor(const QList<NginxServer::AccessEntry> &log, const QByteArray &target)
{
    qint64 sum = 0;
    for (const NginxServer::AccessEntry &e : log) {
        if (e.target == target)
            sum += e.bodyBytesSent;
    }
    return sum;
}

// Each matching entry adds 1, the value of the true comparison. Other methods, such as HEAD, are
// not counted, so the result tells whether the file itself was asked for.
int getsFor(const QList<NginxServer::AccessEntry> &log, const QByteArray &target)
{
    int count = 0;
    for (const NginxServer::AccessEntry &e : log)
        count += e.method == "GET" && e.target == target;
    return count;
}

} // namespace

// One nginx serves the whole run, while each case works in its own folder, named after the test
// function, both under the document root and on the user's side. A test publishes its catalogue
// first and then builds a Session and a MainWindow on it.
class WindowJourneyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and also before each data row of one, so rows
    // do not inherit settings or library entries from one another.
    void init();

    void playDownloadsInstallsAndStartsTheGame_data();
    void playDownloadsInstallsAndStartsTheGame();
    void wrongDigestFailsTheDownload();
    void failingInstallerIsReported();
    void quitMidDownloadAndRestore();
    void addressFromTheDialog_data();
    void addressFromTheDialog();
    void reinstallRedownloadAndUninstall();

private:
    // Publishes the catalogue for this case and points the settings at it.
    void publish(const QList<QJsonObject> &games);
    // An archive game served at /<case>/<file>: a script at `launchExe` in
    // the archive, plus `padding` bytes of data.
    QJsonObject archiveGame(const QString &id, const QString &name, const QString &launchExe,
                            const QString &launchArgs, qint64 padding = 0, const QString &under = QString());
    // PLAY on the game's page, the install folder answered.
    bool playFromFolder(WindowDriver &driver, const QString &id, const QString &folder);
    // init() makes the markers folder; the script's redirection creates files but no folders, so a
    // game could not report its start without it.
    QString marker(const QString &id) const { return caseDir + QStringLiteral("/markers/") + id; }
    QString url(const QString &path) const { return nginx->url(path).toString(); }

    // Stays null when initTestCase() skips, so url() and publish() may only be used after it has
    // run through.
    std::unique_ptr<NginxServer> nginx;
    // The running test function's name, used as a path segment on the server and to name caseDir.
    // Data rows of one function share it.
    QString caseName;
    QString caseDir;
};

void WindowJourneyTest::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class, so none of them has to check for
    // the tools again.
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    if (TestFiles::findProgram(QStringLiteral("zip")).isEmpty())
        QSKIP("zip is not installed");
    nginx = std::make_unique<NginxServer>();
    // Four connections at 1 MiB/s each: a large game takes long enough to be
    // stopped part-way.
    nginx->addLocation(QStringLiteral("/slow/"), 1 << 20);
    QVERIFY2(nginx->start(), qPrintable(nginx->lastError()));
    // Opened once for the run; init() clears the library and the queue between cases instead of
    // opening it again.
    QVERIFY(Database::instance()->open());
    // Fusion is drawn by Qt itself on every platform, so the widgets do not depend on the
    // desktop's own theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
}

void WindowJourneyTest::init()
{
    // The rows of the first test all use the id "game"; an entry or task left by one row would be
    // taken for the next row's.
    TestDatabase::clearLibraryAndQueue();

    caseName = QString::fromLatin1(QTest::currentTestFunction());
    caseDir = TestProfile::freshDir(caseName);
    QDir().mkpath(caseDir + QStringLiteral("/markers"));
    Config *config = Config::instance();
    config->setWindowGeometry(QString());
    // publish() fills this in. The dialog test publishes nothing and so runs without a catalogue
    // address.
    config->setManifestApiUrl(QString());
    config->setDownloadPath(caseDir + QStringLiteral("/Downloads"));
    // Together with the limit of 1 MiB/s per connection under /slow/, this sets how long the large
    // download of quitMidDownloadAndRestore() takes.
    config->setMaxConnections(4);
    config->setMaxConcurrent(3);
    // quitMidDownloadAndRestore() closes the window in order to quit, which a window that hid in
    // the tray would not do.
    config->setMinimizeToTray(false);
}

// Has to run before the Session is built, as the tests do, so that the address is in the settings
// when the program starts.
void WindowJourneyTest::publish(const QList<QJsonObject> &games)
{
    QJsonArray list;
    for (const QJsonObject &g : games)
        list.append(g);
    const QString path = QStringLiteral("/%1/games.json").arg(caseName);
    QVERIFY(writeFile(nginx->docRoot() + path, QJsonDocument(QJsonObject{{QStringLiteral("games"), list}}).toJson()));
    Config::instance()->setManifestApiUrl(url(path));
}

// Packs a content folder into a zip under the document root and returns its catalogue entry. Size
// and digest are measured from the finished zip, so they agree with what the server sends. An
// empty object means that the padding or the zip could not be made; callers check for it before
// they publish.
QJsonObject WindowJourneyTest::archiveGame(const QString &id, const QString &name, const QString &launchExe,
                                           const QString &launchArgs, qint64 padding, const QString &under)
{
    const QString content = caseDir + QStringLiteral("/content-") + id;
    writeFile(content + QLatin1Char('/') + launchExe, gameScript(marker(id)), true);
    // Random bytes hardly compress, so the zip comes out about as large as the padding and the
    // download size can be chosen here.
    if (padding > 0 && (!QDir().mkpath(content + QStringLiteral("/data"))
                        || !TestFiles::writeRandomFile(content + QStringLiteral("/data/world.pak"), padding, 7)))
        return {};
    // With `under` empty the path is /<case>/<id>.zip. With "/slow" it becomes
    // /slow/<case>/<id>.zip, which falls under the location with the speed limit.
    const QString served = QStringLiteral("%1/%2/%3.zip").arg(under, caseName, id);
    const QString zipPath = nginx->docRoot() + served;
    if (!TestFiles::zipFolder(content, zipPath, padding > 0))
        return {};
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("downloadUrl"), url(served)},
            {QStringLiteral("fileSize"), QFileInfo(zipPath).size()},
            {QStringLiteral("fileHash"), sha256(zipPath)},
            {QStringLiteral("installType"), QStringLiteral("archive")},
            {QStringLiteral("launchExe"), launchExe},
            {QStringLiteral("launchArgs"), launchArgs}};
}

// The catalogue arrives some time after the window opens, so selecting the game is retried until
// it is listed. The answer is queued before the press because the dialog is answered as it opens.
// On return the folder has been chosen, but the download may still be running.
bool WindowJourneyTest::playFromFolder(WindowDriver &driver, const QString &id, const QString &folder)
{
    if (!WindowDriver::waitUntil([&] { return driver.selectGame(id); }, 10000))
        return false;
    driver.then(WindowDriver::chooseInstallFolder(folder));
    return driver.pressPlay() && WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000);
}

// `installedProgram` is relative to the folder the user chooses, and `arguments` is the exact list
// the game must receive, in order.
void WindowJourneyTest::playDownloadsInstallsAndStartsTheGame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("installedProgram");
    QTest::addColumn<QStringList>("arguments");
    // The archive lands in a folder with the game's name, and bin/run.sh keeps its place inside
    // it. "Ada Lumen" has to arrive as one argument although it contains a space.
    QTest::newRow("archive") << QStringLiteral("archive") << QStringLiteral("Lumen Drift/bin/run.sh")
                             << QStringList{QStringLiteral("--level"), QStringLiteral("3"),
                                            QStringLiteral("--pilot"), QStringLiteral("Ada Lumen")};
    // Here the folder is the one the setup program creates and the entry names in installDir, not
    // the game's name, which is "Harbor Lights".
    QTest::newRow("setup program") << QStringLiteral("installer") << QStringLiteral("Harbor/harbor.sh")
                                   << QStringList{QStringLiteral("--windowed")};
    QTest::newRow("three parts") << QStringLiteral("parts") << QStringLiteral("Tidewater/tide.sh")
                                 << QStringList{QStringLiteral("--tide"), QStringLiteral("high tide")};
}

// The first half prepares what the server offers for each kind; the second half is the same for
// all three. `targets` collects the paths that must turn up in the access log, which for a game in
// parts is one per part.
void WindowJourneyTest::playDownloadsInstallsAndStartsTheGame()
{
    QFETCH(QString, kind);
    QFETCH(QString, installedProgram);
    QFETCH(QStringList, arguments);

    const QString id = QStringLiteral("game");
    // launchArgs is a single string, so an argument with a space is put in double quotes: the
    // first row becomes --level 3 --pilot "Ada Lumen", which must split back into four arguments.
    QStringList quoted;
    for (const QString &a : arguments)
        quoted << (a.contains(QLatin1Char(' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    QJsonObject game;
    QByteArrayList targets;
    if (kind == QLatin1String("archive")) {
        game = archiveGame(id, QStringLiteral("Lumen Drift"), QStringLiteral("bin/run.sh"),
                           quoted.join(QLatin1Char(' ')), 300000);
        QVERIFY(!game.isEmpty());
        // The access log is searched by path, so scheme, host and port are cut off.
        targets << QUrl(game.value(QLatin1String("downloadUrl")).toString()).path().toUtf8();
    } else if (kind == QLatin1String("installer")) {
        // The setup program puts the game into the folder beside itself.
        const QString setup = QStringLiteral("/%1/harbor-setup.sh").arg(caseName);
        // The setup program keeps its own arguments too.
        const QByteArray script = "#!/bin/sh\nset -e\nprintf '%s\\n' \"$@\" > '" + marker(id).toUtf8()
                                  + ".setup'\nt=\"$(dirname \"$0\")/Harbor\"\nmkdir -p \"$t\"\n"
                                  "cat > \"$t/harbor.sh\" <<'GAME'\n"
                                  + gameScript(marker(id)) + "GAME\nchmod +x \"$t/harbor.sh\"\n";
        // The quoted 'GAME' delimiter stops the shell from expanding the inner script's "$@" while
        // setup runs, so harbor.sh still holds it when the game starts. The setup program's own
        // arguments go to a separate `.setup` marker, which keeps the two lists apart.
        QVERIFY(writeFile(nginx->docRoot() + setup, script));
        // This entry leaves out fileSize. launchExe is relative to installDir, which gives
        // Harbor/harbor.sh. The double space in installerArgs would yield a fourth, empty argument
        // if empty pieces were kept.
        game = {{QStringLiteral("id"), id},
                {QStringLiteral("name"), QStringLiteral("Harbor Lights")},
                {QStringLiteral("downloadUrl"), url(setup)},
                {QStringLiteral("fileHash"), sha256(nginx->docRoot() + setup)},
                {QStringLiteral("installType"), QStringLiteral("installer")},
                {QStringLiteral("installerArgs"), QStringLiteral("--quiet  --lang en")},
                {QStringLiteral("installDir"), QStringLiteral("Harbor")},
                {QStringLiteral("launchExe"), QStringLiteral("harbor.sh")},
                {QStringLiteral("launchArgs"), quoted.join(QLatin1Char(' '))}};
        targets << setup.toUtf8();
    } else {
        // The game is first built as one archive and then cut up, so fileSize and fileHash in the
        // entry describe the joined file while partHashes cover the pieces.
        game = archiveGame(id, QStringLiteral("Tidewater"), QStringLiteral("tide.sh"), quoted.join(QLatin1Char(' ')),
                           200000);
        QVERIFY(!game.isEmpty());
        const QString whole = nginx->docRoot() + QStringLiteral("/%1/%2.zip").arg(caseName, id);
        const QByteArray zip = readFile(whole);
        // Catches a failed read, which gives no bytes, and makes sure that no part is empty.
        QVERIFY(zip.size() > 3);
        QJsonArray partUrls;
        QJsonArray partHashes;
        // The division rounds down and the last part takes the rest: 200002 bytes give a third of
        // 66667 and parts of 66667, 66667 and 66668.
        const qint64 third = zip.size() / 3;
        for (int i = 0; i < 3; ++i) {
            // The number is padded to three digits, so the parts end in .001, .002 and .003.
            const QString path = QStringLiteral("/%1/parts/tide.zip.%2").arg(caseName).arg(i + 1, 3, 10, QLatin1Char('0'));
            const QByteArray piece = i < 2 ? zip.mid(i * third, third) : zip.mid(2 * third);
            QVERIFY(writeFile(nginx->docRoot() + path, piece));
            partUrls.append(url(path));
            partHashes.append(QString::fromLatin1(TestFiles::sha256(piece)));
            targets << path.toUtf8();
        }
        // With the whole archive gone from the server, the game can only be put together from its
        // parts.
        QVERIFY(QFile::remove(whole));
        // Nothing is stored at this base address; the files are at the addresses in partUrls.
        game.insert(QStringLiteral("downloadUrl"), url(QStringLiteral("/%1/parts/tide.zip").arg(caseName)));
        game.insert(QStringLiteral("partUrls"), partUrls);
        game.insert(QStringLiteral("partHashes"), partHashes);
    }
    publish({game});

    // Declared before the window, which holds on to it, so the window is destroyed first.
    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    const QString folder = caseDir + QStringLiteral("/Games");
    QVERIFY(playFromFolder(driver, id, folder));

    // The marker is the last link of the chain: it appears only after the download, the
    // installation and the start have all worked. On a timeout the page's status text tells how
    // far it got.
    QVERIFY2(WindowDriver::waitUntil([&] { return QFile::exists(marker(id)); }, kJourneyMs),
             qPrintable(driver.detailText(QStringLiteral("detailStatus"))));
    QCOMPARE(markerArguments(marker(id)), arguments);
    QCOMPARE(driver.unexpected(), QStringList());
    if (kind == QLatin1String("installer")) {
        // Split at spaces, empty pieces dropped.
        QCOMPARE(markerArguments(marker(id) + QStringLiteral(".setup")),
                 QStringList({QStringLiteral("--quiet"), QStringLiteral("--lang"), QStringLiteral("en")}));
    }

    // Downloaded from the server (every part of it), verified, installed
    // into the chosen folder; the page says so.
    QVERIFY(nginx->waitForIdle());
    // nginx writes an access line when a request ends, so the log is complete only once the server
    // is idle.
    const QList<NginxServer::AccessEntry> log = nginx->accessLog();
    for (const QByteArray &target : targets)
        QVERIFY2(getsFor(log, target) > 0, target.constData());
    // The execute bit has to survive the installation too, or the program could not be started.
    QVERIFY(QFileInfo(folder + QLatin1Char('/') + installedProgram).isExecutable());
    // The game can write its marker before the page is refreshed, so the status is polled.
    QTRY_COMPARE(driver.detailText(QStringLiteral("detailStatus")), QStringLiteral("Installed"));
    // A game's download task carries the game's id.
    DownloadTask *task = session.queue()->findTask(id);
    QVERIFY(task);
    QCOMPARE(task->status, int(DownloadTask::Completed));
}

void WindowJourneyTest::wrongDigestFailsTheDownload()
{
    QJsonObject game = archiveGame(QStringLiteral("bad"), QStringLiteral("Bad Digest"), QStringLiteral("run.sh"),
                                   QStringLiteral("--x"), 100000);
    QVERIFY(!game.isEmpty());
    // Still 64 hex digits long, so the transfer runs to its end and the failure comes from
    // comparing digests.
    game.insert(QStringLiteral("fileHash"), QString(64, QLatin1Char('0')));
    publish({game});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    // Set up before PLAY is pressed, so that an installation started at any point would be
    // counted.
    QSignalSpy installs(session.installer(), &InstallManager::installStarted);
    QVERIFY(playFromFolder(driver, QStringLiteral("bad"), caseDir + QStringLiteral("/Games")));

    DownloadQueue *queue = session.queue();
    QVERIFY(WindowDriver::waitUntil(
        [&] { return queue->findTask(QStringLiteral("bad"))->status == DownloadTask::Failed; }, kJourneyMs));
    DownloadTask *task = queue->findTask(QStringLiteral("bad"));
    QVERIFY2(task->errorMessage.contains(QStringLiteral("the checksum does not match")), qPrintable(task->errorMessage));
    QCOMPARE(driver.detailText(QStringLiteral("detailStatus")), QStringLiteral("Download Failed"));
    // No installation began and no marker exists, so the rejected archive was neither installed
    // nor run.
    QCOMPARE(installs.size(), 0);
    QVERIFY(!QFile::exists(marker(QStringLiteral("bad"))));

    // The downloads page names the reason in the game's row.
    QVERIFY(driver.clickTitleBarButton(QStringLiteral("All Downloads")));
    const QStringList texts = driver.rowTexts(QStringLiteral("Bad Digest"));
    QVERIFY2(texts.filter(QStringLiteral("the checksum does not match")).size() == 1, qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(driver.unexpected(), QStringList());
}

// Follows an exit code from the setup program to the user: the script ends with 3, and the same
// sentence must appear in the message box and in the task. What the script prints to stderr is not
// part of that sentence.
void WindowJourneyTest::failingInstallerIsReported()
{
    const QString setup = QStringLiteral("/%1/broken-setup.sh").arg(caseName);
    QVERIFY(writeFile(nginx->docRoot() + setup, "#!/bin/sh\necho 'disk full' >&2\nexit 3\n"));
    publish({{{QStringLiteral("id"), QStringLiteral("broken")},
              {QStringLiteral("name"), QStringLiteral("Broken Setup")},
              {QStringLiteral("downloadUrl"), url(setup)},
              {QStringLiteral("fileHash"), sha256(nginx->docRoot() + setup)},
              {QStringLiteral("installType"), QStringLiteral("installer")},
              {QStringLiteral("launchExe"), QStringLiteral("game.sh")}}});

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    QString title;
    QString text;
    // playFromFolder() does not fit here: the failure message has to be queued before the press as
    // well, and it appears only after download and setup, which may take longer than that helper's
    // 5 seconds.
    QVERIFY(WindowDriver::waitUntil([&] { return driver.selectGame(QStringLiteral("broken")); }, 10000));
    driver.then(WindowDriver::chooseInstallFolder(caseDir + QStringLiteral("/Games")));
    // Answers are used in the order they are queued, first the folder and then the message. The
    // title and text are written through the pointers while the box is open.
    driver.then(WindowDriver::answerMessage(QDialogButtonBox::Ok, &title, &text));
    QVERIFY(driver.pressPlay());
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, kJourneyMs));

    QCOMPARE(title, QStringLiteral("Install Failed"));
    QCOMPARE(text, QStringLiteral("Installer exited with code 3"));
    DownloadTask *task = session.queue()->findTask(QStringLiteral("broken"));
    // The message may be answered before the task is marked as failed, so the status is polled.
    QTRY_COMPARE(task->status, int(DownloadTask::Failed));
    QCOMPARE(task->errorMessage, text);
    // A failed installation never reads as installed, and the downloaded
    // setup program stays for another try.
    QVERIFY(driver.detailText(QStringLiteral("detailStatus")) != QLatin1String("Installed"));
    QVERIFY(QFile::exists(task->filePath));
    QCOMPARE(driver.unexpected(), QStringList());
}

// Runs the program twice within one process. The inner block is the first run, and its end
// destroys window and session; everything the second run knows comes from the database, the
// settings and the files on disk.
void WindowJourneyTest::quitMidDownloadAndRestore()
{
    // 32 MiB over four connections of 1 MiB/s each takes about 8 seconds. A third is reached after
    // nearly 3, which leaves time to quit before the end.
    const qint64 padding = 32 << 20;
    const QJsonObject game = archiveGame(QStringLiteral("deep"), QStringLiteral("Deep Archive"),
                                         QStringLiteral("deep.sh"), QStringLiteral("--seed 42"), padding,
                                         QStringLiteral("/slow"));
    QVERIFY(!game.isEmpty());
    publish({game});
    const qint64 size = game.value(QLatin1String("fileSize")).toInteger();
    const QByteArray target = QUrl(game.value(QLatin1String("downloadUrl")).toString()).path().toUtf8();
    const QString folder = caseDir + QStringLiteral("/Games");

    // Kept outside the block, because the task they are read from goes away with the first
    // session.
    qint64 atQuit = 0;
    QString filePath;
    {
        // Destroyed in reverse order, so the window goes while the session it refers to still
        // exists.
        auto session = std::make_unique<Session>();
        auto window = std::make_unique<MainWindow>(*session);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        WindowDriver driver(window.get());
        QVERIFY(playFromFolder(driver, QStringLiteral("deep"), folder));
        DownloadTask *task = session->queue()->findTask(QStringLiteral("deep"));
        QVERIFY(task);
        // Waits for a good share of the file, so that a restart from zero would clearly show in
        // the bytes sent later.
        QVERIFY(WindowDriver::waitUntil([&] { return task->downloadedBytes > size / 3; }, kJourneyMs));
        // A download that had already finished or failed would make the rest of the test
        // meaningless.
        QVERIFY2(task->status == DownloadTask::Downloading, qPrintable(task->statusText()));
        atQuit = task->downloadedBytes;
        filePath = task->filePath;
        // The user quits; the program ends with the download half done.
        window->close();
    }
    // The program's exit waits for the pause's synced checkpoint; a window
    // built again in this process must not read the file before it lands.
    DownloadEngine::waitForCleanCheckpoints();
    // An unfinished download is a pair of side files; the final name must not exist yet, or a
    // partial file could be taken for a complete one.
    QVERIFY(QFile::exists(filePath + QStringLiteral(".meta")));
    QVERIFY(QFile::exists(filePath + QStringLiteral(".download")));
    QVERIFY(!QFile::exists(filePath));
    QVERIFY(nginx->waitForIdle());
    // What the first run cost. The server is idle by now, so the broken connections are in the log
    // as well.
    const qint64 sentBefore = bodyBytesFor(nginx->accessLog(), target);

    // The catalogue is not published again, as its address is still in the settings. The session
    // must find the task by itself.
    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    DownloadTask *task = session.queue()->findTask(QStringLiteral("deep"));
    QVERIFY(task);
    // A restored download waits for the user and does not carry on by itself.
    QCOMPARE(task->status, int(DownloadTask::Paused));
    // The count shown lags the bytes on disk by a progress tick or two.
    QVERIFY2(task->downloadedBytes > 0 && task->downloadedBytes <= atQuit + (8 << 20),
             qPrintable(QStringLiteral("%1 of %2").arg(task->downloadedBytes).arg(atQuit)));
    QVERIFY(WindowDriver::waitUntil([&] { return driver.selectGame(QStringLiteral("deep")); }, 10000));
    QCOMPARE(driver.detailText(QStringLiteral("detailStatus")), QStringLiteral("Paused"));

    // RESUME asks nothing and carries on where the first run stopped.
    QVERIFY(driver.pressPlay());
    QVERIFY(WindowDriver::waitUntil([&] { return QFile::exists(marker(QStringLiteral("deep"))); }, kJourneyMs));
    QCOMPARE(markerArguments(marker(QStringLiteral("deep"))), QStringList({QStringLiteral("--seed"),
                                                                           QStringLiteral("42")}));
    QVERIFY(nginx->waitForIdle());
    // Only the second run's share, because the log still holds the first run's requests.
    const qint64 sentAfter = bodyBytesFor(nginx->accessLog(), target) - sentBefore;
    // Starting over would send at least the whole size. Resuming after a third should cost about
    // two thirds, and some overlap is allowed.
    QVERIFY2(sentAfter < size, qPrintable(QStringLiteral("fetched %1 of %2 again").arg(sentAfter).arg(size)));
    // Bytes from two runs make up this file; only the digest of the whole shows that they were
    // joined at the right offsets.
    QCOMPARE(sha256(filePath), game.value(QLatin1String("fileHash")).toString());
    QCOMPARE(driver.unexpected(), QStringList());
}

// An empty `refusal` marks the row whose address is accepted; the test branches on it.
void WindowJourneyTest::addressFromTheDialog_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("http") << QStringLiteral("http") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp") << QStringLiteral("Only http:// and https:// addresses can be downloaded.");
}

void WindowJourneyTest::addressFromTheDialog()
{
    QFETCH(QString, scheme);
    QFETCH(QString, refusal);

    // The space travels as %20 in the address and must be a space again in the saved file's name.
    const QString path = QStringLiteral("/%1/Field Notes.pdf").arg(caseName);
    // publish() is not called in this test, so the case's folder under the document root has to be
    // made here.
    QVERIFY(QDir().mkpath(nginx->docRoot() + QLatin1Char('/') + caseName));
    QVERIFY(TestFiles::writeRandomFile(nginx->docRoot() + path, 3 << 20, 5));
    QString address = url(path).replace(QStringLiteral(" "), QStringLiteral("%20"));
    // Swaps the first four letters, "http", for the scheme of the row: ftp keeps the same host and
    // path, and http leaves the address as it was.
    address.replace(0, 4, scheme);
    const QString folder = caseDir + QStringLiteral("/Papers");

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    GameLibrary *library = session.library();
    DownloadQueue *queue = session.queue();
    // A refused address keeps the dialog open, says why beside the field
    // and keeps what was typed; the user then closes it.
    QString shown;
    // Like `shown`, filled only if the dialog is still open after the attempt, so both stay empty
    // for an accepted address.
    QString kept;
    // Wraps the ready-made answer: it fills in and confirms the dialog first, then looks at what
    // became of it. A dialog that is no longer visible has accepted the address. Otherwise the
    // error and the typed text are read before the dialog is closed.
    driver.then([&](QWidget *dialog) {
        WindowDriver::addDownload(address, folder)(dialog);
        if (!dialog->isVisible())
            return;
        if (auto *error = dialog->findChild<QLabel *>(QStringLiteral("addUrlError")))
            shown = error->text();
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("addUrlEdit")))
            kept = edit->text();
        dialog->close();
    });
    QVERIFY(driver.clickTitleBarButton(QStringLiteral("Add a Download")));
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000));

    if (!refusal.isEmpty()) {
        QCOMPARE(shown, refusal);
        QCOMPARE(kept, address);
        // A refusal leaves nothing behind, neither a task nor a library entry.
        QVERIFY(queue->tasks().isEmpty());
        QVERIFY(library->games().isEmpty());
        QCOMPARE(driver.unexpected(), QStringList());
        return;
    }
    QCOMPARE(shown, QString());
    QCOMPARE(queue->tasks().size(), 1);
    DownloadTask *task = queue->tasks().first();
    QVERIFY(WindowDriver::waitUntil([&] { return task->status == DownloadTask::Completed; }, kJourneyMs));
    QCOMPARE(task->filePath, folder + QStringLiteral("/Field Notes.pdf"));
    QCOMPARE(TestFiles::sha256OfFile(task->filePath), TestFiles::sha256OfFile(nginx->docRoot() + path));
    // A plain download is a file, not a game: it stays on the downloads
    // page under the name the dialog suggested, and joins no library.
    QCOMPARE(task->gameName, QStringLiteral("Field Notes"));
    // That something does not happen cannot be polled for, so a late library entry gets a moment
    // to appear before the checks.
    QTest::qWait(200);
    QVERIFY(library->games().isEmpty());
    QCOMPARE(driver.gameIds(), QStringList());
    QCOMPARE(window.findChild<QStackedWidget *>(QStringLiteral("contentStack"))->currentIndex(), 1);
    QCOMPARE(driver.unexpected(), QStringList());
}

// The three stages build on each other: Reinstall needs the archive kept from the first download,
// Redownload starts from a deleted folder, and Uninstall acts on what the redownload installed.
void WindowJourneyTest::reinstallRedownloadAndUninstall()
{
    const QJsonObject game = archiveGame(QStringLiteral("iota"), QStringLiteral("Iota"), QStringLiteral("bin/iota.sh"),
                                         QStringLiteral("--again"), 200000);
    QVERIFY(!game.isEmpty());
    publish({game});
    const QByteArray target = QUrl(game.value(QLatin1String("downloadUrl")).toString()).path().toUtf8();
    const QString folder = caseDir + QStringLiteral("/Games");
    const QString installed = folder + QStringLiteral("/Iota");
    const QString program = installed + QStringLiteral("/bin/iota.sh");
    const QString started = marker(QStringLiteral("iota"));

    Session session;

    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    // A dialog or menu that went wrong ends the wait at once.
    const auto startedOrStuck = [&](const QString &file) {
        // The wait also ends on an unexpected dialog, so the file is checked once more; without
        // that, being stuck would count as a start.
        return WindowDriver::waitUntil([&] { return QFile::exists(file) || !driver.unexpected().isEmpty(); },
                                       kJourneyMs)
            && QFile::exists(file);
    };
    QVERIFY(playFromFolder(driver, QStringLiteral("iota"), folder));
    QVERIFY(startedOrStuck(started));
    QCOMPARE(driver.unexpected(), QStringList());
    QTRY_COMPARE(driver.detailText(QStringLiteral("detailStatus")), QStringLiteral("Installed"));

    // Reinstall: the game's program was damaged (it no longer writes its
    // marker); the kept archive brings it back without a download, and the
    // game starts again.
    {
        QFile damaged(program);
        // Truncating keeps the file's permissions, so the damaged program can still be started but
        // leaves no marker. The block closes the file before the reinstall replaces it.
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(damaged.write("#!/bin/sh\nexit 0\n") > 0);
    }
    // The old marker has to go, or it would pass for proof of a new start. The redownload below
    // does the same.
    QVERIFY(QFile::remove(started));
    QVERIFY(nginx->waitForIdle());
    // The count after the reinstall must equal this one, which shows that the archive on disk was
    // used.
    const int getsBefore = getsFor(nginx->accessLog(), target);
    QVERIFY(driver.chooseOption(QStringLiteral("Reinstall")));
    QVERIFY(startedOrStuck(started));
    QCOMPARE(driver.unexpected(), QStringList());
    QVERIFY(QFileInfo(program).isExecutable());
    QCOMPARE(getsFor(nginx->accessLog(), target), getsBefore);

    // Redownload, once the installed folder went missing: the archive is
    // fetched again, checked, installed and started.
    QVERIFY(QDir(installed).removeRecursively());
    QVERIFY(QFile::remove(started));
    QString question;
    driver.then(WindowDriver::answerMessage(QDialogButtonBox::Yes, nullptr, &question));
    QVERIFY(driver.chooseOption(QStringLiteral("Redownload")));
    QVERIFY(startedOrStuck(started));
    QCOMPARE(driver.unexpected(), QStringList());
    QVERIFY(question.startsWith(QLatin1String("Redownload \"Iota\"?")));
    QVERIFY(nginx->waitForIdle());
    // Compared with "greater than", because one download may fetch the file with several GET
    // requests.
    QVERIFY(getsFor(nginx->accessLog(), target) > getsBefore);
    DownloadQueue *queue = session.queue();
    // The redownload uses the game's existing task again instead of adding a second one.
    QCOMPARE(queue->tasks().size(), 1);
    QTRY_COMPARE(queue->tasks().first()->status, int(DownloadTask::Completed));

    // Uninstall: after a question that names the folder, the installed
    // files go and the game stays in the library, not installed; the
    // archive stays unless asked (a redownload goes to the configured
    // folder, so ask the game where it is installed).
    GameInfo *iota = session.library()->game(QStringLiteral("iota"));
    // The catalogue gave a relative path, but the library's entry now holds one that can be
    // checked directly. Both paths are copied before the uninstall, which may change the entry.
    const QString launchPath = iota->launchExe;
    // Tidied of doubled or trailing slashes, so that it can be found in the text of the question.
    const QString installedNow = QDir::cleanPath(iota->filePath);
    QVERIFY(QFileInfo(launchPath).isExecutable());
    QString question2;
    driver.then(WindowDriver::answerMessage(QDialogButtonBox::Yes, nullptr, &question2));
    QVERIFY(driver.chooseOption(QStringLiteral("Uninstall")));
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000));
    QVERIFY2(question2.startsWith(QLatin1String("Uninstall \"Iota\"?")), qPrintable(question2));
    QVERIFY2(question2.contains(QDir::toNativeSeparators(installedNow)), qPrintable(question2));
    QTRY_VERIFY(!QFileInfo::exists(launchPath));
    // The folder goes a moment after its last file.
    QTRY_VERIFY(!QFileInfo::exists(installedNow));
    QCOMPARE(driver.gameIds(), QStringList{QStringLiteral("iota")});
    QVERIFY(session.library()->game(QStringLiteral("iota")));
    QTRY_COMPARE(driver.detailText(QStringLiteral("detailStatus")), QStringLiteral("Not Installed"));
    // The archive outlives the uninstall, as the question was answered without asking for its
    // removal.
    QVERIFY(QFile::exists(queue->tasks().first()->filePath));
    QCOMPARE(driver.unexpected(), QStringList());
}

// The tests build real widgets, which need a QApplication.
ORVANE_TEST_MAIN_WITH(QApplication, WindowJourneyTest)
#include "tst_windowjourney.moc"
