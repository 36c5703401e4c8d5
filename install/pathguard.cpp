/*
 * Compares path strings only, without touching the disk, so links are not followed here.
 */
#include "pathguard.h"

namespace PathGuard {

bool isInside(const QString &path, const QString &root)
{
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (path.compare(root, cs) == 0)
        return true;
    // The slash keeps siblings out: "/games/ab" starts with "/games/a" but not with "/games/a/". A
    // root of "/" already has it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, cs);
}

bool isAbsoluteName(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    return name.size() >= 2 && name.at(0).isLetter() && name.at(1) == QLatin1Char(':');
}

} // namespace PathGuard
