/*
 * Splits a command line into arguments. Windows hands the work to Qt; elsewhere a single pass
 * walks the characters, with the current quote state deciding what each one means, and collects
 * finished words in a list.
 */
#include "platform/commandline.h"

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace CommandLine {

QStringList split(const QString &line)
{
#ifdef Q_OS_WIN
    return QProcess::splitCommand(line);
#else
    QStringList words;
    QString word;
    // Tells an empty argument from no argument: the opening quote of "" sets it though nothing is
    // added to word, so a "" b gives three words, the middle one empty.
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        switch (quote) {
        case Quote::Single:
            if (c == QLatin1Char('\''))
                quote = Quote::None;
            else
                word += c;
            continue;
        case Quote::Double:
            if (c == QLatin1Char('"')) {
                quote = Quote::None;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size()
                       && QStringLiteral("\"\\$`").contains(line.at(i + 1))) {
                word += line.at(++i);
            } else {
                // A backslash before some other character lands here and stays, so "a\b" in double
                // quotes keeps all three characters.
                word += c;
            }
            continue;
        case Quote::None:
            break;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\''))
            quote = Quote::Single;
        else if (c == QLatin1Char('"'))
            quote = Quote::Double;
        else if (c == QLatin1Char('\\') && i + 1 < line.size())
            word += line.at(++i);
        else
            word += c;
    }
    if (inWord)
        words.append(word);
    return words;
#endif
}

} // namespace CommandLine
