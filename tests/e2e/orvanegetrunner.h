/*
 * Locates the orvane-get binary under the directory that ORVANE_BINARY_DIR names and runs it
 * through ProgramRun, with a limit of 60 seconds and the system environment unless the caller
 * passes others.
 */
#pragma once

#include "programrun.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

// Finds and runs the orvane-get binary the build produced next to the tests.
namespace OrvaneGetRunner {

inline QString binary()
{
    const QString dir = qEnvironmentVariable("ORVANE_BINARY_DIR");
#ifdef Q_OS_WIN
    const QString candidate = QDir(dir).filePath(QStringLiteral("tools/orvane-get.exe"));
#else
    const QString candidate = QDir(dir).filePath(QStringLiteral("tools/orvane-get"));
#endif
    // Empty means that the binary is missing; a test class checks for that once, before its first
    // run().
    return QFileInfo::exists(candidate) ? candidate : QString();
}

using Result = ProgramRun::Result;

inline Result run(const QStringList &args, int timeoutMs = 60000,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return ProgramRun::run(binary(), args, timeoutMs, environment);
}

} // namespace OrvaneGetRunner
