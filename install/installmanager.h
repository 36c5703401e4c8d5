#pragma once

#include "install/installrequest.h"
#include "install/installresult.h"

#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Turns a downloaded file into an installed game: extracts an archive (after
// joining the parts of a multi-part download) or runs a setup program, and
// reports the game's folder and launch path in one InstallResult. It takes
// everything from the InstallRequest and records nothing itself: the game
// workflow hands the result to the library.
//
// The game's folder is a folder of its own: <downloadFolder>/<installDir, or
// the game's name cleaned by GameFolder>, never downloadFolder itself; a
// relative installDir must lie below downloadFolder. For an extraction, when
// that folder already belongs to another game or holds files no installation
// of this game wrote, the first free "<folder> (2)", "<folder> (3)"... is
// taken instead; an absolute installDir is used as it is, but when it holds
// such files the folder question is asked (the window asks the user); without an answer of
// yes, as in unattended use, the installation fails. (A setup program is
// given no folder and writes where it likes, so only these placement rules
// apply to it.) The launch path, relative or absolute, must lie inside the
// game's folder.
//
// No file the installation did not write is replaced or removed, on success
// or on failure: only the files the game's earlier installation listed in its
// marker (GameFolder) may be replaced. A finished archive installation writes
// that marker; it is reported as installed only when its launch path exists.
// The type of an archive is taken from its file name (ArchiveFormat), and a
// multi-part archive is joined into a name nothing was at before.
// When the request carries digests, the downloaded files are checked against
// them on a worker thread before anything is extracted or run; the game's
// folder appears only once they passed. Joining parts first checks that their volume
// has room for the joined copy. A downloaded setup program gets the execute
// bit to be started, and loses it again when it does not start.
//
// Joining, checking and extraction run on the global thread pool; every
// signal is emitted on the manager's own thread. Every install() of a request
// with a game id emits installStarted and then, unless the manager is
// destroyed first, exactly one installFinished.
//
// Destroying the manager (the program quits) cancels every join, digest check
// and extraction within a block of work: a cancelled join deletes the joined
// copy, an extraction removes what it wrote, and nothing more is reported. Setup programs that
// are still running are let go and keep running: killing one half-way would
// leave a broken installation behind.
class InstallManager : public QObject
{
    Q_OBJECT

public:
    explicit InstallManager(QObject *parent = nullptr);
    ~InstallManager() override;

    // Picks the install type (the request's, else "archive" for archive file
    // suffixes and "installer" for the rest) and starts it. A request
    // without a game id is ignored.
    void install(const InstallRequest &request);

    // Asked on the manager's thread before installing into an absolute
    // installDir that holds files of someone else; true lets the installation
    // go on (it still replaces none of them). Unset, such an installation
    // fails.
    using FolderQuestion = std::function<bool(const QString &gameId, const QString &folder)>;
    void setFolderQuestion(FolderQuestion question);

signals:
    void installStarted(const QString &gameId);
    void installProgress(const QString &gameId, int percent);
    void installDetailProgress(const QString &gameId, const QString &info);
    // The installation ended: result.error is empty on success.
    void installFinished(const InstallResult &result);

private:
    struct Job
    {
        QString gameId;
        QString sourceFile;
        QString targetDir;
        QString launchPath;
        QString expectedHash;
        // Existing files the extraction may replace (relative to targetDir).
        QSet<QString> replaceable;
        bool replaceAny = false;
        bool sharedFolder = false; // the folder held files of someone else
        // The launch path that must exist afterwards, empty for none.
        QString requiredPath;
        // The name whose suffix says how the archive is read.
        QString claimedName;
    };

    struct Outcome
    {
        bool ok = false;
        QString error;
        // The error came from the extractor and gets the step's prefix.
        bool fromExtractor = false;
    };

    void installArchive(const InstallRequest &request);
    void runInstaller(const InstallRequest &request);
    bool prepareJob(const InstallRequest &request, bool extracts, Job *job);
    bool chooseFolder(const InstallRequest &request, bool extracts, Job *job);
    void releaseFolder(const QString &folder);
    void fail(const QString &gameId, const QString &error);
    void succeed(const Job &job, const QString &folder);
    void finishArchive(const Job &job, const Outcome &outcome, bool multiPart);
    void startInstaller(const Job &job, const QStringList &arguments);
    void onInstallerFinished(QProcess *process, const Job &job, int exitCode);
    void dropInstaller(QProcess *process);

    // The most recently started setup program; null when none runs.
    QProcess *installerProcess = nullptr;

    FolderQuestion m_folderQuestion;
    // Folders of the installations under way: a second game of the same name
    // started meanwhile must not pick the same one.
    QSet<QString> m_claimedFolders;

    // Shared with the workers, which may outlive the manager.
    struct Running;
    std::shared_ptr<Running> m_running;
    static bool runExtraction(const std::shared_ptr<Running> &running, class ZipExtractor *extractor,
                              const QString &archive, const Job &job, QString *error);
};
