#pragma once

#include <QString>
#include <QStringList>

// Splits a game's argument line from the catalogue into arguments the way the
// platform's own command lines are read, without running a shell: on Windows
// as the C runtime does (QProcess::splitCommand: double quotes, and tripled
// quotes for a literal one); elsewhere as a POSIX shell splits words, with
// single quotes taken literally, double quotes allowing \" \\ \$ and \`,
// and a backslash outside quotes escaping the next character. Nothing is
// expanded: "$HOME" stays the text "$HOME". An unterminated quote runs to the
// end of the line. Plain function, any thread.
namespace CommandLine {

QStringList split(const QString &line);

} // namespace CommandLine
