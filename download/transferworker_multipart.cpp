#include "download/transferworker.h"

#include "download/downloadtask.h"
#include "base/filehasher.h"

#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

void TransferWorker::continueWithNextPart(const QString &finishedPath)
{
    if (!task->completedPartFiles.contains(finishedPath))
        task->completedPartFiles.append(finishedPath);
    const int parts = task->partUrls.size();
    qDebug() << "Multi-part: part" << task->currentPart + 1 << "/" << parts << "completed:" << finishedPath;

    if (task->currentPart + 1 < parts) {
        task->currentPart += 1;
        qDebug() << "Multi-part: starting part" << task->currentPart + 1
                 << "url:" << RequestBuilder::logSafeUrl(task->currentUrl()).left(80);
        task->status = DownloadTask::Connecting;
        emit statusChanged(task);
        task->chunks.clear();
        task->supportsRange = false;
        task->fileSize = 0;
        task->resetProgress();
        completedChunks = 0;
        failedChunks = 0;
        // The parts before were finished (and checked) by this engine just now.
        partsChecked = true;
        partsCheckedFor = task->id;
        startDownload(task);
        return;
    }

    qDebug() << "Multi-part: all" << parts << "parts completed";
    running = false;
    emit downloadCompleted(task);
    cleanup();
}

// Index of the first part whose file is missing or does not match its
// digest (an empty digest only asks for the file); paths.size() when all
// are fine. Runs on the thread pool: it reads whole files.
int TransferWorker::firstBadPart(QStringList paths, QStringList hashes)
{
    for (int i = 0; i < paths.size(); ++i) {
        if (!QFileInfo(paths.at(i)).isFile())
            return i;
        const QString expected = hashes.value(i).trimmed();
        if (expected.isEmpty())
            continue;
        if (FileHasher::sha256Hex(paths.at(i)).compare(expected, Qt::CaseInsensitive) != 0)
            return i;
    }
    return int(paths.size());
}

// A multi-part task restored at a later part says the parts before it are
// done; that is only believed once their files are found and match their
// digests. A part that fails the check is downloaded again, and every part
// after it. True when the start waits for the check, which then starts the
// download again.
bool TransferWorker::checkFinishedPartsFirst()
{
    if (task->partUrls.isEmpty() || (partsChecked && partsCheckedFor == task->id))
        return false;
    if (task->currentPart <= 0) {
        partsChecked = true;
        partsCheckedFor = task->id;
        return false;
    }
    QStringList paths;
    for (int i = 0; i < task->currentPart && i < task->partUrls.size(); ++i)
        paths.append(task->partFilePath(i));
    const QStringList hashes = task->partHashes;
    const qint64 gen = startGeneration;
    DownloadTask *checked = task;
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, gen, checked, paths]() {
        const int bad = watcher->result();
        watcher->deleteLater();
        // A pause or a new start in the meantime leaves the check undone;
        // the next start runs it again.
        if (gen != startGeneration || task != checked || !running || paused || cancelled)
            return;
        partsChecked = true;
        partsCheckedFor = task->id;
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
        startDownload(task);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &TransferWorker::firstBadPart, paths, hashes));
    return true;
}
