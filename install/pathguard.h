#pragma once

#include <QString>

// Lexical path checks shared by the extractor and the install manager.
namespace PathGuard {

// True when `path` is `root` itself or lies below it. Both must be clean
// absolute paths (QDir::cleanPath); case-insensitive where the file system is.
bool isInside(const QString &path, const QString &root);

// An archive or catalogue name that would ignore the folder it is joined to:
// a leading slash or backslash, or a drive letter and colon.
bool isAbsoluteName(const QString &name);

// An archive name with a part Windows cannot create as written: a device
// name ("CON", "aux.txt"), a trailing dot or space, or one of <>:"|?* or a
// control character. Such a file would land elsewhere or on a device.
bool hasWindowsForbiddenPart(const QString &name);

} // namespace PathGuard
