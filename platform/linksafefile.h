#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// Opens the files a download keeps beside its target (the temporary file,
// the meta file, the lock file) without following a link at their names.
// Someone who plants a symbolic link (or, on Windows, any reparse point) at
// "<target>.download" must not get the download written into the file it
// points at: a link found at the name is removed, never written through, and
// the open itself refuses a link that appears in between (O_NOFOLLOW;
// FILE_FLAG_OPEN_REPARSE_POINT with the attribute checked on the handle).
//
// Plain functions, any thread.
class LinkSafeFile
{
public:
    // True when `path` itself is a link (dangling or not).
    static bool isLink(const QString &path);
    // Removes a link at `path`, leaving whatever it points at alone. True
    // when no link is left at the name afterwards.
    static bool removeLink(const QString &path);
    // Opens `file` on `path` like QFile::open(mode): WriteOnly alone
    // truncates, ExistingOnly never creates, NewOnly only creates. A link at
    // `path` is removed first (so ExistingOnly then fails). The handle is
    // owned by `file` and closed with it; Qt keeps no name for a handle it
    // is given, so file.fileName() is empty. On failure `error` gets the
    // system's reason.
    static bool open(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error = nullptr);
};
