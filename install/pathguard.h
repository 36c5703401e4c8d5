#pragma once

#include <QString>

// Path checks shared by the extractor and the install manager: lexical ones,
// and one probe of a folder's file system.
namespace PathGuard {

// True when `path` is `root` itself or lies below it. Both must be clean
// absolute paths (QDir::cleanPath); case-insensitive where the file system is.
bool isInside(const QString &path, const QString &root);

// True when `path` lies below `root`, and is not `root` itself.
bool isBelow(const QString &path, const QString &root);

// Whether names in `folder` that differ only in case reach one file: always
// on Windows; elsewhere probed with a short-lived file of its own in that
// folder (a case-folding ext4 or a mounted FAT or NTFS volume say yes).
bool isCaseInsensitiveFolder(const QString &folder);

// An archive or catalogue name that would ignore the folder it is joined to:
// a leading slash or backslash, or a drive letter and colon.
bool isAbsoluteName(const QString &name);

// An archive name with a part Windows cannot create as written: a device
// name ("CON", "aux.txt"), a trailing dot or space, or one of <>:"|?* or a
// control character. Such a file would land elsewhere or on a device.
bool hasWindowsForbiddenPart(const QString &name);

} // namespace PathGuard
