#pragma once

#include <QString>

// orvane-get's memory of the files it finished: which address (as a
// SHA-256 of it, so no query or login is kept in the clear) and which
// expected digest each target was downloaded with, and the size and time it
// had then. A file at a target's name that orvane-get itself finished from
// the same address and digest, untouched since, may be replaced by running
// the same command again; any other file there is the user's.
//
// One JSON file in the application's data folder, replaced atomically; the
// oldest entries go past a few thousand. Main thread only.
class FinishedRecord
{
public:
    static bool matches(const QString &targetPath, const QString &url, const QString &sha256);
    static void remember(const QString &targetPath, const QString &url, const QString &sha256);
};
