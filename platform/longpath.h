#pragma once

#include <QString>

#include <string>

// Paths for the Windows file API. Its calls refuse a path of MAX_PATH (260)
// characters or more unless it carries the "\\?\" prefix, which in turn
// switches off every rewriting of the path (no "/", ".", ".."), so a long
// path is cleaned first. Qt's own file classes do this themselves.
namespace LongPath {

// `absolute` (a drive or UNC path, with either separator) in the form the
// Windows file API takes: backslashes, and the "\\?\" or "\\?\UNC\" prefix
// once it is longer than a folder may be without it (248 characters). A
// pure rule, the same on every system.
QString apiForm(const QString &absolute);

#ifdef Q_OS_WIN
// `path` made absolute, in apiForm, ready to pass to a ...W call.
std::wstring forApi(const QString &path);
#endif

} // namespace LongPath
