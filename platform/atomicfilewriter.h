#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes a small state file (a download's meta file, the autostart entry) so
// that its name always holds either the complete old content or the complete
// new one. The bytes go to a fresh file beside the target, created without
// following links; every write, the sync to stable storage and the close are
// checked, and only then is the new file renamed over the old name. A full
// disk or an I/O error therefore leaves the previous file exactly as it was
// and nothing else behind. A link at the target's name is replaced by the
// new file, never written through.
//
// Plain functions, usable from any thread; a durable write blocks on the
// disk sync, so the window's thread never asks for one.
class AtomicFileWriter
{
public:
    // True when `data` is in place at `path`. On failure `error` gets the
    // system's reason and the old file, if any, is untouched.
    // durable = false leaves out the two syncs (every write and the close
    // are still checked): for a thread that must not wait for the disk,
    // writing a file a power cut may take back.
    static bool write(const QString &path, const QByteArray &data, QString *error = nullptr, bool durable = true);
    // As write(), but the rename is handed to `gate`, which runs it (and
    // returns its result) or declines with false; declined, the old file
    // stays and the staged one is removed. For a writer whose right to
    // replace the file can be taken away while it writes.
    using Gate = std::function<bool(const std::function<bool()> &rename)>;
    static bool write(const QString &path, const QByteArray &data, QString *error, bool durable, const Gate &gate);
    // Removes the staging files a killed writer left beside `path` (a kill
    // between the create and the rename leaves one). Only for a caller that
    // is the one writer of `path`: it would take away another's.
    static void removeStaleStaging(const QString &path);
};
