#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// orvane-get's command line: the options it accepts, the help text that
// lists them, and the rules that turn arguments into one run (which files go
// where, and which combinations make no sense). Pure: it reads no setting,
// touches no file and starts nothing; main() acts on the result.
class GetCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(GetCommandLine)

public:
    enum Command {
        Run,     // options() describes the downloads to do
        Help,    // print helpText() on stdout, exit 0
        Version, // print the version, exit 0
        Usage,   // print errorText(), exit 2
    };

    struct Options {
        QStringList urls;          // in the order given, fetched one after another
        QString outputDir;         // absolute; the current folder when -o is absent
        QString outputFile;        // absolute -O path; empty: the name comes from the URL
        int connections = 0;       // 0: the download/maxConnections setting
        QString sha256;            // empty: no check
        int timeoutSeconds = -1;   // -1: the download/timeoutSeconds setting
        int retries = -1;          // -1: the download/retryCount setting
        int maxSpeedKBps = -1;     // -1: the download/maxSpeed setting; 0 = unlimited
        bool verbose = false;
        bool quiet = false;
        bool restart = false;      // drop an existing checkpoint and start from byte 0
        bool overwrite = false;    // replace a file already at the target's name

        // Where url is saved.
        QString targetFor(const QString &url) const;
    };

    // arguments include the program name first, as QCoreApplication::arguments()
    // has it. currentDir anchors relative -o and -O paths.
    Command parse(const QStringList &arguments, const QString &currentDir);

    const Options &options() const { return m_options; }
    QString errorText() const { return m_error; }
    QString helpText() const { return m_help; }

private:
    Options m_options;
    QString m_error;
    QString m_help;
};
