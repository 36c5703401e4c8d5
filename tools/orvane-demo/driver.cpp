// The first-run demo's helper, in the demo's throw-away profile.
//
//   orvane-demo-driver --setup --api URL --downloads DIR
//       Writes the settings the demo starts Orvane with (the catalogue
//       address, the download folder, no hiding in the tray) and exits.
//   orvane-demo-driver --auto --catalogue FILE --markers DIR --games DIR [--timeout S] [--shots DIR]
//       Opens the real main window and plays the user: PLAY on every game of
//       the catalogue, the install folder answered with DIR, then waits until
//       every game has been downloaded, checked, installed and started.
//       Exits 0 only when each game left its marker file (MARKERS/<id>.args,
//       one argument a line) with exactly the arguments of its launchArgs.
//       With --shots, the window is saved as a PNG at each step of the way.
#include "windowdriver.h"

#include "base/config.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "install/installmanager.h"
#include "ui/orvaneapplication.h"
#include "session/session.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// One catalogue entry, cut down to what the run compares. The id finds the icon and names the
// marker file, the name must equal the page title and the row's label, the arguments are what the
// marker must hold, and the size decides which game gets paused.
struct DemoGame {
    QString id;
    QString name;
    QStringList arguments;
    qint64 fileSize = 0;
};

// Flushes after each line, because standard output is block-buffered when it goes to a pipe or a
// file and the log would otherwise arrive long after the event it reports.
void say(const QString &line)
{
    std::fprintf(stdout, "[demo] %s\n", qPrintable(line));
    std::fflush(stdout);
}

// An unreadable file, broken JSON and a missing "games" array all give an empty list, which main()
// turns into a usage failure. Fields are not checked: a missing string comes out empty and a
// missing size as 0.
QList<DemoGame> readCatalogue(const QString &path)
{
    QList<DemoGame> games;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return games;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("games")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        const QString args = o.value(QLatin1String("launchArgs")).toString();
        // The arguments are split the way QProcess splits a command line, so launchArgs of -a "b
        // c" gives the two arguments -a and b c. No launchArgs means an empty list, which a marker
        // file must then match by being empty.
        games.append({o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                      args.isEmpty() ? QStringList() : QProcess::splitCommand(args),
                      qint64(o.value(QLatin1String("fileSize")).toDouble())});
    }
    return games;
}

// An unreadable file and an empty one both give an empty list, so the caller has to test that the
// marker exists before it trusts the result.
QStringList markerArguments(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Only the piece behind the final line break is dropped. "a\nb\n" splits into a, b and an
    // empty piece, and becomes a, b; "a\n\n" keeps one empty entry, since that is a real empty
    // argument.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int setup(const QString &api, const QString &downloads)
{
    Config *config = Config::instance();
    config->setManifestApiUrl(api);
    config->setDownloadPath(downloads);
    // A demo window that vanished into a tray on close would leave the demo
    // running with nothing on screen.
    config->setMinimizeToTray(false);
    config->setMaxConnections(8);
    say(QStringLiteral("profile ready: catalogue %1, downloads in %2").arg(api, downloads));
    return 0;
}

int autoRun(const QList<DemoGame> &games, const QString &markers, const QString &gamesDir, int timeoutSeconds,
            const QString &shots)
{
    Session session;
    MainWindow window(session);
    window.show();
    WindowDriver driver(&window);
    int shotCount = 0;
    const auto shoot = [&](const QString &what) {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        const QString name = QStringLiteral("%1-%2.png").arg(++shotCount, 2, 10, QLatin1Char('0')).arg(what);
        const QString path = QDir(shots).filePath(name);
        window.grab().save(path, "PNG");
    };

    // What the window does, as it happens: the run's log reads like the
    // journey a user watches.
    auto *queue = session.queue();
    auto *installer = session.installer();
    QHash<QString, int> lastStatus;
    QObject::connect(queue, &DownloadQueue::taskUpdated, &window, [&](DownloadTask *task) {
        if (lastStatus.value(task->id, -1) == task->status)
            return;
        lastStatus.insert(task->id, task->status);
        say(QStringLiteral("%1: %2").arg(task->gameName, task->statusText()));
    });
    QObject::connect(queue, &DownloadQueue::taskFailed, &window, [](DownloadTask *task, const QString &error) {
        say(QStringLiteral("%1: download failed: %2").arg(task->gameName, error));
    });
    QObject::connect(installer, &InstallManager::installFinished, &window, [](const InstallResult &result) {
        if (result.succeeded())
            say(QStringLiteral("%1: installed, starting %2").arg(result.gameId, result.launchPath));
        else
            say(QStringLiteral("%1: installation failed: %2").arg(result.gameId, result.error));
    });

    QElapsedTimer clock;
    clock.start();
    const int budgetMs = timeoutSeconds * 1000;
    const auto left = [&] { return std::max<int>(0, budgetMs - int(clock.elapsed())); };

    const bool listed = WindowDriver::waitUntil(
        [&] {
            const QStringList shown = driver.gameIds();
            return std::all_of(games.begin(), games.end(), [&](const DemoGame &g) { return shown.contains(g.id); });
        },
        std::min(20000, left()));
    if (!listed) {
        say(QStringLiteral("FAILED: the title bar shows %1, the catalogue lists %2 games")
                .arg(driver.gameIds().join(QLatin1String(", ")))
                .arg(games.size()));
        return 1;
    }
    say(QStringLiteral("catalogue shown: %1").arg(driver.gameIds().join(QLatin1String(", "))));
    // The first banner arrives from the server after the page was built.
    QTest::qWait(300);
    shoot(QStringLiteral("catalogue"));

    for (const DemoGame &game : games) {
        if (!driver.selectGame(game.id)
            || !WindowDriver::waitUntil([&] { return driver.detailText(QStringLiteral("detailTitle")) == game.name; },
                                        5000)) {
            say(QStringLiteral("FAILED: the page of %1 did not open").arg(game.name));
            return 1;
        }
        driver.then(WindowDriver::chooseInstallFolder(gamesDir));
        if (!driver.pressPlay() || !WindowDriver::waitUntil([&] { return driver.allAnswered(); }, 5000)) {
            say(QStringLiteral("FAILED: PLAY on %1 asked for no install folder").arg(game.name));
            return 1;
        }
        say(QStringLiteral("%1: PLAY pressed, installing into %2").arg(game.name, gamesDir));
        shoot(game.id);
    }

    // The largest game is served slowly: pause it on the downloads page
    // while it runs and resume it there, as the user would.
    const DemoGame big = *std::max_element(games.begin(), games.end(), [](const DemoGame &a, const DemoGame &b) {
        return a.fileSize < b.fileSize;
    });
    const auto bigTask = [&] { return queue->findTask(big.id); };
    const auto bigIs = [&](int status) { return bigTask() && bigTask()->status == status; };
    if (!driver.clickTitleBarButton(QCoreApplication::translate("TitleBar", "All Downloads"))
        || !WindowDriver::waitUntil([&] { return bigIs(DownloadTask::Downloading) && bigTask()->downloadedBytes > 0; },
                                    std::min(20000, left()))
        || !driver.clickRowButton(big.name, QCoreApplication::translate("DownloadToggle", "Pause"))
        || !WindowDriver::waitUntil([&] { return bigIs(DownloadTask::Paused); }, 5000)) {
        say(QStringLiteral("FAILED: %1 could not be paused from its row").arg(big.name));
        return 1;
    }
    const qint64 pausedAt = bigTask()->downloadedBytes;
    QTest::qWait(500);
    shoot(QStringLiteral("paused"));
    say(QStringLiteral("%1: paused at %2 of %3 bytes").arg(big.name).arg(pausedAt).arg(big.fileSize));
    if (!driver.clickRowButton(big.name, QCoreApplication::translate("DownloadToggle", "Resume"))
        || !WindowDriver::waitUntil([&] { return !bigIs(DownloadTask::Paused); }, 5000)) {
        say(QStringLiteral("FAILED: %1 could not be resumed from its row").arg(big.name));
        return 1;
    }

    const auto started = [&](const DemoGame &g) {
        return QFile::exists(QDir(markers).filePath(g.id + QStringLiteral(".args")));
    };
    WindowDriver::waitUntil(
        [&] {
            return !driver.unexpected().isEmpty() || std::all_of(games.begin(), games.end(), started);
        },
        left());
    if (driver.selectGame(big.id))
        QTest::qWait(200);
    shoot(QStringLiteral("finished"));

    int failures = 0;
    for (const QString &surprise : driver.unexpected()) {
        say(QStringLiteral("FAILED: unexpected dialog: %1").arg(surprise));
        ++failures;
    }
    for (const DemoGame &game : games) {
        const QString marker = QDir(markers).filePath(game.id + QStringLiteral(".args"));
        if (!QFile::exists(marker)) {
            say(QStringLiteral("FAILED: %1 was not started").arg(game.name));
            ++failures;
            continue;
        }
        const QStringList got = markerArguments(marker);
        if (got != game.arguments) {
            say(QStringLiteral("FAILED: %1 started with [%2], expected [%3]")
                    .arg(game.name, got.join(QLatin1String("] [")), game.arguments.join(QLatin1String("] ["))));
            ++failures;
            continue;
        }
        say(QStringLiteral("%1: started with its arguments [%2]").arg(game.name, got.join(QLatin1String("] ["))));
    }
    say(failures ? QStringLiteral("FAILED after %1 s").arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                 : QStringLiteral("every game started, %1 s").arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    OrvaneApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption setupOption(QStringLiteral("setup"), QStringLiteral("Write the demo settings and exit."));
    const QCommandLineOption autoOption(QStringLiteral("auto"), QStringLiteral("Play the whole journey unattended."));
    const QCommandLineOption apiOption(QStringLiteral("api"), QStringLiteral("Catalogue address."),
                                       QStringLiteral("url"));
    const QCommandLineOption downloadsOption(QStringLiteral("downloads"), QStringLiteral("Download folder."),
                                             QStringLiteral("dir"));
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"), QStringLiteral("The catalogue served."),
                                             QStringLiteral("file"));
    const QCommandLineOption markersOption(QStringLiteral("markers"), QStringLiteral("Where started games report."),
                                           QStringLiteral("dir"));
    const QCommandLineOption gamesOption(QStringLiteral("games"), QStringLiteral("Install folder to choose."),
                                         QStringLiteral("dir"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Save the window at each step."),
                                         QStringLiteral("dir"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("Seconds for the journey."),
                                           QStringLiteral("s"), QStringLiteral("100"));
    parser.addOptions({setupOption, autoOption, apiOption, downloadsOption, catalogueOption, markersOption,
                       gamesOption, timeoutOption, shotsOption});
    parser.process(app);

    if (parser.isSet(setupOption)) {
        if (parser.value(apiOption).isEmpty() || parser.value(downloadsOption).isEmpty())
            parser.showHelp(2);
        return setup(parser.value(apiOption), parser.value(downloadsOption));
    }
    if (parser.isSet(autoOption)) {
        const QList<DemoGame> games = readCatalogue(parser.value(catalogueOption));
        if (games.isEmpty() || parser.value(markersOption).isEmpty() || parser.value(gamesOption).isEmpty()) {
            say(QStringLiteral("FAILED: --auto needs --catalogue with games, --markers and --games"));
            return 2;
        }
        return autoRun(games, parser.value(markersOption), parser.value(gamesOption),
                       parser.value(timeoutOption).toInt(), parser.value(shotsOption));
    }
    parser.showHelp(2);
}
