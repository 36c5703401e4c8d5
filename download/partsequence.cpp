/*
 * Steps a task through its part list and, when a task starts at a later part, first rehashes the
 * files before it on the global pool. Both paths clear the task's ranges, size and range flag
 * whenever the current part changes, so the next start plans that part from nothing. They share
 * checkedFor: once it holds the task's id, checkBeforeStart() lets the start go ahead at once.
 */
#include "download/partsequence.h"

#include "base/filehasher.h"
#include "download/downloadtask.h"
#include "download/requestbuilder.h"
#include "download/runstate.h"

#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

PartSequence::PartSequence(QObject &context, RunState &run)
    : context(context)
    , run(run)
{
}

bool PartSequence::advance(DownloadTask &task, const QString &finishedPath)
{
    if (!task.completedPartFiles.contains(finishedPath))
        task.completedPartFiles.append(finishedPath);
    const int parts = task.partUrls.size();
    qDebug() << "Multi-part: part" << task.currentPart + 1 << "/" << parts << "completed:" << finishedPath;
    // currentPart counts from 0: with 3 parts, index 2 gives 2 + 1 >= 3 and ends the sequence with
    // the index unchanged.
    if (task.currentPart + 1 >= parts) {
        qDebug() << "Multi-part: all" << parts << "parts completed";
        return false;
    }
    task.currentPart += 1;
    qDebug() << "Multi-part: starting part" << task.currentPart + 1
             << "url:" << RequestBuilder::logSafeUrl(task.currentUrl()).left(80);
    task.chunks.clear();
    task.supportsRange = false;
    task.fileSize = 0;
    task.resetProgress();
    // The parts before were finished (and checked) here just now.
    checkedFor = task.id;
    return true;
}

int PartSequence::firstBadPart(QStringList paths, QStringList hashes)
{
    for (int i = 0; i < paths.size(); ++i) {
        if (!QFileInfo(paths.at(i)).isFile())
            return i;
        // value() gives an empty string past the end of the list, so a digest list shorter than
        // the paths asks only that the remaining files exist.
        const QString expected = hashes.value(i).trimmed();
        if (expected.isEmpty())
            continue;
        if (FileHasher::sha256Hex(paths.at(i)).compare(expected, Qt::CaseInsensitive) != 0)
            return i;
    }
    return int(paths.size());
}

bool PartSequence::checkBeforeStart(std::function<void()> then)
{
    DownloadTask *task = run.task;
    if (task->partUrls.isEmpty() || checkedFor == task->id)
        return false;
    if (task->currentPart <= 0) {
        checkedFor = task->id;
        return false;
    }
    // The pool job gets copies of the paths and digests, so it never reads the task while this
    // thread may change it.
    QStringList paths;
    for (int i = 0; i < task->currentPart && i < task->partUrls.size(); ++i)
        paths.append(task->partFilePath(i));
    const QStringList hashes = task->partHashes;
    const qint64 gen = run.generation;
    auto *watcher = new QFutureWatcher<int>(&context);
    // Connected before setFuture(), so even a job that ends at once is not missed.
    QObject::connect(watcher, &QFutureWatcher<int>::finished, &context, [this, watcher, gen, task, paths, then]() {
        const int bad = watcher->result();
        watcher->deleteLater();
        // A pause or a new start in the meantime leaves the check undone;
        // the next start runs it again.
        if (gen != run.generation || run.task != task || !run.active())
            return;
        checkedFor = task->id;
        // With currentPart 3 and bad 1, only part 0 stays recorded and the download goes on from
        // index 1; when all three files pass, bad is 3 and the position stays.
        if (bad < task->currentPart) {
            qWarning() << "Multi-part: finished part" << bad + 1 << "is missing or does not match its digest;"
                       << "downloading it again from there";
            task->currentPart = bad;
            task->completedPartFiles = paths.mid(0, bad);
            task->chunks.clear();
            task->supportsRange = false;
            task->fileSize = 0;
            task->resetProgress();
        } else {
            // The list may come from an older run that did not keep it.
            task->completedPartFiles = paths;
        }
        then();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &PartSequence::firstBadPart, paths, hashes));
    return true;
}
