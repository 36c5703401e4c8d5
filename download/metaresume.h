#pragma once

#include <QString>
#include <QtGlobal>

class DiskWriter;
struct RunState;

// Whether a run goes on from its meta file, and when it must not: a meta
// file with ranges is only a claim (MetaCheck holds it to the temporary
// file), used at once when something is left to fetch or a digest will
// check the result (every ranged answer names the file's version in
// If-Range), and otherwise only after the probe has shown the server still
// holds the same file. A changed file drops both files; a file that keeps
// changing stops the run after a few start-overs.
//
// Owned by TransferWorker, used on its thread.
class MetaResume
{
public:
    enum class Start {
        Fresh,      // no usable meta file: probe and plan afresh
        Resume,     // go on from the meta file now
        ProbeFirst, // every range is claimed: the probe decides
    };

    MetaResume(RunState &run, DiskWriter &writer);

    // At each start of an attempt: loads the meta file at metaPath that
    // belongs to the temporary file tempPath. withDigest: the result will
    // be checked against a known SHA-256.
    Start open(const QString &tempPath, const QString &metaPath, bool withDigest);
    enum class Verdict {
        Fresh,   // the meta file was not used: plan afresh
        Changed, // the server's file changed: plan afresh, and say so
        Resume,  // the meta file holds: go on from it
    };
    // The probe's validators against a meta file held for it (ProbeFirst);
    // Fresh when none was. The task's validators are the server's after it.
    Verdict takeProbe(const QString &etag, const QString &lastModified);
    // Opens a handle per range of the loaded meta file and sets each
    // written mark to its resume position; false when a handle cannot be
    // opened.
    bool reopen();

    // A new run (not a start-over of the same one) may start over again.
    void newRun() { startOvers = 0; }
    // Counts one start-over; false when the file changed too often.
    bool mayStartOver();

private:
    void discard();

    RunState &run;
    DiskWriter &writer;
    // A loaded meta file waiting for the probe's verdict: what it claimed
    // before the probe overwrote the task's size and range flag.
    bool pending = false;
    qint64 claimedSize = 0;
    bool claimedRanges = false;
    QString tempPath;
    QString metaPath;
    int startOvers = 0;
};
