/*
 * Fills in new tasks for plain addresses and finds target names that nothing else holds. forUrl
 * takes either the exact name or one from freeTargetPath, which adds a look at side files and
 * listed tasks to uniqueFilePath's choice. A chosen name is not reserved on disk, so a new task
 * must be in the `existing` list before the next name is asked for.
 */
#include "download/downloadtaskbuilder.h"

#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/downloadtask.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An unfinished download may have nothing at its target yet, only side files or a place in the
// list, so looking at the target alone would call its name free.
bool claimed(const QString &path, const QList<DownloadTask *> &existing)
{
    if (QFileInfo::exists(DownloadTask::sidePath(path, QStringLiteral(".download")))
        || QFileInfo::exists(DownloadTask::sidePath(path, QStringLiteral(".meta"))))
        return true;
    // Two unfinished downloads on one name would share one temporary file.
    const QString clean = QDir::cleanPath(path);
    for (const DownloadTask *task : existing) {
        if (QDir::cleanPath(task->filePath) == clean)
            return true;
    }
    return false;
}

} // namespace

QString DownloadTaskBuilder::freeTargetPath(const QString &folder, const QString &fileName,
                                            const QList<DownloadTask *> &existing)
{
    const QString wanted = QDir(folder).filePath(fileName);
    QString candidate = uniqueFilePath(wanted);
    if (!claimed(candidate, existing))
        return candidate;
    // Same naming as uniqueFilePath, skipping names that are taken in a way
    // it cannot see.
    const QFileInfo info(wanted);
    const QString dir = info.absolutePath();
    // The split is at the last dot, so "game.tar.gz" becomes "game.tar (1).gz".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1; n <= 9999; ++n) {
        // All values go into one arg() call, which replaces them in a single pass; a "%1" or "%2"
        // inside a folder or file name is then left alone.
        candidate = suffix.isEmpty()
            ? QStringLiteral("%1/%2 (%3)").arg(dir, base, QString::number(n))
            : QStringLiteral("%1/%2 (%3).%4").arg(dir, base, QString::number(n), suffix);
        if (!QFileInfo::exists(candidate) && !claimed(candidate, existing))
            return candidate;
    }
    return uniqueFilePath(wanted);
}

DownloadTask *DownloadTaskBuilder::forUrl(const QString &url, const QString &name, const QString &folder,
                                          int connections, const QList<DownloadTask *> &existing, Naming naming)
{
    auto *task = new DownloadTask;
    task->url = url;
    task->fileName = fileNameFromUrl(url);
    // Made absolute at once, so a later change of the working directory doesn't move the download.
    task->savePath = QDir(folder).absolutePath();
    task->filePath = naming == Naming::ExactName ? QDir(task->savePath).filePath(task->fileName)
                                                 : freeTargetPath(task->savePath, task->fileName, existing);
    task->gameName = name.isEmpty() ? task->fileName : name;
    task->connectionCount = connections;
    return task;
}

DownloadTask *DownloadTaskBuilder::forUrlToFile(const QString &url, const QString &targetPath, int connections)
{
    const QFileInfo target(targetPath);
    auto *task = new DownloadTask;
    task->url = url;
    // The name comes from the target, not from the address, so fileName and filePath agree
    // whatever the address ends in.
    task->fileName = target.fileName();
    task->gameName = task->fileName;
    task->savePath = target.absolutePath();
    task->filePath = target.absoluteFilePath();
    task->connectionCount = connections;
    return task;
}
