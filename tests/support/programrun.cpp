/*
 * Starts a program, waits for it within a time limit and returns its exit code with its two output
 * streams kept apart.
 */
#include "programrun.h"

#include <QProcess>

namespace ProgramRun {

Result run(const QString &program, const QStringList &args, int timeoutMs, const QProcessEnvironment &environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    Result r;
    r.started = p.waitForStarted(10000);
    if (!r.started)
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        // Waits for the killed process to end, so its exit status and last output are settled
        // before they are read.
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace ProgramRun
