#pragma once

#include "download/downloadengine.h"
#include "download/downloadtask.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace EngineTest {

inline DownloadTask *makeTask(const QUrl &url, const QString &dir, int connections)
{
    auto *t = new DownloadTask;
    t->url = url.toString();
    t->savePath = dir;
    t->fileName = "file.bin";
    t->filePath = QDir(dir).filePath("file.bin");
    t->connectionCount = connections;
    return t;
}

// Waits for the engine's verdict; true when it completed.
struct Outcome
{
    explicit Outcome(DownloadEngine *engine)
        : completed(engine, &DownloadEngine::downloadCompleted)
        , failed(engine, &DownloadEngine::downloadFailed)
        , paused(engine, &DownloadEngine::downloadPaused)
    {
    }
    bool wait(int timeoutMs = 60000)
    {
        const qint64 until = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
        while (completed.isEmpty() && failed.isEmpty() && QDateTime::currentMSecsSinceEpoch() < until)
            QTest::qWait(10);
        return !completed.isEmpty();
    }
    QString error() const { return failed.isEmpty() ? QString() : failed.first().at(1).toString(); }
    QSignalSpy completed;
    QSignalSpy failed;
    QSignalSpy paused;
};

// One download on a fresh engine: prepare(), then go() to its verdict.
struct Run
{
    std::unique_ptr<DownloadTask> task;
    std::unique_ptr<DownloadEngine> engine;
    std::unique_ptr<Outcome> outcome;
    bool ok = false;
    qint64 elapsedMs = 0;
};

inline void prepare(Run &run, const QUrl &url, const QString &dir, int connections, int retries, int timeout)
{
    run.task.reset(makeTask(url, dir, connections));
    run.engine = std::make_unique<DownloadEngine>();
    run.engine->setMaxRetries(retries);
    run.engine->setTimeoutSeconds(timeout);
    run.outcome = std::make_unique<Outcome>(run.engine.get());
}

inline void go(Run &run, int waitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    run.engine->startDownload(run.task.get());
    run.ok = run.outcome->wait(waitMs);
    run.elapsedMs = clock.elapsed();
}

// Runs the task on a fresh engine until its verdict. Empty when it
// completed; otherwise why not, for the test's failure message.
inline QString runToEnd(DownloadTask *task, int waitMs = 60000)
{
    DownloadEngine engine;
    Outcome outcome(&engine);
    engine.startDownload(task);
    if (outcome.wait(waitMs))
        return QString();
    const QString error = outcome.error();
    return error.isEmpty() ? QStringLiteral("no verdict in time") : error;
}

inline bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A range as the task stores it.
inline ChunkInfo chunk(int index, qint64 start, qint64 end, qint64 done = 0, bool completed = false)
{
    ChunkInfo c;
    c.index = index;
    c.startByte = start;
    c.endByte = end;
    c.downloadedBytes = done;
    c.completed = completed;
    return c;
}

// A ranged file server whose first `wrongStarts` ranged answers report a
// Content-Range that starts elsewhere than asked.
// A task of `size` bytes resumed from a clean checkpoint of `chunks`: the
// meta file claims them, and the temporary file holds the generated content
// at every claimed byte and zeros elsewhere. Null when a file could not be
// written.
inline std::unique_ptr<DownloadTask> resumedTask(const QUrl &url, const QString &dir, qint64 size,
                                                 const QList<ChunkInfo> &chunks)
{
    std::unique_ptr<DownloadTask> task(makeTask(url, dir, 2));
    task->fileSize = size;
    task->supportsRange = true;
    task->chunks = chunks;
    if (!task->saveMeta(task->metaFilePath(), task->chunks, true))
        return nullptr;
    QByteArray temp(int(size), '\0');
    for (const ChunkInfo &c : chunks)
        temp.replace(int(c.startByte), int(c.downloadedBytes), TestServer::generatedBytes(c.startByte, c.downloadedBytes));
    if (!writeRaw(task->tempFilePath(), temp))
        return nullptr;
    return task;
}

inline TestServer::Route lyingRangeRoute(qint64 size, int wrongStarts)
{
    auto left = std::make_shared<std::atomic<int>>(wrongStarts);
    return TestServer::Route::respond([size, left](const TestServer::Request &req) {
        TestServer::Response r;
        r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        if (req.method == "HEAD") {
            r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(size)));
            return r;
        }
        const QByteArray range = req.header("range");
        const QRegularExpression re("bytes=(\\d+)-(\\d*)");
        const auto m = re.match(QString::fromLatin1(range));
        if (!m.hasMatch()) {
            r.body = TestServer::generatedBytes(0, size);
            return r;
        }
        const qint64 start = m.captured(1).toLongLong();
        const qint64 end = m.captured(2).isEmpty() ? size - 1 : qMin(size - 1, m.captured(2).toLongLong());
        const qint64 reported = (start > 0 && left->fetch_sub(1) > 0) ? start - 1 : start;
        r.status = 206;
        r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(reported) + "-" + QByteArray::number(end)
                                               + "/" + QByteArray::number(size)));
        r.body = TestServer::generatedBytes(start, end - start + 1);
        return r;
    });
}

} // namespace EngineTest
