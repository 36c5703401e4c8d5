// orvane-get: the download engine of Orvane as a command-line program.
//
//   orvane-get [-n CONNECTIONS] [--sha256 HEX] [-o DIR] URL
//              [--timeout SECONDS] [--retries N] [--max-speed KBPS] [--verbose]
//
// Prints the final path on success (exit 0); on failure the engine's message
// goes to stderr (exit 1). Ctrl+C or SIGTERM pauses the download, saving
// everything needed to resume, and the same command line continues it later.

#include "app/config.h"
#include "app/textutils.h"
#include "download/bandwidthlimiter.h"
#include "download/downloadengine.h"
#include "download/downloadtask.h"
#include "platform/signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

bool g_verbose = false;
bool g_progressShown = false; // a progress line is on the terminal, without newline

void clearProgressLine()
{
    if (g_progressShown) {
        std::fputs("\r\033[K", stderr);
        g_progressShown = false;
    }
}

// The engine logs a debug line every few hundred milliseconds; on a terminal
// those would bury the progress line, so they only show with --verbose.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg && !g_verbose)
        return;
    if (type == QtInfoMsg && !g_verbose)
        return;
    clearProgressLine();
    std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void printError(const QString &text)
{
    clearProgressLine();
    std::fprintf(stderr, "orvane-get: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QString formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    if (seconds >= 100 * 3600)
        return QStringLiteral(">99h");
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

// Scheme, host and path only: a query or user-info may carry keys.
QString safeUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same identity as the program, so the engine reads the user's
    // settings (connections, retries, time-out, proxy, speed limit).
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Downloads URL over several connections with Orvane's engine.\n"
        "Ctrl+C or SIGTERM pauses; running the same command again resumes."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption connOpt({QStringLiteral("n"), QStringLiteral("connections")},
                                     QStringLiteral("Number of connections (default: the download/maxConnections setting)."),
                                     QStringLiteral("CONNECTIONS"));
    const QCommandLineOption hashOpt(QStringLiteral("sha256"),
                                     QStringLiteral("Expected SHA-256 of the file, hexadecimal; checked before the file gets its name."),
                                     QStringLiteral("HEX"));
    const QCommandLineOption dirOpt({QStringLiteral("o"), QStringLiteral("output-dir")},
                                    QStringLiteral("Folder to save into (default: the current folder)."),
                                    QStringLiteral("DIR"));
    // No short form: -v is the version option.
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
                                        QStringLiteral("Show the engine's log lines."));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"),
                                        QStringLiteral("Seconds without data before a connection is restarted "
                                                       "(default: the download/timeoutSeconds setting)."),
                                        QStringLiteral("SECONDS"));
    const QCommandLineOption retriesOpt(QStringLiteral("retries"),
                                        QStringLiteral("Retries per range (default: the download/retryCount setting)."),
                                        QStringLiteral("N"));
    const QCommandLineOption speedOpt(QStringLiteral("max-speed"),
                                      QStringLiteral("Speed limit in KB/s for this run, 0 = unlimited "
                                                     "(default: the download/maxSpeed setting)."),
                                      QStringLiteral("KBPS"));
    parser.addOption(connOpt);
    parser.addOption(hashOpt);
    parser.addOption(dirOpt);
    parser.addOption(timeoutOpt);
    parser.addOption(retriesOpt);
    parser.addOption(speedOpt);
    parser.addOption(verboseOpt);
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("http or https address of the file."));
    parser.process(app);

    g_verbose = parser.isSet(verboseOpt);
    qInstallMessageHandler(messageHandler);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        printError(QStringLiteral("exactly one URL is required (see --help)"));
        return ExitUsage;
    }
    const QString urlText = args.first().trimmed();
    if (!isHttpUrl(urlText) || !QUrl(urlText).isValid() || QUrl(urlText).host().isEmpty()) {
        printError(QStringLiteral("not an http or https address: %1").arg(safeUrl(QUrl(urlText))));
        return ExitUsage;
    }

    int connections = Config::instance()->maxConnections();
    if (parser.isSet(connOpt)) {
        bool ok = false;
        connections = parser.value(connOpt).toInt(&ok);
        if (!ok || connections < 1 || connections > 128) {
            printError(QStringLiteral("-n wants a number of connections from 1 to 128"));
            return ExitUsage;
        }
    }
    if (connections < 1)
        connections = 16;

    const QString hash = parser.value(hashOpt).trimmed();
    static const QRegularExpression hexDigest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (parser.isSet(hashOpt) && !hexDigest.match(hash).hasMatch()) {
        printError(QStringLiteral("--sha256 wants 64 hexadecimal digits"));
        return ExitUsage;
    }

    auto intOption = [&](const QCommandLineOption &opt, int lo, int hi, int *out) {
        if (!parser.isSet(opt))
            return true;
        bool ok = false;
        const int v = parser.value(opt).toInt(&ok);
        if (!ok || v < lo || v > hi) {
            printError(QStringLiteral("--%1 wants a number from %2 to %3").arg(opt.names().constLast()).arg(lo).arg(hi));
            return false;
        }
        *out = v;
        return true;
    };
    int timeout = -1, retries = -1, maxSpeed = -1;
    if (!intOption(timeoutOpt, 1, 86400, &timeout) || !intOption(retriesOpt, 0, 1000, &retries)
        || !intOption(speedOpt, 0, 1 << 30, &maxSpeed))
        return ExitUsage;

    const QString dir = QDir(parser.isSet(dirOpt) ? parser.value(dirOpt) : QDir::currentPath()).absolutePath();
    if (!QDir().mkpath(dir)) {
        printError(QStringLiteral("cannot create the folder %1").arg(dir));
        return ExitUsage;
    }

    auto *task = new DownloadTask(&app);
    task->url = urlText;
    task->fileName = fileNameFromUrl(urlText);
    task->gameName = task->fileName;
    task->savePath = dir;
    task->filePath = QDir(dir).filePath(task->fileName);
    task->connectionCount = connections;
    task->fileHash = hash;

    auto *engine = new DownloadEngine(&app);
    if (timeout > 0)
        engine->setTimeoutSeconds(timeout);
    if (retries >= 0)
        engine->setMaxRetries(retries);
    // An override, not the setting: a limit given for one run must not stay
    // in the user's profile.
    if (maxSpeed >= 0)
        BandwidthLimiter::instance()->setRateOverride(qint64(maxSpeed) * 1024);
    auto *signals_ = new SignalWatcher(&app);
    const bool liveProgress = SignalWatcher::isTerminal(2);
    QElapsedTimer clock;
    clock.start();
    int exitCode = ExitFailed;
    bool finished = false;
    auto finish = [&](int code) {
        if (finished)
            return;
        finished = true;
        exitCode = code;
        QCoreApplication::exit(code);
    };

    QObject::connect(engine, &DownloadEngine::progressUpdated, &app, [&](DownloadTask *t) {
        if (!liveProgress || t != task)
            return;
        const qint64 done = t->downloadedBytes;
        const qint64 total = t->fileSize;
        const qint64 speed = t->speed;
        QString line;
        if (total > 0) {
            const double pct = 100.0 * double(done) / double(total);
            const qint64 left = speed > 0 ? (total - done) / speed : -1;
            line = QStringLiteral("%1%  %2 / %3  %4  ETA %5")
                       .arg(pct, 5, 'f', 1)
                       .arg(formatSize(done), formatSize(total), formatSpeed(double(speed)), formatDuration(left));
        } else {
            line = QStringLiteral("%1  %2").arg(formatSize(done), formatSpeed(double(speed)));
        }
        std::fprintf(stderr, "\r%s\033[K", line.toUtf8().constData());
        std::fflush(stderr);
        g_progressShown = true;
    });
    QObject::connect(engine, &DownloadEngine::downloadCompleted, &app, [&](DownloadTask *t) {
        if (t != task)
            return;
        clearProgressLine();
        const double secs = std::max<qint64>(1, clock.elapsed()) / 1000.0;
        const qint64 size = QFileInfo(t->filePath).size();
        std::fprintf(stderr, "orvane-get: %s in %.1f s (%s)\n", formatSize(size).toUtf8().constData(), secs,
                     formatSpeed(double(size) / secs).toUtf8().constData());
        std::fprintf(stdout, "%s\n", QDir::toNativeSeparators(t->filePath).toUtf8().constData());
        std::fflush(stdout);
        finish(ExitOk);
    });
    QObject::connect(engine, &DownloadEngine::downloadFailed, &app, [&](DownloadTask *t, const QString &error) {
        if (t != task)
            return;
        printError(error);
        finish(ExitFailed);
    });

    QObject::connect(signals_, &SignalWatcher::requested, &app, [&](SignalWatcher::Request req) {
        if (finished)
            return;
        // pauseDownload returns once the queued writes are on disk and the
        // meta file records them; the clean mark that lets the next run skip
        // the resume margin follows after the disk sync, so wait for it.
        if (engine->isRunning())
            engine->pauseDownload(task);
        DownloadEngine::waitForCleanCheckpoints();
        clearProgressLine();
        std::fprintf(stderr, "orvane-get: paused at %s of %s; run the same command again to resume\n",
                     formatSize(task->downloadedBytes).toUtf8().constData(),
                     formatSize(task->fileSize).toUtf8().constData());
        finish(SignalWatcher::exitCodeFor(req));
    });

    if (QFileInfo::exists(task->metaFilePath()) && QFileInfo::exists(task->tempFilePath()) && liveProgress)
        std::fprintf(stderr, "orvane-get: resuming %s\n", task->fileName.toUtf8().constData());

    engine->startDownload(task);
    if (!finished)
        app.exec();

    // The engine goes first: its destructor still reads the task.
    delete engine;
    delete task;
    delete signals_;
    return exitCode;
}
