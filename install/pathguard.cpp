/*
 * Judges paths and names by their text alone, except for the case probe, which creates a real
 * file. Both containment checks share the kNames rule, and nothing is remembered between calls.
 */
#include "install/pathguard.h"

#include "base/textutils.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// How the file system compares names, as far as a lexical check can know.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kNames = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kNames = Qt::CaseSensitive;
#endif

} // namespace

namespace PathGuard {

bool isInside(const QString &path, const QString &root)
{
    return path.compare(root, kNames) == 0 || isBelow(path, root);
}

bool isBelow(const QString &path, const QString &root)
{
    if (path.compare(root, kNames) == 0)
        return false;
    // The closing slash keeps siblings apart: "/games/ab" is not below "/games/a". A root of "/"
    // already ends in one, and a second would match nothing.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, kNames);
}

bool isCaseInsensitiveFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return true;
#else
    QTemporaryFile probe(folder + QStringLiteral("/.orvane-case-probe-XXXXXX"));
    if (!probe.open())
        return false;
    const QFileInfo made(probe.fileName());
    // The fixed part of the template has lower-case letters, so the upper-cased name always
    // differs and exists only if case is folded. The probe is deleted on return.
    const QString other = made.absolutePath() + QLatin1Char('/') + made.fileName().toUpper();
    return QFileInfo::exists(other);
#endif
}

bool isAbsoluteName(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    return name.size() >= 2 && name.at(0).isLetter() && name.at(1) == QLatin1Char(':');
}

bool hasWindowsForbiddenPart(const QString &name)
{
    static const QString forbidden = QStringLiteral("<>:\"|?*");
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Without this skip, "." and ".." would fail the trailing dot test, so false does not rule
        // out "..".
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')) || isWindowsDeviceName(part))
            return true;
        for (const QChar c : part) {
            if (c.unicode() < 0x20 || forbidden.contains(c))
                return true;
        }
    }
    return false;
}

} // namespace PathGuard
