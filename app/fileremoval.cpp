/*
 * Adds up the sizes of files and folders and deletes them, either in the calling thread or on Qt's
 * global thread pool. The blocking calls go through a list of paths one by one; deletion measures
 * each path first, because nothing is left to measure afterwards. The asynchronous calls run the
 * same functions on the pool and hand the result to a callback through a watcher owned by the
 * caller's context object.
 */
#include "app/fileremoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

qint64 sizeOfPath(const QString &path)
{
    const QFileInfo info(path);
    // Tested before isDir(), which looks through a link: a link to a folder would otherwise count
    // with everything in its target.
    if (info.isSymLink())
        return 0;
    if (!info.isDir())
        return info.exists() ? info.size() : 0;
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        if (!file.isSymLink())
            sum += file.size();
    }
    return sum;
}

} // namespace

namespace FileRemoval {

qint64 sizeOf(const QStringList &paths)
{
    qint64 sum = 0;
    for (const QString &path : paths)
        sum += sizeOfPath(path);
    return sum;
}

Result removeNow(const QStringList &paths)
{
    Result result;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so links are asked about
        // separately and a dangling one still gets removed.
        if (!info.exists() && !info.isSymLink())
            continue;
        const qint64 bytes = sizeOfPath(path);
        // QDir::removeRecursively does not follow links inside the folder; a
        // link given here is removed itself.
        const bool ok = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (ok) {
            result.bytes += bytes;
            result.removed += 1;
        } else {
            result.failed.append(path);
        }
    }
    return result;
}

void remove(const QStringList &paths, QObject *context, std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, done]() {
        watcher->deleteLater();
        done(watcher->result());
    });
    // Set after connecting, so that a job that ends quickly cannot finish unheard.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), removeNow, paths));
}

void measure(const QStringList &paths, QObject *context, std::function<void(qint64)> done)
{
    auto *watcher = new QFutureWatcher<qint64>(context);
    QObject::connect(watcher, &QFutureWatcher<qint64>::finished, context, [watcher, done]() {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), sizeOf, paths));
}

} // namespace FileRemoval
