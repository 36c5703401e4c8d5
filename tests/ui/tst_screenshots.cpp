// Renders every page and state of the window with sample data and writes
// each one as a PNG into <build>/screenshots/, to be looked at. Each picture
// must also show what it claims: the state's own status text, the rows and
// panels it is about, and more than a flat fill; and every text in view must
// be in the window's language. ORVANE_TEST_LANGUAGE=zh_CN runs the same in
// Simplified Chinese, into <build>/screenshots/zh_CN/.
#include "scriptcheck.h"
#include "testdatabase.h"
#include "testprofile.h"
#include "translationscope.h"

#include "base/config.h"
#include "base/languages.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "install/gamefolder.h"
#include "install/installmanager.h"
#include "ui/adddownloaddialog.h"
#include "ui/downloaditemwidget.h"
#include "ui/messagedialog.h"
#include "ui/downloadstatusbar.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/gameiconwidget.h"
#include "ui/installpathdialog.h"
#include "ui/librarymodel.h"
#include "ui/librarypage.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/playbutton.h"
#include "ui/settingsdialog.h"
#include "ui/titlebar.h"
#include "windowdriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Chooses the language for the whole run. initTestCase() loads a translation only when this
// differs from English, outputDir() picks the folder by it, and shoot() checks the texts in view
// against it. Without the variable the run is in English.
QString language()
{
    return qEnvironmentVariable("ORVANE_TEST_LANGUAGE", Languages::English);
}

// Works out the folder anew on each call. With ORVANE_BINARY_DIR=/b an English run gives
// /b/screenshots and a zh_CN run /b/screenshots/zh_CN, so one language does not overwrite
// another's pictures. Without the variable the current directory takes the place of the build
// folder.
QString outputDir()
{
    const QString build = qEnvironmentVariable("ORVANE_BINARY_DIR");
    const QString all = QDir(build.isEmpty() ? QDir::currentPath() : build).filePath(QStringLiteral("screenshots"));
    return language() == Languages::English ? all : all + QLatin1Char('/') + language();
}

// A text as the program shows it in the language in force.
QString shown(const char *context, const char *source)
{
    // The lookup needs the same context and source text that the program uses. Where no
    // translation has an entry, Qt returns the source text itself, which is how an English run
    // works with no translator loaded.
    return QCoreApplication::translate(context, source);
}

// Every text a user can see in `top` (and its tool tips); what the user
// typed or chose (a field's content) is theirs, not the program's.
QStringList visibleTexts(QWidget *top)
{
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        if (!text.trimmed().isEmpty())
            texts.append(text);
    };
    add(top->windowTitle());
    // findChildren() searches all levels below top but leaves out top itself, so it is put in
    // front to have its own tool tip and text read too.
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : std::as_const(widgets)) {
        // isVisibleTo() asks whether the widget would show once top is shown, so the pages of a
        // stack that are not current are skipped. Top itself is exempt from the test.
        if (w != top && !w->isVisibleTo(top))
            continue;
        add(w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(button->text());
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            add(combo->currentText());
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            add(spin->text());
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(edit->placeholderText());
        else if (auto *play = qobject_cast<PlayButton *>(w))
            add(play->currentText());
        else if (auto *list = qobject_cast<QListWidget *>(w)) {
            // The entries of a list widget are items, not child widgets, so findChildren() does
            // not reach them and their texts are read one by one here.
            for (int i = 0; i < list->count(); ++i)
                add(list->item(i)->text());
        }
    }
    return texts;
}

// Sample artwork: a gradient in the game's colour with a few bands, so a
// banner that is drawn shows up in the picture.
QString paintArt(const QString &path, QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour.darker(300));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    // Six translucent white discs run from left to right. Their alpha rises from 18 to 58 and
    // their centres from 0.15 to 0.85 of the width; on a banner 640 high each has a radius of 76.8
    // pixels.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + 8 * i));
        p.drawEllipse(QPointF(size.width() * (0.15 + 0.14 * i), size.height() * 0.4), size.height() * 0.12,
                      size.height() * 0.12);
    }
    // The painter lets go of the image before it is written to the file.
    p.end();
    image.save(path, "PNG");
    return path;
}

// Builds a name of exactly 200 characters. The start has 66 and each added phrase 28, so five
// rounds reach 206 and the cut takes off the last 6. The result is the same on each call, which
// lets the stored game and the list of accepted names agree.
QString longName()
{
    QString name = QStringLiteral("The Extraordinarily Long Chronicles of the Wandering Cartographer ");
    while (name.size() < 200)
        name += QStringLiteral("and the Endless Archipelago ");
    return name.left(200);
}

// Colours in a sparse grid of the picture: a render that failed (unstyled,
// blank, black) has only a handful.
int distinctColours(const QImage &image)
{
    // Looks at every seventh pixel in both directions, which is cheap and still crosses all parts
    // of the picture. A 1200 by 720 image gives 172 by 103 samples. shoot() asks for at least 12
    // different colours among them.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    }
    return seen.size();
}

// gamePage() sends this text through the installer's signal and gamePage_data() builds the
// expected status from it, so both sides stay equal in any language. In English it reads
// "Extracting 12/40: maps/coast2.map".
QString extractingText()
{
    return shown("ZipExtractor", "Extracting %1/%2: %3")
        .arg(QStringLiteral("12"), QStringLiteral("40"), QStringLiteral("maps/coast2.map"));
}

QString timedOutText()
{
    return shown("TransferWorker", "Chunk %1 timed out: no data for %2 seconds").arg(2).arg(30);
}

// Names the situation that a row of gamePage_data() asks for and that the switch in gamePage()
// sets up. A new value needs a row there and a case here, even if the case adds nothing.
enum class State {
    NoTask,
    Queued,
    Downloading,
    Paused,
    Failed,
    TaskInstalling,
    CompletedNotInstalled,
    InstallProgress,
    Installed,
    LongName,
    Reconnecting,
    WaitingForProxy,
};

// The wait a transfer reports after its connection broke off.
RetryState waitingFor(int attempt, qint64 inMs, const QString &proxy = QString())
{
    // Fills in the wait by hand, since no connection is ever tried. The limit of 30 tries and the
    // reason have to match the texts that the tests expect.
    RetryState retry;
    retry.attempt = attempt;
    retry.maxAttempts = 30;
    // The moment of the next try is an absolute time on the wall clock, so the remaining time
    // shrinks from this call on. A wait of 7900 ms is expected to read as 8 s.
    retry.nextAtMs = QDateTime::currentMSecsSinceEpoch() + inMs;
    retry.reason = shown("RetryState", "connection refused");
    retry.proxy = proxy;
    return retry;
}

} // namespace

// Each test builds its own Session and MainWindow, puts them into a state and hands the widget to
// shoot(). Qt runs initTestCase() once, then init() before each test and each data row. What the
// tests share is the database, the configuration, the sample folders and the list of names, which
// only grows.
class ScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyFirstStart();
    void gamePage_data();
    void gamePage();
    void downloadsPageWithEveryStatus();
    void statusBarWithThreeDownloads();
    void friendsPanel();
    void settingsPages();
    void dialogs();
    void titleBarWithTwoThousandGames();
    void downloadsThatWaitOrFinished();
    void confirmations();
    void addressRefused();
    void libraryWithTwoThousandGames();

private:
    // Has to run before a Session is built, as the tests do it, so that the session's library
    // finds the games.
    void storeSampleGames();
    DownloadTask *addTask(Session &session, const QString &id, const QString &name, int status, double progress,
                          qint64 speed = 0, const QString &error = QString());
    // Saves the picture and makes the checks that go with it. A check that fails in here marks the
    // test as failed but returns only from this method; the calling test goes on.
    void shoot(const QString &name, QWidget *widget);

    QString artDir;
    // Holds the one program file that makes a game count as installed. Several tests point games
    // at it, so none of them may remove it.
    QString installedDir;
    // Keeps the translation in force for as long as the test object lives. It stays null in an
    // English run.
    std::unique_ptr<TranslationScope> translation;
    // The sample data's names, which no translation touches.
    QStringList names;
};

void ScreenshotsTest::initTestCase()
{
    // The translation comes before anything else because the expected texts are looked up while
    // the tests run, gamePage_data() included, and the windows take theirs when they are built.
    if (language() != Languages::English) {
        translation = std::make_unique<TranslationScope>(language());
        QVERIFY2(translation->loaded(), qPrintable(language()));
    }
    // These texts are sample data and read the same in every language, so the check in shoot()
    // must not report them. A test that shows a new name has to add it here or append it before
    // its picture is taken.
    names = QStringList{QStringLiteral("Lumen Drift"), QStringLiteral("Harbor Lights"), QStringLiteral("Tidewater"),
                        QStringLiteral("Deep Archive"), longName(), QStringLiteral("Sample game."),
                        QStringLiteral("Queued Quest"), QStringLiteral("Connecting Caverns"),
                        QStringLiteral("Downloading Dunes"), QStringLiteral("Paused Peaks"),
                        QStringLiteral("Completed Citadel"), QStringLiteral("Failed Fjords"),
                        QStringLiteral("Merging Marshes"), QStringLiteral("Installing Isles"),
                        QStringLiteral("Proxied Plains"), QStringLiteral("Field Notes"),
                        QStringLiteral("Cancelled Coast")};
    QVERIFY(QDir().mkpath(outputDir()));
    // The program's own style, under the stylesheet.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // No task ever starts: each one shows exactly the state it is given.
    Config *config = Config::instance();
    // With no download slots the queue has no room to start a task, so a state set by addTask() is
    // not changed by a real transfer.
    config->setMaxConcurrent(0);
    config->setManifestApiUrl(QString());
    config->setMinimizeToTray(false);
    config->setDownloadPath(TestProfile::root() + QStringLiteral("/Downloads"));
    // Opened once for the whole run; the tests store their games through this same instance.
    QVERIFY(Database::instance()->open());

    artDir = TestProfile::freshDir(QStringLiteral("art"));
    installedDir = TestProfile::freshDir(QStringLiteral("installed/Harbor Lights"));
    // An installed game is one whose program is in its folder.
    QFile program(installedDir + QStringLiteral("/harbor.sh"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    QVERIFY(program.write("#!/bin/sh\n") > 0);
    // Closing writes out the buffered bytes, so the program is complete on disk before the marker
    // is written and before a test looks for it.
    program.close();
    // Its installation says so, as one would: the folder is the game's.
    QVERIFY(GameFolder::writeMarker(installedDir, QStringLiteral("harbor"), {QStringLiteral("harbor.sh")}, false));
    // The ids must be those of storeSampleGames(), which builds its picture paths from them:
    // "tide" here makes tide-cover.png and tide-banner.png, and the stored game points to both.
    const struct { const char *id; const char *colour; } art[] = {
        {"lumen", "#7b4dff"}, {"harbor", "#ff8a3d"}, {"tide", "#1fb5a6"}, {"deep", "#3d7bff"}, {"long", "#d04f7a"}};
    for (const auto &a : art) {
        paintArt(artDir + QStringLiteral("/%1-cover.png").arg(QLatin1String(a.id)), QSize(128, 128),
                 QColor(QLatin1String(a.colour)));
        paintArt(artDir + QStringLiteral("/%1-banner.png").arg(QLatin1String(a.id)), QSize(1600, 640),
                 QColor(QLatin1String(a.colour)));
    }
}

// Runs before each row of gamePage() as well. The rows use the same game ids again, so a task left
// over from the row before would change the status that the next one checks.
void ScreenshotsTest::init()
{
    TestDatabase::clearLibraryAndQueue();
    Config::instance()->setWindowGeometry(QString());
}

void ScreenshotsTest::storeSampleGames()
{
    // The sizes are shifted as 64-bit numbers, because 2 << 30 does not fit an int. They come to 2
    // GiB, 734 MiB, 4 GiB and 300 MiB, and the last is a plain byte count. Tidewater has no
    // version, so the page is also drawn without one.
    const struct { const char *id; QString name; const char *colour; const char *version; qint64 size; } sample[] = {
        {"lumen", QStringLiteral("Lumen Drift"), "#7b4dff", "1.2.0", 2LL << 30},
        {"harbor", QStringLiteral("Harbor Lights"), "#ff8a3d", "0.9.4", 734LL << 20},
        {"tide", QStringLiteral("Tidewater"), "#1fb5a6", "", 4LL << 30},
        {"deep", QStringLiteral("Deep Archive"), "#3d7bff", "3.1.0", 300LL << 20},
        {"long", longName(), "#d04f7a", "10.0.0-beta.7", 123456789},
    };
    for (const auto &s : sample) {
        GameInfo game;
        game.id = QLatin1String(s.id);
        game.name = s.name;
        game.version = QLatin1String(s.version);
        game.fileSize = s.size;
        game.accentColor = QLatin1String(s.colour);
        // The artwork is given as paths of local files that initTestCase() painted, so the
        // pictures do not depend on a network.
        game.coverUrl = artDir + QStringLiteral("/%1-cover.png").arg(game.id);
        game.bannerUrl = artDir + QStringLiteral("/%1-banner.png").arg(game.id);
        game.downloadUrl = QStringLiteral("http://127.0.0.1:9/%1.zip").arg(game.id);
        game.installType = QStringLiteral("archive");
        game.description = QStringLiteral("Sample game.");
        game.addedAt = QDateTime::currentDateTime();
        // Only this game gets a folder and a program, and both exist on disk since initTestCase().
        // The others stay not installed.
        if (game.id == QLatin1String("harbor")) {
            game.filePath = installedDir;
            game.launchExe = installedDir + QStringLiteral("/harbor.sh");
        }
        QVERIFY(Database::instance()->saveGame(&game));
    }
}

// Puts a task into the queue and then forces it into the wanted state. The caller gets the pointer
// back to set more, such as the retry wait, and must then emit taskUpdated() again for the window
// to see it.
DownloadTask *ScreenshotsTest::addTask(Session &session, const QString &id, const QString &name, int status,
                                    double progress, qint64 speed, const QString &error)
{
    auto *queue = session.queue();
    auto *task = new DownloadTask;
    task->id = id;
    task->url = QStringLiteral("http://127.0.0.1:9/%1.zip").arg(id);
    task->fileName = id + QStringLiteral(".zip");
    task->gameName = name;
    task->savePath = TestProfile::root() + QStringLiteral("/Downloads");
    task->filePath = task->savePath + QLatin1Char('/') + task->fileName;
    // Every sample task is 1.5 GiB, or 1610612736 bytes. A progress of 0.42 therefore gives
    // 676457349 downloaded bytes, cut down to a whole number.
    task->fileSize = 1536LL << 20;
    queue->addTask(task);
    // The state is written after addTask(), so it replaces whatever the queue gave the task when
    // it took it in.
    task->status = DownloadTask::Status(status);
    task->downloadedBytes = qint64(progress * double(task->fileSize));
    task->speed = speed;
    task->errorMessage = error;
    // The fields are plain members and assigning to them tells nobody, so the signal is sent by
    // hand to bring the page, the rows and the status bar up to date.
    emit queue->taskUpdated(task);
    return task;
}

void ScreenshotsTest::shoot(const QString &name, QWidget *widget)
{
    QVERIFY(widget);
    // Layouts and style polish settle in the event loop.
    QTest::qWait(50);
    // grab() renders the widget itself, not the screen, so other windows do not get into the
    // picture. For the same reason a popup with a window of its own is missing from it.
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    // The image is measured in device pixels and the widget in logical ones. At a ratio of 2, a
    // window of 1200 by 720 has to give 2400 by 1440.
    QCOMPARE(image.size(), widget->size() * widget->devicePixelRatio());
    QVERIFY2(distinctColours(image) >= 12, qPrintable(name + QStringLiteral(" looks blank")));
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(image.save(path, "PNG"), qPrintable(path));
    // The texts are checked after the picture is saved, so a text in the wrong language can be
    // looked up in the file that shows it. The failure message lists all of them.
    const QStringList foreign = ScriptCheck::foreignTexts(visibleTexts(widget), language(), names);
    QVERIFY2(foreign.isEmpty(), qPrintable(name + QStringLiteral(" shows text that is not ") + language() + QStringLiteral(": ")
                                           + foreign.join(QStringLiteral(" | "))));
}

void ScreenshotsTest::emptyFirstStart()
{
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    QVERIFY(driver.gameIds().isEmpty());
    // init() has emptied the library, and index 1 is the page the window must then open on.
    QCOMPARE(window.findChild<QStackedWidget *>(QStringLiteral("contentStack"))->currentIndex(), 1);
    shoot(QStringLiteral("first-start-empty"), &window);
}

// Each row gives the state to set up, the game to select, the status text the page must show and
// the window's width. The tag becomes part of the picture's file name, so tags must be unique and
// fit for one.
void ScreenshotsTest::gamePage_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("gameId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("width");
    // The state travels as an int, a type Qt Test already knows, and gamePage() casts it back.
    const auto row = [](const char *tag, State state, const char *gameId, const QString &status, int width) {
        QTest::newRow(tag) << int(state) << QString::fromLatin1(gameId) << status << width;
    };
    // Also expected for a download that has completed: as long as nothing is installed, the
    // finished file alone does not change the status.
    const QString notInstalled = shown("GameState", "Not Installed");
    row("no-task", State::NoTask, "lumen", notInstalled, 1200);
    row("queued", State::Queued, "lumen", shown("GameState", "Queued"), 1200);
    row("downloading", State::Downloading, "tide", shown("GameState", "Downloading..."), 1200);
    row("paused", State::Paused, "deep", shown("GameState", "Paused"), 1200);
    row("failed", State::Failed, "lumen", shown("GameState", "Download Failed"), 1200);
    row("task-installing", State::TaskInstalling, "tide", shown("GameState", "Installing..."), 1200);
    row("completed-not-installed", State::CompletedNotInstalled, "deep", notInstalled, 1200);
    // The two values go in together. In English the result is "Installing... 45% - Extracting
    // 12/40: maps/coast2.map", where the lone percent sign between the markers stays as it is.
    row("install-progress", State::InstallProgress, "tide",
        shown("GameState", "Installing... %1%%2").arg(QStringLiteral("45"), QStringLiteral(" - ") + extractingText()),
        1200);
    row("installed", State::Installed, "harbor", shown("GameState", "Installed"), 1200);
    // The numbers belong to waitingFor(3, 7900) in gamePage(): third try, limit of 30, and 7.9
    // seconds read as 8.
    row("reconnecting", State::Reconnecting, "tide", shown("RetryState", "Reconnecting (try %1 of %2, next in %3 s)").arg(3).arg(30).arg(8), 1200);
    // The address and the reason are the ones that waitingFor() puts into the task. The reason is
    // looked up in the translation on both sides.
    row("waiting-for-proxy", State::WaitingForProxy, "lumen",
        shown("RetryState", "Waiting for the proxy %1 (%2)").arg(QStringLiteral("127.0.0.1:9"), shown("RetryState", "connection refused")), 1200);
    // The smallest window the program allows, too.
    row("long-name", State::LongName, "long", notInstalled, 1200);
    row("long-name-960", State::LongName, "long", notInstalled, 960);
}

void ScreenshotsTest::gamePage()
{
    QFETCH(int, state);
    QFETCH(QString, gameId);
    QFETCH(QString, status);
    QFETCH(int, width);

    storeSampleGames();
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(width, 720);
    WindowDriver driver(&window);
    // The game is selected before its task exists, so the page has to follow the signals sent
    // below and not merely read the state when it opens.
    QVERIFY(driver.selectGame(gameId));

    // Taken from the library so that the task and the title check use the stored name, the
    // 200-character one included.
    const QString name = session.library()->game(gameId)->name;
    auto *installer = session.installer();
    switch (State(state)) {
    case State::Queued:
        addTask(session, gameId, name, DownloadTask::Queued, 0);
        break;
    case State::Downloading:
        addTask(session, gameId, name, DownloadTask::Downloading, 0.42, 12 << 20);
        break;
    case State::Paused:
        addTask(session, gameId, name, DownloadTask::Paused, 0.3);
        break;
    case State::Failed:
        addTask(session, gameId, name, DownloadTask::Failed, 0.6, 0, timedOutText());
        break;
    case State::TaskInstalling:
        addTask(session, gameId, name, DownloadTask::Installing, 1.0);
        break;
    case State::CompletedNotInstalled:
        addTask(session, gameId, name, DownloadTask::Completed, 1.0);
        break;
    // The task is the same as for TaskInstalling. What differs is the installer's signals, sent by
    // hand with no installation running: they add the percentage and the file in hand to the
    // status.
    case State::InstallProgress:
        addTask(session, gameId, name, DownloadTask::Installing, 1.0);
        emit installer->installStarted(gameId);
        emit installer->installProgress(gameId, 45);
        emit installer->installDetailProgress(gameId, extractingText());
        break;
    case State::Reconnecting: {
        DownloadTask *task = addTask(session, gameId, name, DownloadTask::Downloading, 0.42);
        // The wait is set after addTask() has sent its update, so a second one is needed to make
        // the page show it.
        task->retry = waitingFor(3, 7900);
        emit session.queue()->taskUpdated(task);
        break;
    }
    case State::WaitingForProxy: {
        DownloadTask *task = addTask(session, gameId, name, DownloadTask::Connecting, 0);
        task->retry = waitingFor(1, 900, QStringLiteral("127.0.0.1:9"));
        emit session.queue()->taskUpdated(task);
        break;
    }
    // Nothing to add: the stored game alone decides what the page shows, and for Installed that is
    // its folder and program.
    case State::NoTask:
    case State::Installed:
    case State::LongName:
        break;
    }
    // Install progress reaches the page at most every 50 ms.
    QTRY_COMPARE(driver.detailText(QStringLiteral("detailStatus")), status);
    QCOMPARE(driver.detailText(QStringLiteral("detailTitle")), name);
    shoot(QStringLiteral("game-") + QString::fromLatin1(QTest::currentDataTag()), &window);
}

void ScreenshotsTest::downloadsPageWithEveryStatus()
{
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    // One row for each status the page has to draw. The statuses are kept as int because addTask()
    // takes them so, and the failed row carries a message of two sentences to show how a long
    // error is laid out.
    const struct { int status; const char *name; double progress; qint64 speed; QString error; } rows[] = {
        {DownloadTask::Queued, "Queued Quest", 0, 0, {}},
        {DownloadTask::Connecting, "Connecting Caverns", 0, 0, {}},
        {DownloadTask::Downloading, "Downloading Dunes", 0.37, 18 << 20, {}},
        {DownloadTask::Paused, "Paused Peaks", 0.55, 0, {}},
        {DownloadTask::Completed, "Completed Citadel", 1.0, 0, {}},
        {DownloadTask::Failed, "Failed Fjords", 0.2, 0,
         shown("TransferWorker", "Download failed: the checksum does not match (expected %1, got %2).")
                 .arg(QStringLiteral("3f2a9c01…"), QStringLiteral("9c01d7e2…"))
             + QLatin1Char(' ') + shown("TransferWorker", "The damaged data was discarded; the next attempt downloads the file again.")},
        {DownloadTask::Merging, "Merging Marshes", 1.0, 0, {}},
        {DownloadTask::Installing, "Installing Isles", 1.0, 0, {}},
    };
    // Gives the ids row1 to row8. None of them is in the library, so the rows live from the task's
    // own data.
    int n = 0;
    for (const auto &r : rows)
        addTask(session, QStringLiteral("row%1").arg(++n), QLatin1String(r.name), r.status, r.progress, r.speed,
                r.error);
    QVERIFY(driver.clickTitleBarButton(shown("TitleBar", "All Downloads")));
    // Each row is looked up by its game name, and the name is the failure message, so a missing
    // row is easy to tell.
    for (const auto &r : rows)
        QVERIFY2(driver.downloadRow(QLatin1String(r.name)), r.name);
    shoot(QStringLiteral("downloads-every-status"), &window);
    // The same rows once more in the narrow window, where long names and the error text have less
    // room. shoot() waits for the new layout before it draws.
    window.resize(960, 720);
    shoot(QStringLiteral("downloads-every-status-960"), &window);
}

void ScreenshotsTest::statusBarWithThreeDownloads()
{
    storeSampleGames();
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    addTask(session, QStringLiteral("lumen"), QStringLiteral("Lumen Drift"), DownloadTask::Downloading, 0.25, 9 << 20);
    addTask(session, QStringLiteral("tide"), QStringLiteral("Tidewater"), DownloadTask::Downloading, 0.6, 14 << 20);
    // A task that is still connecting has no speed yet, so the bar is shown with two running
    // transfers and one that adds nothing to the total.
    addTask(session, QStringLiteral("deep"), QStringLiteral("Deep Archive"), DownloadTask::Connecting, 0, 0);
    auto *bar = window.findChild<DownloadStatusBar *>();
    QTRY_VERIFY(bar->isVisible());
    shoot(QStringLiteral("status-bar-three-downloads"), &window);
    // The bar alone, as a picture of its own. The check for 12 colours then applies to this small
    // strip and not to the whole window.
    shoot(QStringLiteral("status-bar-three-downloads-bar"), bar);
}

void ScreenshotsTest::friendsPanel()
{
    storeSampleGames();
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    QVERIFY(driver.clickTitleBarButton(shown("TitleBar", "Friends")));
    QVERIFY(window.findChild<FriendsPanel *>()->isVisible());
    shoot(QStringLiteral("friends-panel"), &window);
}

void ScreenshotsTest::settingsPages()
{
    // The window installs the application's stylesheet.
    Session session;
    MainWindow window(session);
    SettingsDialog dialog(&window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *nav = dialog.findChild<QListWidget *>(QStringLiteral("settingsNavList"));
    QVERIFY(nav);
    // Named in English in every language, so the pictures compare side by side.
    const QStringList pages{QStringLiteral("general"), QStringLiteral("downloads"), QStringLiteral("proxy"),
                            QStringLiteral("about")};
    // The names above are matched to the pages by position. A page added to the dialog or moved in
    // it needs the same change in that list, or the count fails or a picture gets the wrong name.
    QCOMPARE(nav->count(), pages.size());
    for (int i = 0; i < nav->count(); ++i) {
        QListWidgetItem *item = nav->item(i);
        // An item is not a widget and cannot be clicked itself. The click goes to the list's
        // viewport, whose coordinates visualItemRect() uses.
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, Qt::NoModifier, nav->visualItemRect(item).center());
        QCOMPARE(nav->currentRow(), i);
        shoot(QStringLiteral("settings-") + pages.at(i), &dialog);
    }
}

void ScreenshotsTest::dialogs()
{
    storeSampleGames();
    Session session;
    MainWindow window(session);
    {
        // The inner block destroys this dialog before the next one opens, so the two are never on
        // screen together.
        AddDownloadDialog add(&window);
        add.show();
        QVERIFY(QTest::qWaitForWindowExposed(&add));
        shoot(QStringLiteral("dialog-add-download"), &add);
    }
    GameInfo *game = session.library()->game(QStringLiteral("deep"));
    QVERIFY(game);
    InstallPathDialog path(game, &window);
    path.show();
    QVERIFY(QTest::qWaitForWindowExposed(&path));
    shoot(QStringLiteral("dialog-install-path"), &path);
}

// Rows that wait to reconnect, finished rows with what they offer, and the
// line that says what a Cancel removed; the status bar names the wait.
void ScreenshotsTest::downloadsThatWaitOrFinished()
{
    storeSampleGames();
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    auto *queue = session.queue();
    DownloadTask *reconnecting = addTask(session, QStringLiteral("tide"), QStringLiteral("Tidewater"),
                                         DownloadTask::Downloading, 0.42);
    // No update is sent for this change here. The loop after the last task announces all of them
    // at once, when the waits are set.
    reconnecting->retry = waitingFor(3, 7900);
    DownloadTask *proxy = addTask(session, QStringLiteral("p1"), QStringLiteral("Proxied Plains"),
                                  DownloadTask::Connecting, 0);
    proxy->retry = waitingFor(1, 900, QStringLiteral("127.0.0.1:9"));
    // Three finished downloads that differ in their game: one in the library but not installed,
    // one installed, and one with no game in the library. The last is the row whose library button
    // is checked below.
    addTask(session, QStringLiteral("deep"), QStringLiteral("Deep Archive"), DownloadTask::Completed, 1.0);
    addTask(session, QStringLiteral("harbor"), QStringLiteral("Harbor Lights"), DownloadTask::Completed, 1.0);
    addTask(session, QStringLiteral("notes"), QStringLiteral("Field Notes"), DownloadTask::Completed, 1.0);
    DownloadTask *doomed = addTask(session, QStringLiteral("c1"), QStringLiteral("Cancelled Coast"),
                                   DownloadTask::Paused, 0.055);
    for (DownloadTask *task : queue->tasks())
        emit queue->taskUpdated(task);
    QVERIFY(driver.clickTitleBarButton(shown("TitleBar", "All Downloads")));

    // The answer is registered before the button is clicked, because it has to be in place when
    // the question opens. The picture is taken inside it, while the box is still up.
    driver.then([this](QWidget *box) {
        shoot(QStringLiteral("dialog-cancel-download"), box);
        qobject_cast<MessageDialog *>(box)->button(QDialogButtonBox::Yes)->click();
    });
    DownloadItemWidget *row = driver.downloadRow(QStringLiteral("Cancelled Coast"));
    QVERIFY(row);
    // The row's buttons are told apart by their translated tool tips, so a changed tool tip in the
    // program needs the same change here.
    for (QPushButton *button : row->findChildren<QPushButton *>()) {
        if (button->toolTip() == shown("DownloadItemWidget", "Cancel"))
            button->click();
    }
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000));
    // A cancelled task is expected to end as Failed and to stay in the queue, so its pointer is
    // still read after the cancel.
    QCOMPARE(doomed->status, int(DownloadTask::Failed));
    auto *notice = window.findChild<QLabel *>(QStringLiteral("downloadPageNotice"));
    QVERIFY(notice && notice->isVisible());
    QVERIFY(driver.downloadRow(QStringLiteral("Field Notes"))
                ->findChild<QPushButton *>(QStringLiteral("downloadItemLibrary"))
                ->isVisible());
    auto *bar = window.findChild<DownloadStatusBar *>();
    QTRY_VERIFY(bar->isVisible());
    // In English this is "Tidewater: Reconnecting (try 3 of 30, next in 8 s) (+1 more)". The one
    // more is Proxied Plains; the finished downloads and the cancelled one are not counted.
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("statusBarLabel"))->text(),
             shown("DownloadStatusBar", "%1: %2%3")
                 .arg(QStringLiteral("Tidewater"),
                      shown("RetryState", "Reconnecting (try %1 of %2, next in %3 s)").arg(3).arg(30).arg(8),
                      QCoreApplication::translate("DownloadStatusBar", " (+%n more)", nullptr, 1)));
    shoot(QStringLiteral("downloads-waiting-and-finished"), &window);
    shoot(QStringLiteral("status-bar-reconnecting"), bar);
}

// The questions asked before data goes: Delete of a finished download with
// the choice to delete its file, and Uninstall with the folder and size.
void ScreenshotsTest::confirmations()
{
    storeSampleGames();
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowDriver driver(&window);
    DownloadTask *finished = addTask(session, QStringLiteral("notes"), QStringLiteral("Field Notes"),
                                     DownloadTask::Completed, 1.0);
    {
        // The task never ran, so its file is made here: 307200 bytes at the path the task names,
        // for the question to have something to offer to delete. The block ends the file's life,
        // which closes it before the dialog opens.
        QFile file(finished->filePath);
        QVERIFY(QDir().mkpath(finished->savePath));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(300 << 10, 'n')) > 0);
    }
    QVERIFY(driver.clickTitleBarButton(shown("TitleBar", "All Downloads")));
    driver.then([this](QWidget *box) {
        QVERIFY(qobject_cast<MessageDialog *>(box)->checkBox());
        shoot(QStringLiteral("dialog-delete-finished-download"), box);
        // Answered with No, as the picture of the question is all that is wanted.
        qobject_cast<MessageDialog *>(box)->button(QDialogButtonBox::No)->click();
    });
    DownloadItemWidget *row = driver.downloadRow(QStringLiteral("Field Notes"));
    QVERIFY(row);
    for (QPushButton *button : row->findChildren<QPushButton *>()) {
        if (button->toolTip() == shown("DownloadItemWidget", "Delete"))
            button->click();
    }
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000));

    QVERIFY(driver.selectGame(QStringLiteral("harbor")));
    QString question;
    // The text is copied out because the box is gone by the time it is checked. The variable is
    // captured by reference and outlives the wait below.
    driver.then([this, &question](QWidget *box) {
        question = qobject_cast<MessageDialog *>(box)->text();
        shoot(QStringLiteral("dialog-uninstall"), box);
        qobject_cast<MessageDialog *>(box)->button(QDialogButtonBox::No)->click();
    });
    // Sends the page's own signal in place of a click on a menu or button, so the window's
    // handling of it and the question it asks are what run.
    emit window.findChild<GameDetailPage *>()->uninstallClicked(
        session.library()->game(QStringLiteral("harbor")));
    QVERIFY(WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000));
    QCOMPARE(driver.unexpected(), QStringList());
    // The question shows the folder in the system's own notation, with backslashes on Windows, so
    // the expected path is converted first.
    QVERIFY2(question.contains(QDir::toNativeSeparators(installedDir)), qPrintable(question));
    // After a No the program must still be there. The library test later points a game at this
    // same file.
    QVERIFY(QFile::exists(installedDir + QStringLiteral("/harbor.sh")));
}

void ScreenshotsTest::addressRefused()
{
    Session session;
    MainWindow window(session);
    AddDownloadDialog add(&window);
    add.show();
    QVERIFY(QTest::qWaitForWindowExposed(&add));
    add.findChild<QLineEdit *>(QStringLiteral("addUrlEdit"))->setText(QStringLiteral("not a url"));
    names.append(QStringLiteral("not a url")); // what the user typed, quoted back
    // Called directly, as the dialog's OK would. A refused address must leave the dialog open with
    // an error text, and both are checked before the picture.
    add.accept();
    QVERIFY(add.isVisible());
    QVERIFY(!add.urlErrorText().isEmpty());
    shoot(QStringLiteral("dialog-add-download-refused"), &add);
}

void ScreenshotsTest::titleBarWithTwoThousandGames()
{
    Session session;
    MainWindow window(session); // installs the application's stylesheet
    // The games outlive the bar whose icons point at them.
    std::vector<std::unique_ptr<GameInfo>> games;
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TitleBar(&host);
    layout->addWidget(bar);
    host.resize(1200, 56);
    for (int i = 0; i < 2000; ++i) {
        auto game = std::make_unique<GameInfo>();
        // Padded to four digits, so the ids run from g0000 to g1999 and g0001 below is the second
        // game.
        game->id = QStringLiteral("g%1").arg(i, 4, 10, QLatin1Char('0'));
        // The first letter runs through the alphabet and starts again after 26: number 27 is "B
        // Game 27". Games without a cover thus still differ from their neighbours.
        game->name = QStringLiteral("%1 Game %2").arg(QChar(u'A' + i % 26)).arg(i);
        // Every third game has a cover, 667 in all, and the remainder by 4 picks the artwork:
        // number 6 takes the one at index 2, "tide".
        if (i % 3 == 0)
            game->coverUrl = artDir + QStringLiteral("/%1-cover.png")
                                          .arg(QStringList{"lumen", "harbor", "tide", "deep"}.at(i % 4));
        bar->addGame(game.get());
        games.push_back(std::move(game));
    }
    bar->setSelectedGame(QStringLiteral("g0001"));
    // The generated names go on the accepted list before the picture, or shoot() would report them
    // in a run in another language.
    for (const auto &game : games)
        names.append(game->name);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // However many games, the row scrolls inside the bar: the window's own
    // buttons stay where the user can reach them.
    QCOMPARE(host.width(), 1200);
    auto *close = bar->findChild<QPushButton *>(QStringLiteral("titleBarCloseBtn"));
    QVERIFY(close);
    // The button's corner is translated into the host's coordinates, and the whole rectangle has
    // to lie inside the host, not just a part of it.
    QVERIFY(host.rect().contains(QRect(close->mapTo(&host, QPoint(0, 0)), close->size())));
    shoot(QStringLiteral("title-bar-2000-games"), &host);
}

void ScreenshotsTest::libraryWithTwoThousandGames()
{
    const QStringList art{"lumen", "harbor", "tide", "deep"};
    const char *colours[] = {"#7b4dff", "#ff8a3d", "#1fb5a6", "#3d7bff", "#d04f7a"};
    const char *words[] = {"Drift", "Quest", "Harbor", "Forge", "Lumen", "Tide"};
    QList<GameInfo *> stored;
    for (int i = 0; i < 2000; ++i) {
        auto *game = new GameInfo;
        game->id = QStringLiteral("g%1").arg(i, 4, 10, QLatin1Char('0'));
        game->name = QStringLiteral("Generated Game %1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(words[i % 6]));
        names.append(game->name);
        game->accentColor = QLatin1String(colours[i % 5]);
        // Sizes go from 64 MiB to 2368 MiB in 37 steps. The cast comes before the shift because 37
        // << 26 is more than an int can hold.
        game->fileSize = qint64(1 + i % 37) << 26;
        game->downloadUrl = QStringLiteral("http://127.0.0.1:9/%1.zip").arg(game->id);
        game->addedAt = QDateTime::currentDateTime();
        // Most games have covers; some show the tile until theirs comes.
        if (i % 5 != 4)
            game->coverUrl = artDir + QStringLiteral("/%1-cover.png").arg(art.at(i % 4));
        // One installed game among the 2000. It borrows the folder and program made for Harbor
        // Lights.
        if (i == 7) {
            game->filePath = installedDir;
            game->launchExe = installedDir + QStringLiteral("/harbor.sh");
        }
        stored.append(game);
    }
    QVERIFY(Database::instance()->saveGames(stored));
    // These objects only served to fill the database. The session is built afterwards and its
    // library loads games of its own.
    qDeleteAll(stored);

    Session session;

    MainWindow window(session);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The id is that of a stored game, which ties the task to its entry in the library. The
    // Downloading filter at the end relies on this.
    addTask(session, QStringLiteral("g0003"), QStringLiteral("Generated Game 0003 Forge"), DownloadTask::Downloading,
            0.4, 8 << 20);
    addTask(session, QStringLiteral("g0011"), QStringLiteral("Generated Game 0011 Harbor"), DownloadTask::Paused, 0.7, 0);
    auto *library = window.findChild<LibraryPage *>();
    QVERIFY(library);
    // With games in the library the window has to open on the library page, unlike in
    // emptyFirstStart().
    QCOMPARE(window.findChild<QStackedWidget *>(QStringLiteral("contentStack"))->currentWidget(), library);
    library->model()->flush();
    QCOMPARE(library->model()->rowCount(), 2000);
    // The covers in view are decoded off the window's thread.
    QTRY_VERIFY(!library->model()->data(library->model()->index(0), LibraryModel::CoverRole).value<QPixmap>().isNull());
    // The check above waits for the first cover only; this gives the others in view time to
    // arrive.
    QTest::qWait(300);
    shoot(QStringLiteral("library-2000-games"), &window);

    // The title bar keeps a short row with arrows when it overflows.
    auto *bar = window.findChild<TitleBar *>();
    window.resize(1000, 700);
    QTRY_COMPARE(window.width(), 1000);
    QTRY_VERIFY(bar->findChild<QPushButton *>(QStringLiteral("titleBarArrow"))->isVisible());
    // The bar must not hold a widget for each of the 2000 games, only for the few that the short
    // row shows.
    QVERIFY(bar->findChildren<GameIconWidget *>().size() <= 16);
    shoot(QStringLiteral("title-bar-2000-games-row"), bar);

    // The bar's search list, wide enough for whole names, drawn over the
    // window where it opens.
    auto *search = bar->findChild<QLineEdit *>(QStringLiteral("gameSearchEdit"));
    QTest::keyClicks(search, QStringLiteral("game 19"));
    // The completer's list is a window of its own, so grabbing the main window does not include
    // it. It is drawn onto the picture separately below.
    QAbstractItemView *list = bar->findChild<QCompleter *>()->popup();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(list->width() > search->width());
    QTest::qWait(100);
    QImage composite = window.grab().toImage();
    {
        QPainter painter(&composite);
        // The list's corner goes through screen coordinates into the window's, so it lands where
        // the user would see it.
        painter.drawPixmap(window.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    }
    const QString popupPath = outputDir() + QStringLiteral("/title-bar-search-list.png");
    QVERIFY(composite.save(popupPath, "PNG"));
    // This picture is put together here and does not pass through shoot(), so the colour check is
    // repeated.
    QVERIFY(distinctColours(composite) >= 12);
    // The list is closed before the field is cleared and the window goes back to its wide size for
    // the next pictures.
    QTest::keyClick(list, Qt::Key_Escape);
    search->clear();
    window.resize(1280, 800);
    QTRY_COMPARE(window.width(), 1280);

    // Searching narrows the grid as the user types.
    library->focusSearch();
    // No name contains "quest 1" as it stands, since the word comes after the number, as in
    // "Generated Game 0001 Quest". For the grid not to be empty, the two words must be matched on
    // their own.
    QTest::keyClicks(library->searchField(), QStringLiteral("quest 1"));
    // Read straight after the typing with no wait, so the filter has to take effect at once.
    QVERIFY(library->model()->rowCount() > 0 && library->model()->rowCount() < 2000);
    QTRY_VERIFY(!library->model()->data(library->model()->index(0), LibraryModel::CoverRole).value<QPixmap>().isNull());
    QTest::qWait(200);
    shoot(QStringLiteral("library-search"), &window);

    // The Downloading filter: the two games with a running or paused task.
    library->searchField()->clear();
    QPushButton *downloading = nullptr;
    // The filter buttons share one object name, so the translated text picks the right one. The
    // pointer stays null if no button has that text, which the check below reports.
    for (QPushButton *button : library->findChildren<QPushButton *>(QStringLiteral("libraryFilterBtn"))) {
        if (button->text() == shown("LibraryPage", "Downloading"))
            downloading = button;
    }
    QVERIFY(downloading);
    QTest::mouseClick(downloading, Qt::LeftButton);
    // The two are g0003, which is running, and g0011, which is paused. The search field was
    // cleared first, because a filter text still in force could hide them.
    QTRY_COMPARE(library->model()->rowCount(), 2);
    QTest::qWait(200);
    shoot(QStringLiteral("library-filter-downloading"), &window);
}

// The tests build widgets, so they need a full QApplication. The moc file is included after this
// line because the class with Q_OBJECT is defined in this source file and not in a header.
ORVANE_TEST_MAIN_WITH(QApplication, ScreenshotsTest)
#include "tst_screenshots.moc"
