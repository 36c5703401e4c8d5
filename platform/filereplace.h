#pragma once

#include <QString>

// Renames `source` onto `destination`, replacing a file there in one step
// (rename(2) on POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on
// Windows), so the destination always names either the old or the new file.
// Across volumes the file is copied beside the destination first and then
// renamed into place; the source goes only once the destination holds it.
// On failure nothing is removed; `error` gets the system's reason.
bool atomicReplace(const QString &source, const QString &destination, QString *error = nullptr);
