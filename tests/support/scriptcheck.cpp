#include "scriptcheck.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

bool hasEastAsianCharacter(const QString &text)
{
    static const QRegularExpression eastAsian(QStringLiteral(
        "[\\x{2E80}-\\x{2FDF}\\x{3000}-\\x{303F}\\x{3040}-\\x{30FF}\\x{3100}-\\x{31FF}\\x{3400}-\\x{4DBF}"
        "\\x{4E00}-\\x{9FFF}\\x{AC00}-\\x{D7AF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(eastAsian);
}

// Words that are written in Latin letters in Chinese too.
const QSet<QString> &keptWords()
{
    static const QSet<QString> words = {
        // units
        QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB"),
        QStringLiteral("KiB"), QStringLiteral("MiB"), QStringLiteral("GiB"), QStringLiteral("TiB"),
        // names of protocols, formats and things
        QStringLiteral("HTTP"), QStringLiteral("HTTPS"), QStringLiteral("SOCKS5"), QStringLiteral("URL"),
        QStringLiteral("API"), QStringLiteral("JSON"), QStringLiteral("SHA-256"), QStringLiteral("ETag"),
        QStringLiteral("Content-Range"), QStringLiteral("Last-Modified"), QStringLiteral("Chunk"),
        QStringLiteral("Zip"), QStringLiteral("zip"), QStringLiteral("Orvane"), QStringLiteral("Qt"),
        QStringLiteral("Qt6"), QStringLiteral("Windows"), QStringLiteral("archive_error"),
        // keys, as Qt names them in every language
        QStringLiteral("Del"), QStringLiteral("Esc"), QStringLiteral("Tab"), QStringLiteral("Enter")};
    return words;
}

bool tokenIsKept(QString token)
{
    // A unit per second ("MB/s"), a path, an address ("https://") or a file
    // name.
    static const QRegularExpression trailingDots(QStringLiteral("\\.+$"));
    if (token.contains(QLatin1Char('/')) || token.contains(QLatin1Char('\\'))
        || QString(token).remove(trailingDots).contains(QLatin1Char('.')))
        return true;
    // A shortcut ("Ctrl+N"): Qt names the keys so in every language.
    static const QRegularExpression shortcut(QStringLiteral("^\\(?(Ctrl|Shift|Alt|Meta)\\+"));
    if (shortcut.match(token).hasMatch())
        return true;
    static const QRegularExpression edges(QStringLiteral("^[^A-Za-z0-9]+|[^A-Za-z0-9]+$"));
    token.remove(edges);
    if (token.isEmpty() || keptWords().contains(token))
        return true;
    // A number, or a digest (hexadecimal digits with at least one digit).
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*$"));
    if (hex.match(token).hasMatch())
        return true;
    // A single letter (a unit like "s" or "h", a placeholder).
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return !token.contains(word);
}

bool hasUntranslatedEnglish(const QString &text)
{
    static const QRegularExpression latinRun(QStringLiteral("[!-~]+"));
    for (auto it = latinRun.globalMatch(text); it.hasNext();) {
        if (!tokenIsKept(it.next().captured()))
            return true;
    }
    return false;
}

} // namespace

QStringList ScriptCheck::foreignTexts(const QStringList &texts, const QString &language, const QStringList &names)
{
    QStringList longestFirst = names;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const bool chinese = language.startsWith(QLatin1String("zh"));
    QStringList found;
    for (const QString &text : texts) {
        QString judged = text;
        for (const QString &name : longestFirst) {
            if (!name.isEmpty())
                judged.replace(name, QStringLiteral(" "));
        }
        const bool foreign = chinese ? hasUntranslatedEnglish(judged) : hasEastAsianCharacter(judged);
        if (foreign && !found.contains(text))
            found.append(text);
    }
    return found;
}
