/*
 * Turns an argument list into either a checked set of download options or one usage message.
 * parse() declares the options, takes the help text from them, lets the parser split the arguments
 * and then checks values and combinations, stopping at the first that is wrong. The output folder
 * is settled before the output file, and both before the final check for clashing targets, since
 * each step builds on the one before. The options are complete only when the result is Run; after
 * another result they may be half filled.
 */
#include "orvane-get/getcommandline.h"

#include "base/textutils.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

// An -O path wins over the address, so it would give each address the same target; parse()
// therefore accepts -O with a single URL only. Without it, outputDir must already be set.
QString GetCommandLine::Options::targetFor(const QString &url) const
{
    if (!outputFile.isEmpty())
        return outputFile;
    return QDir(outputDir).filePath(fileNameFromUrl(url));
}

GetCommandLine::Command GetCommandLine::parse(const QStringList &arguments, const QString &currentDir)
{
    // main() parses twice with one object, so each call starts from the defaults and no value or
    // message of the first survives.
    m_options = Options();
    m_error.clear();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Downloads each URL over several connections with Orvane's engine, one after another.\n"
        "Ctrl+C or SIGTERM pauses; running the same command again resumes."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Show this help and exit."));
    // -v stays the version, as it always was here; -V is what curl and wget use.
    const QCommandLineOption versionOpt({QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                                        QStringLiteral("Show the version and exit."));
    const QCommandLineOption connOpt({QStringLiteral("n"), QStringLiteral("connections")},
                                     QStringLiteral("Number of connections, 1 to 128 (default: the download/maxConnections setting)."),
                                     QStringLiteral("N"));
    const QCommandLineOption dirOpt({QStringLiteral("o"), QStringLiteral("output-dir")},
                                    QStringLiteral("Folder to save into (default: the current folder)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption fileOpt({QStringLiteral("O"), QStringLiteral("output")},
                                     QStringLiteral("Save the one URL as FILE; a relative FILE is taken inside -o DIR when given."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption continueOpt({QStringLiteral("c"), QStringLiteral("continue")},
                                         QStringLiteral("Resume a download that was stopped (what happens anyway when its .meta file is there)."));
    const QCommandLineOption restartOpt(QStringLiteral("restart"),
                                        QStringLiteral("Throw away an existing partial download of the target and start from the first byte."));
    const QCommandLineOption hashOpt(QStringLiteral("sha256"),
                                     QStringLiteral("Expected SHA-256 of the file, hexadecimal; checked before the file gets its name."),
                                     QStringLiteral("HEX"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"),
                                        QStringLiteral("Seconds without data before a connection is restarted "
                                                       "(default: the download/timeoutSeconds setting)."),
                                        QStringLiteral("SECONDS"));
    const QCommandLineOption retriesOpt(QStringLiteral("retries"),
                                        QStringLiteral("Retries per range (default: the download/retryCount setting)."),
                                        QStringLiteral("N"));
    const QCommandLineOption speedOpt(QStringLiteral("max-speed"),
                                      QStringLiteral("Speed limit in KB/s for this run, 0 = unlimited "
                                                     "(default: the download/maxSpeed setting)."),
                                      QStringLiteral("KBPS"));
    const QCommandLineOption quietOpt({QStringLiteral("q"), QStringLiteral("quiet")},
                                      QStringLiteral("No progress and no notes on standard error; failures are still reported."));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"), QStringLiteral("Show the engine's log lines."));
    const QCommandLineOption overwriteOpt(
        QStringLiteral("overwrite"),
        QCoreApplication::translate("orvane-get", "Replace a file that is already at the target's name (a file named "
                                                  "with -O is replaced anyway)."));
    // The parser is later asked through these same option objects, so a new option needs its place
    // in this list too: isSet() on one that was not added finds nothing.
    for (const QCommandLineOption *o : {&helpOpt, &versionOpt, &connOpt, &dirOpt, &fileOpt, &continueOpt, &restartOpt,
                                        &overwriteOpt, &hashOpt, &timeoutOpt, &retriesOpt, &speedOpt, &quietOpt,
                                        &verboseOpt})
        parser.addOption(*o);
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("http or https address of a file."),
                                 QStringLiteral("URL..."));

    // The parser's own first line names whatever binary runs it (a test, a
    // renamed copy); the help shows the program's real name.
    m_help = parser.helpText();
    // Without the multiline option ^ matches only at the very start, so just the first line is
    // replaced. The text is built before the arguments are parsed and is there whatever parse()
    // returns.
    m_help.replace(QRegularExpression(QStringLiteral("^[^\n]*")),
                   QStringLiteral("Usage: orvane-get [options] URL..."));

    // Stores the message and yields the command, so each failed check can leave parse() in one
    // statement.
    auto usage = [this](const QString &text) {
        m_error = text;
        return Usage;
    };

    // parse() of the Qt class reports a bad option through its result, where process() would print
    // and end the program itself.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // Looked at before the URLs are, so --help and --version work without any. Help wins when both
    // are given, but an unknown option beside them has already ended in a usage error.
    if (parser.isSet(helpOpt))
        return Help;
    if (parser.isSet(versionOpt))
        return Version;

    Options &o = m_options;
    o.urls = parser.positionalArguments();
    if (o.urls.isEmpty())
        return usage(tr("at least one URL is required (see --help)"));
    // By reference, so the trimmed address is what later gets fetched, recorded and turned into a
    // file name.
    for (QString &url : o.urls) {
        url = url.trimmed();
        const QUrl parsed(url);
        if (!isHttpUrl(url) || !parsed.isValid() || parsed.host().isEmpty())
            return usage(tr("not an http or https address: %1").arg(urlForDisplay(url)));
    }

    // Left out, the field stays 0 and main() takes the setting. As 0 itself is refused here, it
    // cannot be confused with a typed value.
    if (parser.isSet(connOpt)) {
        bool ok = false;
        o.connections = parser.value(connOpt).toInt(&ok);
        if (!ok || o.connections < 1 || o.connections > 128)
            return usage(tr("-n wants a number of connections from 1 to 128"));
    }

    // Empty when the option is absent. The pattern is tested only when it was given, so an
    // explicit empty digest is an error and does not quietly switch the check off.
    o.sha256 = parser.value(hashOpt).trimmed();
    static const QRegularExpression hexDigest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (parser.isSet(hashOpt) && !hexDigest.match(o.sha256).hasMatch())
        return usage(tr("--sha256 wants 64 hexadecimal digits"));
    if (!o.sha256.isEmpty() && o.urls.size() > 1)
        return usage(tr("--sha256 belongs to one file; give one URL with it"));

    // One row per whole-number option: its inclusive range and the field it fills.
    struct IntOption {
        const QCommandLineOption *option;
        int lo, hi;
        int *out;
    };
    // No range admits -1, the fields' mark for "not given". The upper speed, 1 << 30, still fits
    // an int; main() widens it to qint64 before multiplying by 1024.
    const IntOption ints[] = {{&timeoutOpt, 1, 86400, &o.timeoutSeconds},
                              {&retriesOpt, 0, 1000, &o.retries},
                              {&speedOpt, 0, 1 << 30, &o.maxSpeedKBps}};
    for (const IntOption &io : ints) {
        if (!parser.isSet(*io.option))
            continue;
        // ok turns false for text such as "8x" and for numbers too large for an int, so neither
        // passes as 0. For --timeout 0 the conversion succeeds but the range fails: "--timeout
        // wants a number from 1 to 86400".
        bool ok = false;
        const int v = parser.value(*io.option).toInt(&ok);
        if (!ok || v < io.lo || v > io.hi)
            return usage(tr("--%1 wants a number from %2 to %3")
                             .arg(io.option->names().constLast()).arg(io.lo).arg(io.hi));
        *io.out = v;
    }

    o.quiet = parser.isSet(quietOpt);
    o.verbose = parser.isSet(verboseOpt);
    if (o.quiet && o.verbose)
        return usage(tr("--quiet and --verbose exclude each other"));
    o.restart = parser.isSet(restartOpt);
    o.overwrite = parser.isSet(overwriteOpt);
    // --continue sets no field, as resuming is what happens anyway; it counts only in this
    // conflict.
    if (o.restart && parser.isSet(continueOpt))
        return usage(tr("--continue and --restart exclude each other"));

    const QDir cwd(currentDir);
    // An absolute DIR is kept and a relative one starts at currentDir: from /home/u, "-o ../dl"
    // becomes /home/dl. Cleaning also removes the "." used when -o is absent.
    o.outputDir = QDir::cleanPath(cwd.absoluteFilePath(parser.isSet(dirOpt) ? parser.value(dirOpt) : QStringLiteral(".")));
    if (parser.isSet(fileOpt)) {
        const QString file = parser.value(fileOpt);
        if (o.urls.size() > 1)
            return usage(tr("-O names one file; it cannot take %1 URLs (use -o DIR)").arg(o.urls.size()));
        // Standard output carries the saved paths, so it cannot carry a file too.
        if (file == QLatin1String("-"))
            return usage(tr("-O - is not supported: standard output carries the saved path"));
        // Tested on the text as typed, because cleanPath() below drops a trailing slash and "dir/"
        // would then pass for a file name. An empty name would resolve to the output folder.
        if (file.isEmpty() || file.endsWith(QLatin1Char('/')) || file.endsWith(QLatin1Char('\\')))
            return usage(tr("-O wants a file name, not a folder: %1").arg(file));
        // From /home/u, "-o dl -O a/b.bin" gives /home/u/dl/a/b.bin; an absolute FILE ignores -o.
        o.outputFile = QDir::cleanPath(QDir(o.outputDir).absoluteFilePath(file));
        // Catches a folder named without a slash, which only the disk can tell.
        if (QFileInfo(o.outputFile).isDir())
            return usage(tr("-O wants a file name, not a folder: %1").arg(file));
    }

    // Fetched one after another into one folder, the second would silently
    // replace the first (and share its resume files).
    QHash<QString, QString> targets;
    for (const QString &url : std::as_const(o.urls)) {
        // The same call main() makes for each download, so the clash is found on the real paths.
        // The map keeps the first address for the message; one address given twice is refused as
        // well.
        const QString target = o.targetFor(url);
        if (targets.contains(target))
            return usage(tr("%1 and %2 would both be saved as %3")
                             .arg(urlForDisplay(targets.value(target)), urlForDisplay(url), target));
        targets.insert(target, url);
    }
    return Run;
}
