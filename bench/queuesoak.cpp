// Queue soak: many small downloads one after another through the window's
// DownloadQueue, against the loopback test server; finished tasks stay in
// the list as they do in the window. Prints the process's
// resident memory, thread count and open descriptors after the first few
// downloads and after all of them: a task that is finished holds no thread,
// connection or buffer, so the two lines should match.
//
//   orvane-queue-soak [--downloads N] [--early M] [--size BYTES]

#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "testprofile.h"
#include "testserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

struct Usage
{
    qint64 rssKiB = 0;
    int threads = 0;
    int descriptors = 0;
};

Usage usage()
{
    Usage u;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                u.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("Threads:"))
                u.threads = line.mid(8).trimmed().toInt();
        }
    }
    u.descriptors = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    return u;
}

void print(int done, const Usage &u)
{
    std::printf("after %4d downloads: resident %7.1f MiB, %4d threads, %4d descriptors\n", done,
                double(u.rssKiB) / 1024.0, u.threads, u.descriptors);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TestProfile::install();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Orvane"));
    app.setOrganizationName(QStringLiteral("Orvane"));
    QCommandLineParser parser;
    const QCommandLineOption downloadsOption(QStringLiteral("downloads"), QStringLiteral("downloads in all"),
                                             QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption earlyOption(QStringLiteral("early"), QStringLiteral("first figure after"),
                                         QStringLiteral("M"), QStringLiteral("5"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("bytes per file"),
                                        QStringLiteral("BYTES"), QStringLiteral("1048576"));
    parser.addOptions({downloadsOption, earlyOption, sizeOption});
    parser.addHelpOption();
    parser.process(app);
    const int total = parser.value(downloadsOption).toInt();
    const int early = parser.value(earlyOption).toInt();
    const qint64 size = parser.value(sizeOption).toLongLong();

    if (!Database::instance()->open()) {
        std::fprintf(stderr, "database could not be opened\n");
        return 1;
    }
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "test server did not start\n");
        return 1;
    }
    server.setRoute(QStringLiteral("/soak.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("soak"));

    DownloadQueue queue(*Database::instance());
    int finished = 0;
    int failed = 0;
    const auto addNext = [&](int n) {
        auto *task = new DownloadTask;
        task->url = server.url(QStringLiteral("/soak.bin?n=%1").arg(n)).toString();
        task->fileName = QStringLiteral("soak-%1.bin").arg(n);
        task->savePath = dir;
        task->filePath = QDir(dir).filePath(task->fileName);
        task->connectionCount = 4;
        queue.addTask(task);
    };
    QObject::connect(&queue, &DownloadQueue::taskFailed, [&](DownloadTask *task, const QString &error) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(task->fileName), qPrintable(error));
        ++failed;
    });
    QObject::connect(&queue, &DownloadQueue::taskCompleted, [&](DownloadTask *task) {
        if (!TestServer::verifyGeneratedFile(task->filePath, size)) {
            std::fprintf(stderr, "%s is not byte-exact\n", qPrintable(task->fileName));
            ++failed;
        }
        // The finished task stays in the list, as in the window; only its
        // file goes, to keep the disk use small.
        QFile::remove(task->filePath);
        ++finished;
        const int done = finished + failed;
        if (done == early || done == total) {
            QTimer::singleShot(200, [done] { print(done, usage()); });
        }
        if (done >= total) {
            QTimer::singleShot(400, &app, [&app, &failed] { app.exit(failed == 0 ? 0 : 2); });
            return;
        }
        addNext(done + 3);
    });
    // Three at a time, the queue's default.
    for (int n = 0; n < 3; ++n)
        addNext(n);
    print(0, usage());
    return app.exec();
}
