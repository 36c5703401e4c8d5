#include "platform/signalwatcher.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_WIN
#  include <io.h>
#  include <windows.h>
#else
#  include <cerrno>
#  include <csignal>
#  include <fcntl.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

QPointer<SignalWatcher> g_watcher;

// Runs on a thread the system creates for the event; the request is handed
// to the watcher's thread. Returning TRUE keeps the default handler (which
// would end the process at once) from running.
BOOL WINAPI consoleHandler(DWORD type)
{
    SignalWatcher *w = g_watcher.data();
    if (!w)
        return FALSE;
    const SignalWatcher::Request req =
        (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) ? SignalWatcher::Interrupt : SignalWatcher::Terminate;
    QMetaObject::invokeMethod(w, [w, req] { emit w->requested(req); }, Qt::QueuedConnection);
    // For close, log-off and shut-down the system ends the process when this
    // handler returns; give the program a moment to save its state.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(4000);
    return TRUE;
}

#else

// A signal handler may only do async-signal-safe work, so it writes the
// request into a socket pair whose other end the event loop watches.
int g_pipe[2] = {-1, -1};

void onSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig == SIGINT ? SignalWatcher::Interrupt : SignalWatcher::Terminate);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

struct sigaction g_oldInt;
struct sigaction g_oldTerm;

#endif

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    if (g_watcher)
        return;
    g_watcher = this;
    m_active = ::SetConsoleCtrlHandler(consoleHandler, TRUE) != 0;
#else
    if (g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
        qWarning() << "SignalWatcher: socketpair failed, errno" << errno;
        return;
    }
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPending(); });

    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &g_oldInt);
    ::sigaction(SIGTERM, &sa, &g_oldTerm);
    m_active = true;
#endif
}

SignalWatcher::~SignalWatcher()
{
    if (!m_active)
        return;
#ifdef Q_OS_WIN
    ::SetConsoleCtrlHandler(consoleHandler, FALSE);
    g_watcher = nullptr;
#else
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void SignalWatcher::readPending()
{
#ifndef Q_OS_WIN
    char buf[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit requested(Request(buf[i]));
    }
#endif
}

int SignalWatcher::exitCodeFor(Request request)
{
    return request == Interrupt ? 128 + 2 : 128 + 15;
}

bool SignalWatcher::isTerminal(int standardStream)
{
#ifdef Q_OS_WIN
    return ::_isatty(standardStream) != 0;
#else
    return ::isatty(standardStream) != 0;
#endif
}
