/*
 * Rewrites paths for the Windows file API: forApi() makes a path absolute through Qt, and
 * apiForm() adds the long-path prefix where the length calls for it.
 */
#include "platform/longpath.h"

#include <QDir>
#include <QFileInfo>

namespace {

// CreateDirectoryW leaves room for an 8.3 file name inside the folder.
constexpr int kLongestPlainPath = 247;

} // namespace

QString LongPath::apiForm(const QString &absolute)
{
    QString path = absolute;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.size() <= kLongestPlainPath)
        return path;
    // The two leading backslashes come off before cleaning and the prefix replaces them: a long
    // \\srv\share\a\..\b becomes \\?\UNC\srv\share\b.
    const bool unc = path.startsWith(QLatin1String("\\\\"));
    QString rest = unc ? path.mid(2) : path;
    rest = QDir::cleanPath(rest.replace(QLatin1Char('\\'), QLatin1Char('/')));
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return (unc ? QStringLiteral("\\\\?\\UNC\\") : QStringLiteral("\\\\?\\")) + rest;
}

#ifdef Q_OS_WIN
std::wstring LongPath::forApi(const QString &path)
{
    return apiForm(QFileInfo(path).absoluteFilePath()).toStdWString();
}
#endif
