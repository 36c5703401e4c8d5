// Times the queue's periodic save and its start-up load against a real
// SQLite file:
//   saveAll      DownloadQueue::saveAll: every task in one transaction
//   perTask      the same rows through Database::saveDownload, one implicit
//                transaction per task
//   load         DownloadQueue::loadTasks of every row into a new queue
// The file already holds the rows when the saves are timed, as it does every
// 5 seconds in a running program. Prints one line per run and the medians.
//
//   orvane-database-bench [--tasks N] [--runs R] [--dir FOLDER]
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 1000;
    int runs = 7;
    QString folder = QDir::currentPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--tasks"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            folder = args[i + 1];
    }
    if (count <= 0 || runs <= 0)
        return 2;

    // Finished downloads: the queue never starts an engine for them, and
    // they are what piles up in a long-used library.
    auto fillQueue = [count](DownloadQueue &queue) {
        for (int i = 0; i < count; ++i) {
            auto *task = new DownloadTask;
            task->url = QStringLiteral("https://cdn.example.net/games/title-%1/build.zip").arg(i);
            task->fileName = QStringLiteral("build-%1.zip").arg(i);
            task->savePath = QStringLiteral("/home/player/Games");
            task->filePath = task->savePath + QLatin1Char('/') + task->fileName;
            task->fileSize = 4'000'000'000LL + i;
            task->gameName = QStringLiteral("Title %1").arg(i);
            task->coverPath = QStringLiteral("https://cdn.example.net/covers/%1.jpg").arg(i);
            task->fileHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
            task->status = DownloadTask::Completed;
            task->completedAt = QDateTime::currentDateTime();
            queue.addTask(task);
        }
    };

    QTextStream out(stdout);
    std::vector<double> saveAll, perTask, load, reopen;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir(folder + QStringLiteral("/orvane-bench-XXXXXX"));
        Database *db = Database::instance();
        if (!db->open(dir.path() + QStringLiteral("/orvane.db"))) {
            out << "cannot open a database in " << folder << '\n';
            return 1;
        }
        double batched = 0, single = 0, loadMs = 0;
        int loadedCount = 0;
        {
            DownloadQueue queue(*Database::instance());
            fillQueue(queue);
            queue.saveAll();
            const QList<DownloadTask *> tasks = queue.tasks();

            // Alternate which variant goes first so neither always meets a
            // warmer cache.
            QElapsedTimer t;
            for (int pass = 0; pass < 2; ++pass) {
                if ((pass == 0) == (run % 2 == 0)) {
                    t.start();
                    queue.saveAll();
                    batched = msSince(t);
                } else {
                    t.start();
                    for (DownloadTask *task : tasks)
                        db->saveDownload(task);
                    single = msSince(t);
                }
            }
        }
        {
            DownloadQueue restored(*Database::instance());
            QElapsedTimer t;
            t.start();
            restored.loadTasks();
            loadMs = msSince(t);
            loadedCount = restored.tasks().size();
        }
        db->close();
        // Start-up opens the file with its rows: the integrity check and the
        // probe for a writable file are part of that.
        double openMs = 0;
        {
            QElapsedTimer t;
            t.start();
            const bool reopened = db->open(dir.path() + QStringLiteral("/orvane.db"));
            openMs = msSince(t);
            db->close();
            if (!reopened) {
                out << "cannot reopen the database\n";
                return 1;
            }
        }
        if (loadedCount != count) {
            out << "loaded " << loadedCount << " of " << count << " rows\n";
            return 1;
        }
        saveAll.push_back(batched);
        perTask.push_back(single);
        load.push_back(loadMs);
        reopen.push_back(openMs);
        out << QStringLiteral("run %1: saveAll %2 ms, per-task %3 ms, loadTasks %4 ms, open %5 ms\n")
                   .arg(run + 1)
                   .arg(batched, 0, 'f', 2)
                   .arg(single, 0, 'f', 2)
                   .arg(loadMs, 0, 'f', 2)
                   .arg(openMs, 0, 'f', 2);
    }
    const double mSave = median(saveAll), mSingle = median(perTask), mLoad = median(load);
    out << QStringLiteral("tasks %1, runs %2\n").arg(count).arg(runs);
    out << QStringLiteral("median saveAll (one transaction): %1 ms\n").arg(mSave, 0, 'f', 2);
    out << QStringLiteral("median per-task transactions:     %1 ms\n").arg(mSingle, 0, 'f', 2);
    out << QStringLiteral("median loadTasks:                 %1 ms\n").arg(mLoad, 0, 'f', 2);
    out << QStringLiteral("median open (with quick_check):   %1 ms\n").arg(median(reopen), 0, 'f', 2);
    out << QStringLiteral("per-task / saveAll:               %1x\n").arg(mSingle / mSave, 0, 'f', 1);
    return 0;
}
