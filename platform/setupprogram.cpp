/*
 * Runs a setup program through the Windows shell and reports its end or its failed start as a Qt
 * signal. start() hands runAndWait() to the thread pool, where it blocks until the process ends
 * and returns an Outcome by value; a future watcher brings that back to the object's thread as
 * finished() or failed(). commandLine() builds the single parameter string the shell takes, and
 * startFailureMessage() words the error code for the user.
 */
#include "platform/setupprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#ifdef Q_OS_WIN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#endif

namespace {

// ERROR_CANCELLED and ERROR_ELEVATION_REQUIRED, named here for every system.
constexpr quint32 kCancelled = 1223;
constexpr quint32 kElevationRequired = 740;

// Result carried from the pool thread to the watcher. exitCode counts only when started is true,
// and stays 0 when the shell gives no process to wait for; error and errorText describe a failed
// start.
struct Outcome
{
    bool started = false;
    int exitCode = 0;
    quint32 error = 0;
    QString errorText;
};

#ifdef Q_OS_WIN
Outcome runAndWait(const QString &program, const QStringList &arguments)
{
    // The shell's start may use COM; this pool thread has no apartment yet.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The info structure below keeps bare pointers into these strings, so they must outlive the
    // ShellExecuteExW call.
    const std::wstring file = QDir::toNativeSeparators(QFileInfo(program).absoluteFilePath()).toStdWString();
    const std::wstring folder = QDir::toNativeSeparators(QFileInfo(program).absolutePath()).toStdWString();
    const std::wstring parameters = SetupProgram::commandLine(arguments).toStdWString();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // No message boxes of the shell's own: the failure is reported by us.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    Outcome outcome;
    if (!ShellExecuteExW(&info)) {
        outcome.error = quint32(GetLastError());
        outcome.errorText = qt_error_string(int(outcome.error));
    } else if (!info.hProcess) {
        // Handed to a program that was already running; nothing to wait for.
        outcome.started = true;
    } else {
        outcome.started = true;
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        // A code above 2147483647 turns negative here: 0xFFFFFFFF is reported as -1.
        outcome.exitCode = int(code);
        CloseHandle(info.hProcess);
    }
    // Only a successful CoInitializeEx may be balanced; S_FALSE, for a thread already initialised,
    // counts as success too.
    if (SUCCEEDED(com))
        CoUninitialize();
    return outcome;
}
#else
Outcome runAndWait(const QString &, const QStringList &)
{
    // error stays 0, so startFailureMessage() falls through to its general text with this
    // errorText in it.
    Outcome outcome;
    outcome.errorText = QStringLiteral("setup programs start through QProcess on this system");
    return outcome;
}
#endif

} // namespace

SetupProgram::SetupProgram(QObject *parent) : QObject(parent)
{
}

void SetupProgram::start(const QString &program, const QStringList &arguments)
{
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Outcome outcome = watcher->result();
        if (outcome.started)
            emit finished(outcome.exitCode);
        else
            emit failed(startFailureMessage(outcome.error, outcome.errorText));
    });
    // Set after the connection is made, so the end of a very short run is not missed. The run
    // holds its own copies of the arguments and occupies a pool thread until the setup program
    // ends.
    watcher->setFuture(QtConcurrent::run(runAndWait, program, arguments));
}

QString SetupProgram::startFailureMessage(quint32 code, const QString &systemText)
{
    if (code == kCancelled)
        return QCoreApplication::translate("SetupProgram",
                                           "The setup program needs administrator rights, and they were not "
                                           "given. Start the installation again and allow the setup program "
                                           "to make changes to this computer.");
    if (code == kElevationRequired)
        return QCoreApplication::translate("SetupProgram",
                                           "The setup program needs administrator rights, which Windows did "
                                           "not let it ask for.");
    return QCoreApplication::translate("SetupProgram", "Installer failed to start: %1").arg(systemText);
}

QString SetupProgram::commandLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &arg : arguments) {
        // An empty argument is quoted too, as it would otherwise vanish from the line.
        if (!arg.isEmpty() && !arg.contains(QRegularExpression(QStringLiteral("[ \\t\\n\\v\"]")))) {
            quoted << arg;
            continue;
        }
        // Backslashes are literal except before a quote, where each one
        // doubles and the quote gets one of its own.
        QString out = QStringLiteral("\"");
        int backslashes = 0;
        for (const QChar c : arg) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"')) {
                // With one backslash waiting, 1 * 2 + 1 = 3 are written before the quote: a\"b
                // becomes "a\\\"b".
                out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
                out += c;
            } else {
                out += QString(backslashes, QLatin1Char('\\'));
                out += c;
            }
            backslashes = 0;
        }
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
        quoted << out;
    }
    return quoted.join(QLatin1Char(' '));
}
