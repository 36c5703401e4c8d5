#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Starts a setup program on Windows the way Explorer does (ShellExecuteEx),
// so that one whose manifest asks for administrator rights gets Windows'
// consent prompt instead of failing with "elevation required", and reports
// its end. The start waits for the user's answer to that prompt and the
// program can run for long, so both happen on a pool thread; `finished` or
// `failed` then arrives once on this object's thread. Deleting the object
// stops the reports, not the program.
//
// Elsewhere programs start through QProcess, and start() reports `failed`.
class SetupProgram : public QObject
{
    Q_OBJECT

public:
    explicit SetupProgram(QObject *parent = nullptr);

    void start(const QString &program, const QStringList &arguments);

    // The message shown when the start failed with Windows error `code`
    // (`systemText` is the system's own text for it).
    static QString startFailureMessage(quint32 code, const QString &systemText);

    // `arguments` as one command line that the program's C runtime splits
    // back into the same list (quotes and the backslashes before them).
    static QString commandLine(const QStringList &arguments);

signals:
    void finished(int exitCode);
    void failed(const QString &message);
};
