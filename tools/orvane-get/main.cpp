// orvane-get: the download engine of Orvane as a command-line program.
//
//   orvane-get [options] URL...
//
// Each URL is fetched in turn; the saved path of each finished file goes to
// stdout, everything else to stderr. Exit status: 0 every file done, 1 one
// or more failed, 2 usage, 130/143 paused by SIGINT/SIGTERM (the partial
// download is kept and the same command line resumes it).

#include "base/config.h"
#include "base/languages.h"
#include "base/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/downloadengine.h"
#include "orvane-get/finishedrecord.h"
#include "orvane-get/getcommandline.h"
#include "orvane-get/progressline.h"
#include "orvane-get/urlfetch.h"
#include "platform/signalwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cstdio>

// The context of this program's own texts.
class OrvaneGet
{
    Q_DECLARE_TR_FUNCTIONS(OrvaneGet)
};

namespace {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

bool g_verbose = false;
bool g_quiet = false;
bool g_progressShown = false; // a progress line is on the terminal, without newline

void clearProgressLine()
{
    if (g_progressShown) {
        std::fputs("\r\033[K", stderr);
        g_progressShown = false;
    }
}

void printLine(FILE *stream, const QString &text)
{
    clearProgressLine();
    std::fprintf(stream, "%s\n", text.toUtf8().constData());
    std::fflush(stream);
}

// A note for a person watching; --quiet drops it.
void note(const QString &text)
{
    if (!g_quiet)
        printLine(stderr, QStringLiteral("orvane-get: ") + text);
}

void printError(const QString &text)
{
    printLine(stderr, QStringLiteral("orvane-get: ") + text);
}

// The engine logs a debug line every few hundred milliseconds; on a terminal
// those would bury the progress line, so they only show with --verbose.
// --quiet keeps its warnings (retries and the like) out as well.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if ((type == QtDebugMsg || type == QtInfoMsg) && !g_verbose)
        return;
    if (type == QtWarningMsg && g_quiet)
        return;
    printLine(stderr, msg);
    if (type == QtFatalMsg)
        std::abort();
}

// A name short enough that the whole progress line fits an 80-column
// terminal; a line that wraps cannot be redrawn with a carriage return.
QString shortName(const QString &name)
{
    return name.size() <= 24 ? name : name.left(11) + QStringLiteral("...") + name.right(10);
}

struct Result {
    QString url;
    QString path;
    UrlFetch::Outcome outcome = UrlFetch::Running; // Running: never started
    QString message;
};

void printSummary(const QList<Result> &results)
{
    const auto done = std::count_if(results.cbegin(), results.cend(),
                                    [](const Result &r) { return r.outcome == UrlFetch::Done; });
    printLine(stderr, OrvaneGet::tr("orvane-get: %1 of %2 files downloaded").arg(done).arg(results.size()));
    for (const Result &r : results) {
        QString line;
        switch (r.outcome) {
        case UrlFetch::Done:
            line = OrvaneGet::tr("  done         %1 -> %2").arg(urlForDisplay(r.url), QDir::toNativeSeparators(r.path));
            break;
        case UrlFetch::Failed:
            line = OrvaneGet::tr("  failed       %1: %2").arg(urlForDisplay(r.url), r.message);
            break;
        case UrlFetch::Paused:
            line = OrvaneGet::tr("  paused       %1").arg(urlForDisplay(r.url));
            break;
        case UrlFetch::Running:
            line = OrvaneGet::tr("  not started  %1").arg(urlForDisplay(r.url));
            break;
        }
        printLine(stderr, line);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same identity as the program, so the engine reads the user's
    // settings (connections, retries, time-out, proxy, speed limit).
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    GetCommandLine commandLine;
    GetCommandLine::Command command = commandLine.parse(QCoreApplication::arguments(), QDir::currentPath());
    // The messages follow the user's locale, as a terminal program's do;
    // --help stays English like the manual page (Qt would translate its
    // headings), so the translation comes in force only after it was ruled
    // out, and the pure parse runs again for a translated usage error.
    if (command != GetCommandLine::Help && command != GetCommandLine::Version) {
        Languages::apply(Languages::resolve(QString(), QLocale::system()));
        command = commandLine.parse(QCoreApplication::arguments(), QDir::currentPath());
    }
    switch (command) {
    case GetCommandLine::Help:
        std::fputs(commandLine.helpText().toUtf8().constData(), stdout);
        return ExitOk;
    case GetCommandLine::Version:
        std::printf("orvane-get %s\n", ORVANE_VERSION);
        return ExitOk;
    case GetCommandLine::Usage:
        printError(commandLine.errorText());
        return ExitUsage;
    case GetCommandLine::Run:
        break;
    }
    const GetCommandLine::Options &options = commandLine.options();
    g_verbose = options.verbose;
    g_quiet = options.quiet;
    qInstallMessageHandler(messageHandler);

    for (const QString &url : options.urls) {
        const QString folder = QFileInfo(options.targetFor(url)).absolutePath();
        if (!QDir().mkpath(folder)) {
            printError(OrvaneGet::tr("cannot create the folder %1").arg(folder));
            return ExitUsage;
        }
    }

    UrlFetch::Settings settings;
    settings.connections = options.connections > 0 ? options.connections : Config::instance()->maxConnections();
    if (settings.connections < 1)
        settings.connections = ConfigDefaults::kMaxConnections;
    settings.sha256 = options.sha256;
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.retries = options.retries;
    settings.restart = options.restart;
    // An override, not the setting: a limit given for one run must not stay
    // in the user's profile.
    if (options.maxSpeedKBps >= 0)
        BandwidthLimiter::instance()->setRateOverride(qint64(options.maxSpeedKBps) * 1024);
    else
        BandwidthLimiter::instance()->setLimitKiBps(Config::instance()->maxSpeed());

    const bool liveProgress = !g_quiet && SignalWatcher::isTerminal(2);
    const bool several = options.urls.size() > 1;

    SignalWatcher signalWatcher;
    UrlFetch *current = nullptr;
    int stopCode = 0;
    QObject::connect(&signalWatcher, &SignalWatcher::requested, &app, [&](SignalWatcher::Request req) {
        if (stopCode == 0)
            stopCode = SignalWatcher::exitCodeFor(req);
        if (current)
            current->pause();
    });

    // One engine for the whole run: one transfer thread, and the connections
    // of one file are there for the next.
    DownloadEngine engine;
    // Read once for the run; each finished file adds one line to it.
    FinishedRecord finished;
    QList<Result> results;
    for (int i = 0; i < options.urls.size(); ++i) {
        Result result;
        result.url = options.urls.at(i);
        result.path = options.targetFor(result.url);
        if (stopCode != 0) {
            results.append(result);
            continue;
        }

        // A file already at the name is the user's unless orvane-get itself
        // finished it from this address and digest; -O names it on purpose.
        const QFileInfo existing(result.path);
        if ((existing.exists() || existing.isSymLink()) && !options.overwrite && options.outputFile.isEmpty()
            && !finished.matches(result.path, result.url, options.sha256)) {
            result.outcome = UrlFetch::Failed;
            result.message = QCoreApplication::translate("orvane-get", "%1 exists; use --overwrite or -O")
                                 .arg(QDir::toNativeSeparators(result.path));
            printError(several ? QStringLiteral("%1: %2").arg(urlForDisplay(result.url), result.message) : result.message);
            results.append(result);
            continue;
        }

        UrlFetch fetch(engine, result.url, result.path, settings);
        const QString name = QFileInfo(result.path).fileName();
        const QString counter = several ? QStringLiteral("[%1/%2] ").arg(i + 1).arg(options.urls.size()) : QString();
        if (fetch.hasCheckpoint() && !options.restart)
            note(OrvaneGet::tr("%1resuming %2").arg(counter, name));
        else if (several || !liveProgress)
            note(QStringLiteral("%1%2 -> %3").arg(counter, urlForDisplay(result.url), QDir::toNativeSeparators(result.path)));

        ProgressLine progress;
        QObject::connect(&fetch, &UrlFetch::progress, &app, [&](qint64 done, qint64 total, qint64 speed) {
            if (g_quiet)
                return;
            const QString text = ProgressLine::text(done, total, speed);
            if (liveProgress) {
                std::fprintf(stderr, "\r%s  %s\033[K", shortName(name).toUtf8().constData(), text.toUtf8().constData());
                std::fflush(stderr);
                g_progressShown = true;
            } else if (progress.plainLineDue(done, total)) {
                printLine(stderr, QStringLiteral("orvane-get: %1  %2").arg(name, text));
            }
        });

        QObject::connect(&fetch, &UrlFetch::notice, &app,
                         [&](const QString &message) { note(QStringLiteral("%1%2: %3").arg(counter, name, message)); });

        QEventLoop loop;
        QObject::connect(&fetch, &UrlFetch::ended, &loop, &QEventLoop::quit);
        current = &fetch;
        fetch.start();
        if (fetch.outcome() == UrlFetch::Running)
            loop.exec();
        current = nullptr;

        result.outcome = fetch.outcome();
        result.message = fetch.message();
        switch (result.outcome) {
        case UrlFetch::Done: {
            QString error;
            if (!finished.remember(result.path, result.url, options.sha256, &error))
                note(error);
            const double secs = std::max<qint64>(1, fetch.elapsedMs()) / 1000.0;
            const qint64 size = QFileInfo(result.path).size();
            note(OrvaneGet::tr("%1 in %2 s (%3)").arg(formatSize(size)).arg(secs, 0, 'f', 1)
                     .arg(formatSpeed(double(size) / secs)));
            printLine(stdout, QDir::toNativeSeparators(result.path));
            break;
        }
        case UrlFetch::Failed:
            printError(several ? QStringLiteral("%1: %2").arg(urlForDisplay(result.url), result.message) : result.message);
            break;
        case UrlFetch::Paused:
            // A file of unknown size has nothing to resume from.
            if (fetch.fileSize() <= 0)
                note(OrvaneGet::tr("stopped at %1; the server names no size, so the next run starts over")
                         .arg(formatSize(fetch.downloadedBytes())));
            else
                note(OrvaneGet::tr("paused at %1 of %2; run the same command again to resume")
                         .arg(formatSize(fetch.downloadedBytes()), formatSize(fetch.fileSize())));
            break;
        case UrlFetch::Running:
            break;
        }
        results.append(result);
    }

    if (several && !g_quiet)
        printSummary(results);

    const bool allDone = std::all_of(results.cbegin(), results.cend(),
                                     [](const Result &r) { return r.outcome == UrlFetch::Done; });
    const bool anyFailed = std::any_of(results.cbegin(), results.cend(),
                                       [](const Result &r) { return r.outcome == UrlFetch::Failed; });
    // A signal that came after the last file was done stopped nothing.
    if (stopCode != 0 && !allDone)
        return stopCode;
    return anyFailed || !allDone ? ExitFailed : ExitOk;
}
