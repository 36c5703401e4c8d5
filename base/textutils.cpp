#include "base/textutils.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

QString withPathCharactersReplaced(QString name)
{
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
#ifdef Q_OS_WIN
        else if (QStringLiteral("<>:\"|?*").contains(c))
            c = QLatin1Char('_');
#endif
    }
#ifdef Q_OS_WIN
    // Windows drops trailing dots and spaces when it opens a file, so
    // "setup.exe." and "setup.exe" would silently be the same file.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // Writing to "aux.txt" would write to a device, not into the folder.
    if (isWindowsDeviceName(name))
        name.prepend(QLatin1Char('_'));
#endif
    return name;
}

bool isWindowsDeviceName(const QString &name)
{
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList plain{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL")};
    if (plain.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
           && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

namespace {

const QString kUnknownFileName = QStringLiteral("unknown_file");

// Every caller joins the name to a folder, and the name has been
// percent-decoded twice, so "..%252F" arrives here as "../". Whatever the
// server sent, the result must stay a single entry inside that folder.
QString sanitisedFileName(const QString &raw)
{
    const QString name = withPathCharactersReplaced(raw);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kUnknownFileName;
    return name;
}

} // namespace

QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    if (bytes < 1024 * 1024 * 1024)
        return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
    return QString::number(bytes / (1024.0 * 1024.0 * 1024.0), 'f', 2) + QStringLiteral(" GiB");
}

QString formatSpeed(double bytesPerSecond)
{
    if (bytesPerSecond < 1024.0)
        return QString::number(bytesPerSecond, 'f', 0) + QStringLiteral(" B/s");
    if (bytesPerSecond < 1024.0 * 1024.0)
        return QString::number(bytesPerSecond / 1024.0, 'f', 1) + QStringLiteral(" KiB/s");
    if (bytesPerSecond < 1024.0 * 1024.0 * 1024.0)
        return QString::number(bytesPerSecond / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB/s");
    return QString::number(bytesPerSecond / (1024.0 * 1024.0 * 1024.0), 'f', 2) + QStringLiteral(" GiB/s");
}

QString fileNameFromUrl(const QString &url)
{
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/"))
        return kUnknownFileName;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return kUnknownFileName;
    // Servers and share links often encode the name a second time
    // ("b%2520c.zip"); decoding again gives the name the user expects.
    const QString name = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
    return sanitisedFileName(name);
}

QString shortDigest(const QString &hex)
{
    constexpr int kShown = 8;
    return hex.size() <= kShown ? hex : hex.left(kShown) + QChar(0x2026);
}

bool isHttpUrl(const QString &url)
{
    const QString scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString urlForDisplay(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode)
        .toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString withUrlsForDisplay(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s]+"));
    QString result;
    qsizetype last = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += text.mid(last, m.capturedStart() - last);
        result += urlForDisplay(m.captured());
        last = m.capturedEnd();
    }
    result += text.mid(last);
    return result;
}
