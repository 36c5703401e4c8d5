/*
 * Asks for the effective user and sends signals through POSIX calls; the Windows branches return
 * false.
 */
#include "processcontrol.h"

#include <QProcess>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

bool ProcessControl::runsAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

bool ProcessControl::sendSignal(QProcess &process, int signal)
{
#ifdef Q_OS_WIN
    Q_UNUSED(process);
    Q_UNUSED(signal);
    return false;
#else
    // processId() is 0 when nothing runs, and kill() with 0 would signal the test's own process
    // group.
    return process.processId() > 0 && ::kill(pid_t(process.processId()), signal) == 0;
#endif
}
