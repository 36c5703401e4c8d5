/*
 * Measures and deletes files and folders, blocking or on Qt's global thread pool. The blocking
 * functions do the work path by path, and the asynchronous ones wrap them in a function object and
 * pass it to one shared template. That template starts the job and delivers its result through a
 * watcher parented to the caller's context. Since the work is an arbitrary function, callers can
 * also have a path list built on the pool before it is measured.
 */
#include "base/fileremoval.h"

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
    // Has to precede isDir(), which looks through links and would have a linked folder's contents
    // counted.
    if (info.isSymLink())
        return 0;
    if (!info.isDir())
        return info.exists() ? info.size() : 0;
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The iterator does not enter linked folders, but it does list links to files, whose
        // size() would be that of the target.
        const QFileInfo file = it.fileInfo();
        if (!file.isSymLink())
            sum += file.size();
    }
    return sum;
}

// `work` on the thread pool; `done` gets its result on `context`'s thread,
// unless `context` is gone by then (the watcher goes with it).
template<typename T, typename Done>
void onPool(std::function<T()> work, QObject *context, Done done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done]() {
        // Deferred because the watcher is still emitting its signal; it lives until control
        // returns to the event loop, so result() below can still be read.
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
}

} // namespace

namespace FileRemoval {

// Paths are added up independently: a folder listed together with a file inside it counts that
// file twice.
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
        // Also skips a path listed twice, or one inside a folder removed earlier in the list: it
        // is neither removed nor failed.
        if (!info.exists() && !info.isSymLink())
            continue;
        const qint64 bytes = sizeOfPath(path);
        // QDir::removeRecursively does not follow links inside the folder; a
        // link given here is removed itself.
        bool ok = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        // Gone meanwhile (a cancelled download removing its own files) is gone.
        ok = ok || !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
        if (ok) {
            result.bytes += bytes;
            result.removed += 1;
        } else {
            // A folder removed in part lands here whole, and the bytes that did go are not added
            // to the total.
            result.failed.append(path);
        }
    }
    return result;
}

void remove(const QStringList &paths, QObject *context, std::function<void(const Result &)> done)
{
    run([paths]() { return removeNow(paths); }, context, std::move(done));
}

void run(std::function<Result()> work, QObject *context, std::function<void(const Result &)> done)
{
    onPool(std::move(work), context, std::move(done));
}

void measure(const QStringList &paths, QObject *context, std::function<void(qint64)> done)
{
    measure([paths]() { return paths; }, context, std::move(done));
}

void measure(std::function<QStringList()> listing, QObject *context, std::function<void(qint64)> done)
{
    // The result type is spelt out because it cannot be deduced from a lambda; run() already holds
    // a std::function and needs no such help.
    onPool<qint64>([listing]() { return sizeOf(listing()); }, context, std::move(done));
}

} // namespace FileRemoval
