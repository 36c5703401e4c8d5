#pragma once

#include "download/prefixhasher.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class BlockFiller;
class DiskWriter;
class QObject;
class RunControl;
struct RunState;

// The end of a run: once every range is finished, the writer is drained and
// the ranges are checked against the file (ChunkTable::checkFinish), the
// content is verified against its SHA-256 when one is expected and synced to
// stable storage on the global pool, and the temporary file is renamed to
// its final name, its meta file removed. A file of the wrong content is
// deleted with its meta file, so the next attempt starts from nothing.
// While the ranges run it keeps the SHA-256 of the written prefix up to
// date (PrefixHasher), so the check hashes only what is left.
//
// Owned by TransferWorker, used on its thread; the pool jobs take copies of
// what they need and their answer is dropped when a later attempt began.
// Its texts are the transfer's (context TransferWorker).
class Finisher
{
    Q_DECLARE_TR_FUNCTIONS(TransferWorker)

public:
    Finisher(QObject &context, RunState &run, DiskWriter &writer, BlockFiller &blocks, RunControl &control);

    // Goes on only when every range is finished.
    void checkCompletion();
    // The server says the file is empty: an empty file is put in place
    // (and checked, when a digest is expected).
    void finishEmptyFile();

    // The digest this file (or part) must have; empty when none is known.
    QString contentHash() const;
    // Hashing while downloading: from byte 0 of the temporary file afresh
    // (a new run, or bytes below the prefix about to be written anew), or
    // as far as the file is final now.
    void restartHashing();
    void stopHashing();
    void advanceHashing();
    // From the poll tick: often enough that little is left after the end.
    void advanceHashingNow(qint64 nowMs);

private:
    struct FinishCheck
    {
        // Empty when the file may be renamed.
        QString error;
        // The bytes are wrong: nothing of them is worth resuming from.
        bool wrongContent = false;
    };
    void verifyThenFinalize();
    // digest: the job of the hasher that followed the written prefix, or
    // none; without one the file is hashed whole.
    static FinishCheck checkAndSyncContent(QString filePath, QString expectedHash, std::function<QString()> digest);
    static QString verifyContent(const QString &filePath, const QString &expectedHash, const QString &knownDigest);
    void finalize();

    QObject &context;
    RunState &run;
    DiskWriter &writer;
    BlockFiller &blocks;
    RunControl &control;
    PrefixHasher hasher;
    bool hashing = false;
    qint64 lastAdvanceMs = 0;
};
