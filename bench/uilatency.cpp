// How long the window's thread goes without serving its event loop, seen by
// a 10 ms timer on that thread, while the real main window does one thing:
//
//   idle        nothing (the window shown, an empty library)
//   downloads   three downloads at full speed from the URLs given
//   install     checking and installing a given archive with its game's page shown
//   firststart  a first start against a catalogue API (the library empty),
//               optionally with paused tasks already stored; runs until the
//               catalogue is in, then --seconds more
//   library     a start with --library-games games already stored (covers
//               from --covers), which opens on the library page; then words
//               typed into its search field key by key, and the grid scrolled
//               page by page to its end
//   floor       the same keys and scrolling on Qt's stock parts alone (a
//               QListView over a QSortFilterProxyModel of the same names),
//               the peer the library case is held against
//   tasks       a start with --seed-tasks paused tasks stored; once the
//               window is up, its downloads page is opened from the title
//               bar and paged down to its end
//   taskfloor   the same names in a stock QListView over a QStringListModel,
//               shown and paged down to its end: the peer of tasks
//
// Driven by bench/ui-latency.sh, which sets up the private profile, nginx and
// the files. Prints one line of key=value figures:
//   gap_p50_ms gap_p99_ms gap_max_ms (time between two timer runs; 10 is ideal),
//   after_paint_p99_ms after_paint_max_ms (the same over the gaps that ended
//   after the window's first paint),
//   stalls_over_100ms, built_ms (from the process start until the window is
//   constructed and shown), first_paint_ms and catalogue_ms (first start
//   only: to the window's first paint, and to the whole catalogue being in
//   the library), games (icons at the end), peak_rss_mib, window_busy_pct
//   (CPU time of the window's thread over the recorded span, per cent).
//
//   orvane-ui-latency --case downloads --url http://127.0.0.1:P/a.bin ... --dir D
//   orvane-ui-latency --case install --archive F --hash H --dir D
//   orvane-ui-latency --case firststart --api URL --seed-tasks 500 --seconds 8 --expect-games 2000
//   orvane-ui-latency --case idle --seconds 5
//   orvane-ui-latency --case hugecover --api URL --seconds 8 --expect-games 6
//       a first start whose games' covers and banners are huge images; once
//       the catalogue is in, every game's icon is clicked in turn, so each
//       page shows its banner
//   orvane-ui-latency --case library --library-games 20000 --covers DIR
//   (any case) --screenshot F   saves the window as it is at the end
//
// The library and floor cases add key_p50_ms key_max_ms (from a key press
// in the search field until the grid is painted again), scroll_p99_ms
// scroll_max_ms (one page down, to the end of its paint) and, for library,
// library_paint_ms (process start to the first paint of the grid).
// The tasks and taskfloor cases print tasks_page_ms (from the click on the
// title bar's downloads button, or the show of the plain list, until the
// list has painted) and scroll_p99_ms scroll_max_ms (one page down, to the
// end of its paint).

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "install/installmanager.h"
#include "session/session.h"
#include "ui/gameiconwidget.h"
#include "ui/librarymodel.h"
#include "ui/librarypage.h"
#include "ui/mainwindow.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

QElapsedTimer g_sinceStart;
qint64 g_firstPaintMs = -1;
qint64 g_catalogueMs = -1;
qint64 g_builtMs = -1;
qint64 g_libraryPaintMs = -1;

// Notes the first paint of a widget after arm().
class PaintStamp : public QObject
{
public:
    qint64 ms = -1;
    void arm()
    {
        ms = -1;
        since.start();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ms < 0 && since.isValid())
            ms = since.elapsed();
        return false;
    }

private:
    QElapsedTimer since;
};

// Notes the first paint of the library grid.
class GridPaint : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && g_libraryPaintMs < 0)
            g_libraryPaintMs = g_sinceStart.elapsed();
        return false;
    }
};

// What the user does on a library: words typed into the search field one
// key at a time and taken back, then the grid paged down to its end. Each
// step is timed from the key (or the scroll) until the grid has painted.
struct LibraryRun
{
    std::vector<double> keys;
    std::vector<double> scrolls;

    void run(QLineEdit *field, QAbstractItemView *view)
    {
        QElapsedTimer step;
        const QString words = QStringLiteral("game 1 quest");
        for (int round = 0; round < 3; ++round) {
            QList<QPair<int, QString>> presses;
            for (const QChar c : words)
                presses.append({c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c)});
            for (int i = 0; i < words.size(); ++i)
                presses.append({int(Qt::Key_Backspace), QString()});
            for (const auto &press : presses) {
                step.start();
                QKeyEvent down(QEvent::KeyPress, press.first, Qt::NoModifier, press.second);
                QKeyEvent up(QEvent::KeyRelease, press.first, Qt::NoModifier, press.second);
                QApplication::sendEvent(field, &down);
                QApplication::sendEvent(field, &up);
                settle(view);
                keys.push_back(step.nsecsElapsed() / 1e6);
            }
        }
        pageThrough(view, scrolls);
    }

    // The view paged down to its end (at most `maxPages`), each page timed
    // to the end of its paint.
    static void pageThrough(QAbstractItemView *view, std::vector<double> &scrolls, int maxPages = 400)
    {
        QElapsedTimer step;
        QScrollBar *bar = view->verticalScrollBar();
        // A large grid is laid out in batches over the next turns of the
        // loop; the scrolling starts once it has its full height.
        QElapsedTimer layout;
        layout.start();
        for (int last = -1; bar->maximum() != last && layout.elapsed() < 10000;) {
            last = bar->maximum();
            QEventLoop wait;
            QTimer::singleShot(100, &wait, &QEventLoop::quit);
            wait.exec();
        }
        for (int page = 0; page < maxPages && bar->value() < bar->maximum(); ++page) {
            step.start();
            bar->setValue(bar->value() + bar->pageStep());
            settle(view);
            scrolls.push_back(step.nsecsElapsed() / 1e6);
        }
    }

    // Delayed layouts and posted updates run, then the grid paints.
    static void settle(QAbstractItemView *view)
    {
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    }

    static double percentile(std::vector<double> values, double p)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
    }
};

// `count` games like a large catalogue's, stored before the window starts.
QStringList seedLibrary(int count, const QString &coverDir)
{
    QStringList covers;
    for (const QFileInfo &file : QDir(coverDir).entryInfoList({QStringLiteral("*.png")}, QDir::Files))
        covers.append(file.absoluteFilePath());
    const char *words[] = {"Drift", "Quest", "Run", "Forge", "Harbor", "Lumen"};
    QList<GameInfo *> games;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        auto *game = new GameInfo;
        game->id = QStringLiteral("game-%1").arg(i, 5, 10, QLatin1Char('0'));
        game->name = QStringLiteral("Game %1 %2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(words[i % 6]));
        game->fileSize = qint64(1 + i % 97) << 20;
        game->addedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i);
        game->downloadUrl = QStringLiteral("http://127.0.0.1:9/files/%1.zip").arg(game->id);
        if (!covers.isEmpty())
            game->coverUrl = covers.at(i % covers.size());
        games.append(game);
        names.append(game->name);
    }
    Database::instance()->saveGames(games);
    qDeleteAll(games);
    return names;
}

// Notes the first paint of anything in the window.
class FirstPaint : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && g_firstPaintMs < 0 && watched->isWidgetType())
            g_firstPaintMs = g_sinceStart.elapsed();
        return false;
    }
};

class GapRecorder : public QObject
{
public:
    GapRecorder()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) {
                gaps.push_back((now - last) / 1e6);
                ends.push_back(g_sinceStart.elapsed());
            }
            last = now;
        });
    }
    // The first gap runs from here, so a loop held up from the start (a
    // window built before the loop runs) counts as well.
    void start()
    {
        clock.start();
        last = 0;
        cpuAtStart = threadCpuNs();
        timer.start();
    }
    void stop()
    {
        timer.stop();
        wallNs = clock.nsecsElapsed();
        cpuNs = threadCpuNs() - cpuAtStart;
    }
    // CPU time the window's thread spent between start and stop, as a share
    // of the wall time: the part of that thread the window's work took.
    double busyPercent() const { return wallNs > 0 ? 100.0 * double(cpuNs) / double(wallNs) : 0; }

    // Over the gaps that ended after fromMs (process time), or all of them.
    double percentile(double p, qint64 fromMs = -1) const
    {
        std::vector<double> sorted;
        for (size_t i = 0; i < gaps.size(); ++i) {
            if (ends[i] > fromMs)
                sorted.push_back(gaps[i]);
        }
        if (sorted.empty())
            return 0;
        std::sort(sorted.begin(), sorted.end());
        const size_t index = std::min(sorted.size() - 1, size_t(p * (sorted.size() - 1) + 0.5));
        return sorted[index];
    }
    int over(double ms) const
    {
        return int(std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; }));
    }

    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 cpuAtStart = 0;
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
    std::vector<double> gaps;
    std::vector<qint64> ends;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
};

double peakRssMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void seedPausedTasks(int count, const QString &dir)
{
    QList<DownloadTask *> tasks;
    for (int i = 0; i < count; ++i) {
        auto *task = new DownloadTask;
        task->url = QStringLiteral("http://127.0.0.1:9/paused-%1.bin").arg(i);
        task->fileName = QStringLiteral("paused-%1.bin").arg(i);
        task->gameName = task->fileName;
        task->savePath = dir;
        task->filePath = QDir(dir).filePath(task->fileName);
        task->fileSize = 64 * 1024 * 1024;
        task->status = DownloadTask::Paused;
        tasks.append(task);
    }
    Database::instance()->saveDownloads(tasks);
    qDeleteAll(tasks);
}

template<typename T>
T *part(MainWindow &window)
{
    T *found = window.findChild<T *>();
    if (!found) {
        std::fprintf(stderr, "orvane-ui-latency: the window has no %s\n", T::staticMetaObject.className());
        std::exit(2);
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    g_sinceStart.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationName(QStringLiteral("Orvane"));

    QCommandLineParser parser;
    const QCommandLineOption caseOpt(QStringLiteral("case"), QStringLiteral("what to measure"), QStringLiteral("name"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("how long (idle, first start)"),
                                        QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption urlOpt(QStringLiteral("url"), QStringLiteral("a file to download"), QStringLiteral("url"));
    const QCommandLineOption dirOpt(QStringLiteral("dir"), QStringLiteral("scratch folder"), QStringLiteral("dir"));
    const QCommandLineOption archiveOpt(QStringLiteral("archive"), QStringLiteral("the archive to install"), QStringLiteral("file"));
    const QCommandLineOption hashOpt(QStringLiteral("hash"), QStringLiteral("its SHA-256"), QStringLiteral("hex"));
    const QCommandLineOption apiOpt(QStringLiteral("api"), QStringLiteral("catalogue API address"), QStringLiteral("url"));
    const QCommandLineOption seedOpt(QStringLiteral("seed-tasks"), QStringLiteral("paused tasks stored first"),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption bannerOpt(QStringLiteral("banner"), QStringLiteral("install: the game's banner image"),
                                       QStringLiteral("file"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"), QStringLiteral("the window at the end, as PNG"),
                                     QStringLiteral("file"));
    const QCommandLineOption expectOpt(QStringLiteral("expect-games"), QStringLiteral("first start: games to wait for"),
                                       QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption libraryOpt(QStringLiteral("library-games"),
                                        QStringLiteral("library, floor: games stored first"), QStringLiteral("n"),
                                        QStringLiteral("20000"));
    const QCommandLineOption coversOpt(QStringLiteral("covers"), QStringLiteral("library: folder of cover images"),
                                       QStringLiteral("dir"));
    parser.addOptions({caseOpt, secondsOpt, urlOpt, dirOpt, archiveOpt, hashOpt, apiOpt, seedOpt, expectOpt, bannerOpt,
                       shotOpt, libraryOpt, coversOpt});
    parser.process(app);
    const QString which = parser.value(caseOpt);
    const QString dir = parser.value(dirOpt).isEmpty() ? QDir::tempPath() : parser.value(dirOpt);
    QDir().mkpath(dir);

    Config::instance()->setManifestApiUrl(parser.value(apiOpt));
    Config::instance()->setDownloadPath(dir);
    if (parser.value(seedOpt).toInt() > 0 && which != QLatin1String("taskfloor")) {
        Database::instance()->open();
        seedPausedTasks(parser.value(seedOpt).toInt(), dir);
        // The stored tasks are what the user had before this start.
        if (which == QLatin1String("tasks"))
            g_sinceStart.restart();
    }

    if (which == QLatin1String("taskfloor")) {
        // Qt's own parts: the tasks' names in a string model, a plain list.
        QStringList names;
        for (int i = 0; i < parser.value(seedOpt).toInt(); ++i)
            names.append(QStringLiteral("paused-%1.bin").arg(i));
        QListView plain;
        plain.setModel(new QStringListModel(names, &plain));
        plain.setUniformItemSizes(true);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.resize(1280, 800);
        PaintStamp painted;
        plain.viewport()->installEventFilter(&painted);
        painted.arm();
        plain.show();
        while (painted.ms < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::vector<double> scrolls;
        LibraryRun::pageThrough(&plain, scrolls, 2000);
        std::printf("case=taskfloor tasks=%lld tasks_page_ms=%lld scroll_p99_ms=%.2f scroll_max_ms=%.2f "
                    "peak_rss_mib=%.0f\n",
                    static_cast<long long>(names.size()), static_cast<long long>(painted.ms),
                    LibraryRun::percentile(scrolls, 0.99), LibraryRun::percentile(scrolls, 1.0), peakRssMib());
        return 0;
    }

    QStringList libraryNames;
    if (which == QLatin1String("library") || which == QLatin1String("floor")) {
        Database::instance()->open();
        libraryNames = seedLibrary(parser.value(libraryOpt).toInt(), parser.value(coversOpt));
        // Covers and the rest are measured from here: the stored library is
        // what the user had before this start.
        g_sinceStart.restart();
    }

    GapRecorder recorder;
    FirstPaint firstPaint;
    // Measured from before the window exists: building it is part of a start.
    app.installEventFilter(&firstPaint);
    const bool firstStart = which == QLatin1String("firststart") || which == QLatin1String("hugecover");
    if (firstStart || which == QLatin1String("library"))
        recorder.start();

    if (which == QLatin1String("floor")) {
        // Qt's own parts: the names in a string model behind a filter proxy,
        // in a plain list view, the search field on top.
        QWidget plain;
        auto *layout = new QVBoxLayout(&plain);
        auto *field = new QLineEdit(&plain);
        auto *view = new QListView(&plain);
        auto *names = new QStringListModel(libraryNames, &plain);
        auto *filter = new QSortFilterProxyModel(&plain);
        filter->setSourceModel(names);
        filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
        view->setModel(filter);
        view->setUniformItemSizes(true);
        layout->addWidget(field);
        layout->addWidget(view);
        QObject::connect(field, &QLineEdit::textChanged, filter, &QSortFilterProxyModel::setFilterFixedString);
        plain.resize(1280, 800);
        plain.show();
        field->setFocus();
        LibraryRun run;
        QTimer::singleShot(500, &app, [&] {
            recorder.start();
            run.run(field, view);
            app.quit();
        });
        app.exec();
        recorder.stop();
        std::printf("case=floor games=%lld key_p50_ms=%.2f key_max_ms=%.2f scroll_p99_ms=%.2f scroll_max_ms=%.2f "
                    "peak_rss_mib=%.0f\n",
                    static_cast<long long>(libraryNames.size()), LibraryRun::percentile(run.keys, 0.5),
                    LibraryRun::percentile(run.keys, 1.0), LibraryRun::percentile(run.scrolls, 0.99),
                    LibraryRun::percentile(run.scrolls, 1.0), peakRssMib());
        return 0;
    }

    GridPaint gridPaint;
    Session session;
    MainWindow window(session);
    window.resize(1280, 800);
    window.show();
    g_builtMs = g_sinceStart.elapsed();

    const int seconds = parser.value(secondsOpt).toInt();
    bool failed = false;
    QString note;
    LibraryRun libraryRun;
    PaintStamp tasksPaint;
    std::vector<double> taskScrolls;
    if (which == QLatin1String("tasks")) {
        // The user opens the downloads page once the window is up, and pages
        // through it.
        recorder.start();
        QTimer::singleShot(500, &app, [&] {
            auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("downloadList"));
            if (!list) {
                failed = true;
                note = QStringLiteral("no download list");
                app.quit();
                return;
            }
            list->viewport()->installEventFilter(&tasksPaint);
            tasksPaint.arm();
            emit part<TitleBar>(window)->showDownloads();
            while (tasksPaint.ms < 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            LibraryRun::pageThrough(list, taskScrolls, 2000);
            if (list->model()->rowCount() != parser.value(seedOpt).toInt()) {
                failed = true;
                note = QStringLiteral("tasks missing");
            }
            app.quit();
        });
    } else if (which == QLatin1String("library")) {
        auto *page = part<LibraryPage>(window);
        page->view()->viewport()->installEventFilter(&gridPaint);
        // Once the grid is up (and its first covers decoded), the user types
        // and scrolls.
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&, poll, page] {
            if (g_libraryPaintMs < 0)
                return;
            poll->stop();
            QTimer::singleShot(500, &app, [&, page] {
                page->focusSearch();
                libraryRun.run(page->searchField(), page->view());
                if (page->model()->totalCount() != parser.value(libraryOpt).toInt()) {
                    failed = true;
                    note = QStringLiteral("library incomplete");
                }
                app.quit();
            });
        });
        poll->start(5);
    } else if (which == QLatin1String("idle")) {
        recorder.start();
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    } else if (firstStart) {
        // Runs until the catalogue is in the library, then `seconds` more.
        const int expect = parser.value(expectOpt).toInt();
        auto *library = session.library();
        auto *poll = new QTimer(&app);
        const bool clickThrough = which == QLatin1String("hugecover");
        QObject::connect(poll, &QTimer::timeout, &app, [&, poll, clickThrough] {
            if (library->games().size() < expect)
                return;
            poll->stop();
            g_catalogueMs = g_sinceStart.elapsed();
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
            if (!clickThrough)
                return;
            // A user going through the games: one click every 300 ms.
            const QList<GameIconWidget *> icons = window.findChildren<GameIconWidget *>();
            for (int i = 0; i < icons.size(); ++i) {
                QPointer<GameIconWidget> icon(icons.at(i));
                QTimer::singleShot(300 * (i + 1), &app, [icon] {
                    if (icon)
                        emit icon->clicked();
                });
            }
        });
        poll->start(20);
    } else if (which == QLatin1String("downloads")) {
        auto *queue = session.queue();
        const QStringList urls = parser.values(urlOpt);
        int finished = 0;
        QObject::connect(queue, &DownloadQueue::taskCompleted, &app, [&] {
            if (++finished == urls.size())
                app.quit();
        });
        QObject::connect(queue, &DownloadQueue::taskFailed, &app, [&](DownloadTask *, const QString &error) {
            failed = true;
            note = error;
            app.quit();
        });
        recorder.start();
        for (const QString &url : urls) {
            auto *task = new DownloadTask;
            task->url = url;
            task->fileName = QFileInfo(QUrl(url).path()).fileName();
            task->gameName = task->fileName;
            task->savePath = dir;
            task->filePath = QDir(dir).filePath(task->fileName);
            task->connectionCount = 16;
            queue->addTask(task);
        }
    } else if (which == QLatin1String("install")) {
        auto *library = session.library();
        auto *installer = session.installer();
        const QString archive = parser.value(archiveOpt);
        auto *game = new GameInfo;
        game->id = QStringLiteral("bench-install");
        game->name = QStringLiteral("Bench Install");
        game->installType = QStringLiteral("archive");
        game->installDir = QStringLiteral("bench-install");
        game->fileHash = parser.value(hashOpt);
        game->filePath = archive;
        game->fileSize = QFileInfo(archive).size();
        // The page draws its banner scaled to its size; a real game has one.
        game->bannerUrl = parser.value(bannerOpt);
        // Added to the library, which shows its page (the main window
        // selects a game added on its own).
        library->addGame(game);
        InstallRequest request;
        request.gameId = game->id;
        request.gameName = game->name;
        request.installType = game->installType;
        request.installDir = game->installDir;
        request.file = archive;
        request.downloadFolder = dir;
        request.fileHash = game->fileHash;
        QObject::connect(installer, &InstallManager::installFinished, &app, [&](const InstallResult &result) {
            failed = !result.succeeded();
            note = result.error;
            app.quit();
        });
        // Starting from the event loop, once the page is up.
        QTimer::singleShot(200, &app, [&, request] {
            recorder.start();
            installer->install(request);
        });
    } else {
        std::fprintf(stderr, "orvane-ui-latency: unknown case \"%s\"\n", qPrintable(which));
        return 2;
    }

    // Nothing may hang the run for ever.
    QTimer::singleShot(600 * 1000, &app, [&] {
        failed = true;
        note = QStringLiteral("timed out");
        app.quit();
    });
    app.exec();
    recorder.stop();
    if (parser.isSet(shotOpt))
        window.grab().save(parser.value(shotOpt));

    int icons = window.findChildren<GameIconWidget *>().size();
    std::printf("case=%s gap_p50_ms=%.1f gap_p99_ms=%.1f gap_max_ms=%.1f after_paint_p99_ms=%.1f "
                "after_paint_max_ms=%.1f stalls_over_100ms=%d "
                "samples=%zu built_ms=%lld first_paint_ms=%lld catalogue_ms=%lld games=%d peak_rss_mib=%.0f window_busy_pct=%.1f%s%s\n",
                qPrintable(which), recorder.percentile(0.5), recorder.percentile(0.99),
                recorder.percentile(1.0), recorder.percentile(0.99, g_firstPaintMs),
                recorder.percentile(1.0, g_firstPaintMs), recorder.over(100), recorder.gaps.size(),
                static_cast<long long>(g_builtMs), static_cast<long long>(g_firstPaintMs),
                static_cast<long long>(g_catalogueMs), icons,
                peakRssMib(), recorder.busyPercent(),
                failed ? " failed=" : "", failed ? qPrintable(QString(note).replace(' ', '_')) : "");
    if (which == QLatin1String("tasks"))
        std::printf("case=tasks-page tasks=%d tasks_page_ms=%lld scroll_p99_ms=%.2f scroll_max_ms=%.2f\n",
                    parser.value(seedOpt).toInt(), static_cast<long long>(tasksPaint.ms),
                    LibraryRun::percentile(taskScrolls, 0.99), LibraryRun::percentile(taskScrolls, 1.0));
    if (which == QLatin1String("library"))
        std::printf("case=library-keys library_paint_ms=%lld key_p50_ms=%.2f key_max_ms=%.2f scroll_p99_ms=%.2f "
                    "scroll_max_ms=%.2f peak_rss_mib=%.0f\n",
                    static_cast<long long>(g_libraryPaintMs), LibraryRun::percentile(libraryRun.keys, 0.5),
                    LibraryRun::percentile(libraryRun.keys, 1.0), LibraryRun::percentile(libraryRun.scrolls, 0.99),
                    LibraryRun::percentile(libraryRun.scrolls, 1.0), peakRssMib());
    std::fflush(stdout);
    return failed ? 1 : 0;
}
