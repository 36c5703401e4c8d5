#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class DownloadTask;
class GameInfo;

// Turns a downloaded file into an installed game: extracts an archive (after
// joining the parts of a multi-part download) or runs a setup program, then
// records the game's folder and launch path in the game and the database.
//
// The game's folder is <task savePath>/<installDir, or the game's name>; an
// absolute installDir is used as it is, while a relative one (or the name)
// must stay inside savePath. A relative launchExe must stay inside that folder.
// When the game carries digests, the downloaded files are checked against them
// on a worker thread before anything is extracted or run; the game's folder
// appears only once they passed. Joining parts first checks that their volume
// has room for the joined copy. A downloaded setup program gets the execute
// bit to be started, and loses it again when it does not start.
//
// Joining, checking and extraction run on the global thread pool; every
// signal is emitted on the manager's own thread. Callers keep the task alive
// and its part list unchanged until the installation completed or failed.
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

    // Picks the install type (the game's, else "archive" for archive file
    // suffixes and "installer" for the rest) and starts it. Null is ignored.
    // verifiedDigest: the digest the task's file was already checked against
    // in this run (by the download); when it is the game's, the file is not
    // hashed again. Empty for a file picked up from disk.
    void install(DownloadTask *task, GameInfo *game, const QString &verifiedDigest = QString());
    void installArchive(DownloadTask *task, GameInfo *game, const QString &verifiedDigest = QString());
    void runInstaller(DownloadTask *task, GameInfo *game, const QString &verifiedDigest = QString());

signals:
    void installStarted(const QString &gameId);
    void installProgress(const QString &gameId, int percent);
    void installDetailProgress(const QString &gameId, const QString &info);
    void installCompleted(const QString &gameId, const QString &launchPath);
    void installFailed(const QString &gameId, const QString &error);

private:
    struct Job
    {
        QString gameId;
        QPointer<GameInfo> game;
        QString sourceFile;
        QString targetDir;
        QString launchPath;
        QString expectedHash;
    };

    struct Outcome
    {
        bool ok = false;
        QString error;
        // The error came from the extractor and gets the step's prefix.
        bool fromExtractor = false;
    };

    bool prepareJob(DownloadTask *task, GameInfo *game, const QString &verifiedDigest, Job *job);
    void finishArchive(const Job &job, const Outcome &outcome, bool multiPart);
    void startInstaller(const Job &job, const QStringList &arguments);
    void onInstallerFinished(QProcess *process, const Job &job, int exitCode);
    void dropInstaller(QProcess *process);

    // The most recently started setup program; null when none runs.
    QProcess *installerProcess = nullptr;

    // Shared with the workers, which may outlive the manager.
    struct Running;
    std::shared_ptr<Running> m_running;
    static bool runExtraction(const std::shared_ptr<Running> &running, class ZipExtractor *extractor,
                              const QString &archive, const QString &targetDir, QString *error);
};
