#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns the termination requests of a console program (Ctrl+C, SIGTERM from a
// service manager or a shell's kill, on Windows the console's close events)
// into a Qt signal delivered on the thread that owns the watcher, so the
// program can stop its work in order instead of dying mid-write.
//
// Only one watcher may be alive at a time; while it lives the watched
// requests no longer end the process by themselves.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    enum Request {
        Interrupt = 1,   // SIGINT, Ctrl+C / Ctrl+Break
        Terminate = 2,   // SIGTERM, console window closed, log-off, shut-down
    };

    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isActive() const { return m_active; }

    // Exit status a shell expects from a program stopped by this request
    // (128 + the POSIX signal number).
    static int exitCodeFor(Request request);

    // True when the standard stream (1 = stdout, 2 = stderr) is an
    // interactive terminal, where live progress lines make sense.
    static bool isTerminal(int standardStream);

signals:
    void requested(SignalWatcher::Request request);

private:
    void readPending();

    bool m_active = false;
    QSocketNotifier *m_notifier = nullptr;
};
