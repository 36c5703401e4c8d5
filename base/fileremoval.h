#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Deletes files and folders the user asked to be rid of (a finished download,
// an installed game's folder) on the thread pool, so the window never waits
// for a large folder to go; the result comes back on the thread of `context`.
// A folder goes with everything in it; a link is removed as a link, never
// followed. Paths that do not exist are skipped.
namespace FileRemoval {

struct Result
{
    qint64 bytes = 0;      // the sizes of the files removed
    int removed = 0;       // paths (files or folders) that are gone
    QStringList failed;    // paths that could not be removed, or only in part
};

// The bytes the paths hold now, folders counted with their contents. Reads
// the folders' entries, so large folders are best measured off the window's
// thread as well (see measure()).
qint64 sizeOf(const QStringList &paths);

// Blocking: removes the paths and says what went.
Result removeNow(const QStringList &paths);

// removeNow() on the thread pool; `done` runs on `context`'s thread, unless
// `context` is gone by then.
void remove(const QStringList &paths, QObject *context, std::function<void(const Result &)> done);

// Any removal work on the thread pool, reported as remove() reports.
void run(std::function<Result()> work, QObject *context, std::function<void(const Result &)> done);

// sizeOf() on the thread pool; `done` runs on `context`'s thread.
void measure(const QStringList &paths, QObject *context, std::function<void(qint64)> done);
// The same for paths that are themselves found on the pool.
void measure(std::function<QStringList()> listing, QObject *context, std::function<void(qint64)> done);

} // namespace FileRemoval

Q_DECLARE_METATYPE(FileRemoval::Result)
