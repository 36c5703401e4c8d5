#pragma once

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
    const QString candidate = QDir(dir).filePath(QStringLiteral("tools/orvane-get"));
    return QFileInfo::exists(candidate) ? candidate : QString();
}

struct Result {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Result run(const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(binary(), args);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace OrvaneGetRunner
