/*
 * Formats byte counts and a speed for the redrawn status line, where text() hands the remaining
 * seconds to timeLeft(), and separately remembers the last tenth reported so that plain output
 * stays sparse.
 */
#include "orvane-get/progressline.h"

#include "base/textutils.h"

#include <QLatin1Char>

QString ProgressLine::text(qint64 done, qint64 total, qint64 bytesPerSecond)
{
    const QString speed = formatSpeed(double(qMax<qint64>(0, bytesPerSecond)));
    if (total <= 0)
        return QStringLiteral("%1  %2").arg(formatSize(done), speed);
    done = qBound<qint64>(0, done, total);
    // Rounded down: "100.0%" only once the last byte is in.
    const qint64 permille = total > (qint64(1) << 53) ? done / (total / 1000) : done * 1000 / total;
    // Rounded up: 1 byte left at 1000 B/s gives 1 second, not 0. Without a speed, -1 makes
    // timeLeft() print dashes.
    const qint64 left = bytesPerSecond > 0 ? (total - done + bytesPerSecond - 1) / bytesPerSecond : -1;
    return tr("%1.%2%  %3 / %4  %5  %6 left")
        .arg(permille / 10)
        .arg(permille % 10)
        .arg(formatSize(done), formatSize(total), speed, timeLeft(left));
}

QString ProgressLine::timeLeft(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    if (seconds >= 100 * 3600)
        return QStringLiteral(">99h");
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

bool ProgressLine::plainLineDue(qint64 done, qint64 total)
{
    if (total <= 0 || done <= 0)
        return false;
    // Capped at 10, so a done count beyond total yields no eleventh line.
    const int tenths = int(qMin<qint64>(10, done * 10 / total));
    if (tenths <= m_reportedTenths)
        return false;
    m_reportedTenths = tenths;
    return true;
}
