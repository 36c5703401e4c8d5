#pragma once

// Pieces both queue tests build their cases from: a task aimed at the
// loopback server, a fresh folder per case, and what counts as running.

#include "download/downloadtask.h"
#include "testprofile.h"
#include "testserver.h"

#include <QDir>
#include <QTest>

namespace QueueTest {

inline bool isActive(const DownloadTask *task)
{
    return task->status == DownloadTask::Connecting || task->status == DownloadTask::Downloading
        || task->status == DownloadTask::Merging;
}

// One folder per test function and data row, emptied first.
inline QString caseDir()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromLatin1(tag).replace(QLatin1Char(' '), QLatin1Char('_'));
    return TestProfile::freshDir(name);
}

// A two-connection task for path on server, saved in dir under fileName, or
// under the last segment of path when fileName is empty.
inline DownloadTask *makeTask(const TestServer &server, const QString &path, const QString &dir,
                              const QString &fileName = QString())
{
    auto *task = new DownloadTask;
    task->url = server.url(path).toString();
    task->fileName = fileName.isEmpty() ? path.section(QLatin1Char('/'), -1) : fileName;
    task->savePath = dir;
    task->filePath = QDir(dir).filePath(task->fileName);
    task->connectionCount = 2;
    return task;
}

} // namespace QueueTest
