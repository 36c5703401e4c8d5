#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a program to its end from a test and keeps what it printed. Blocking,
// for the test's own thread; a program that outlives its time is killed.
namespace ProgramRun {

struct Result {
    bool started = false;
    bool finished = false; // ended by itself within the time given
    int exitCode = -1;     // -1 when it crashed, was killed or never started
    QByteArray out;
    QByteArray err;

    // Standard output then standard error, for failure messages.
    QString all() const { return QString::fromUtf8(out + err); }
};

Result run(const QString &program, const QStringList &args, int timeoutMs,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace ProgramRun
