#pragma once

#include <QCoreApplication>
#include <QString>

class DiskWriter;
class DownloadTask;

// Puts a run's temporary file (`F.download`) in place before a byte is
// fetched: the download folder, the free space, the preallocation of a
// ranged file at its full size, and one link-safe handle per range in the
// writer. Each step that fails gives the message to show, and nothing
// downloaded before is touched. Plain functions; the transfer thread calls
// them. Its texts are the transfer's (context TransferWorker).
class TemporaryFile
{
    Q_DECLARE_TR_FUNCTIONS(TransferWorker)

public:
    // The longest file name the file systems take, in bytes of UTF-8.
    static constexpr int MaxNameBytes = 255;
    // Whether the name of the file the run ends in (the target, or the
    // current part) can exist at all: a longer one would only fail at the
    // rename, after every byte was fetched.
    static bool targetNameFits(const DownloadTask &task, QString *error = nullptr);
    // For the task's planned ranges, at tempPath.
    static bool prepare(const DownloadTask &task, const QString &tempPath, DiskWriter &writer, QString *error = nullptr);
    // An empty file for a file the server says is empty; nothing was
    // preallocated, so it is created here, never through a link at its name.
    static bool createEmpty(const DownloadTask &task, const QString &tempPath, QString *error = nullptr);
};
