#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DownloadTask;
class QObject;
struct RunState;

// The parts of a multi-part download, one after the other: a finished part
// is recorded and the next one set up as a download of its own; a task
// restored at a later part is only believed once the files of the parts
// before it are found and match their digests (hashed on the global pool);
// a part that fails the check is fetched again, and every part after it.
//
// Owned by TransferWorker, used on its thread. The part list itself lives
// in the task (the database row), never in a meta file.
class PartSequence
{
public:
    PartSequence(QObject &context, RunState &run);

    // After part `finishedPath`: true when the task is set to its next part
    // (the caller starts it), false when that was the last.
    bool advance(DownloadTask &task, const QString &finishedPath);
    // Before a start: true when the finished parts are being checked first;
    // then() is called once they are, unless the run moved on meanwhile.
    bool checkBeforeStart(std::function<void()> then);

private:
    // Index of the first part whose file is missing or does not match its
    // digest (an empty digest only asks for the file); paths.size() when
    // all are fine. Reads whole files.
    static int firstBadPart(QStringList paths, QStringList hashes);

    QObject &context;
    RunState &run;
    // The task whose finished parts were checked here; once, at its first
    // start on this transfer.
    QString checkedFor;
};
