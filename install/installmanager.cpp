#include "install/installmanager.h"

#include "base/filehasher.h"
#include "base/textutils.h"
#include "install/archiveformat.h"
#include "install/gamefolder.h"
#include "install/partjoiner.h"
#include "platform/setupprogram.h"
#include "install/pathguard.h"
#include "install/volumespace.h"
#include "install/zipextractor.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <atomic>

namespace {

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Joining writes a second copy of the parts beside them: true when the
// volume has room for it and its margin (or its free space is not known).
bool roomToJoin(const QStringList &parts, const QString &joinedPath, QString *error)
{
    VolumeSpace space(QFileInfo(joinedPath).absolutePath());
    if (!space.isKnown())
        return true;
    qint64 needed = 0;
    for (const QString &part : parts)
        needed += QFileInfo(part).size();
    needed += space.margin();
    const qint64 available = space.available();
    if (needed <= available)
        return true;
    if (error)
        *error = VolumeSpace::notEnoughSpace(needed, available);
    return false;
}

// True when the file matches, or no digest is expected.
bool digestHolds(const QString &path, const QString &expected, const std::atomic<bool> *cancel, QString *error)
{
    if (expected.trimmed().isEmpty())
        return true;
    QString message;
    const QString actual = FileHasher::sha256Hex(path, cancel);
    if (actual.isEmpty() && cancel && cancel->load()) {
        message = PartJoiner::cancelledMessage();
    } else if (actual.isEmpty()) {
        QFile file(path);
        const QString reason = file.open(QIODevice::ReadOnly) ? InstallManager::tr("read error") : file.errorString();
        message = InstallManager::tr("Cannot verify checksum of %1: %2").arg(path, reason);
    } else if (!PartJoiner::digestMatches(expected, actual)) {
        qWarning() << "Checksum mismatch of" << QFileInfo(path).fileName() << ": expected" << expected.trimmed()
                   << "got" << actual;
        message = InstallManager::tr("Checksum mismatch: expected %1, got %2")
                      .arg(shortDigest(expected.trimmed()), shortDigest(actual));
    } else {
        return true;
    }
    if (error)
        *error = message;
    return false;
}

} // namespace

// The extractions under way, so that the manager's end can cancel them.
struct InstallManager::Running
{
    QMutex mutex;
    bool stopping = false;
    QSet<ZipExtractor *> extractors;
    // Read without the lock by the joins and digest checks, between blocks.
    std::atomic<bool> cancelled{false};

    // False when the manager is gone already: the worker then skips the step.
    bool enter(ZipExtractor *extractor)
    {
        QMutexLocker lock(&mutex);
        if (stopping)
            return false;
        extractors.insert(extractor);
        return true;
    }
    void leave(ZipExtractor *extractor)
    {
        QMutexLocker lock(&mutex);
        extractors.remove(extractor);
    }
    bool isStopping()
    {
        QMutexLocker lock(&mutex);
        return stopping;
    }
    void stopAll()
    {
        QMutexLocker lock(&mutex);
        stopping = true;
        cancelled = true;
        for (ZipExtractor *extractor : qAsConst(extractors))
            extractor->cancel();
    }
};

// Runs one extraction that the manager's end may cancel.
bool InstallManager::runExtraction(const std::shared_ptr<Running> &running, ZipExtractor *extractor,
                                   const QString &archive, const Job &job, QString *error)
{
    if (!running->enter(extractor)) {
        *error = tr("Extraction cancelled");
        return false;
    }
    extractor->setClaimedName(job.claimedName);
    extractor->setReplaceable(job.replaceable, job.replaceAny);
    extractor->setRequiredPath(job.requiredPath);
    const bool ok = extractor->extract(archive, job.targetDir, error);
    running->leave(extractor);
    if (!ok)
        return false;
    // Files of the earlier installation that this one left in place are
    // still the game's.
    QSet<QString> files = job.replaceable;
    const QStringList written = extractor->writtenFiles();
    for (const QString &file : written)
        files.insert(file);
    QStringList listed;
    for (const QString &file : qAsConst(files)) {
        if (QFileInfo::exists(QDir(job.targetDir).filePath(file)) || QFileInfo(QDir(job.targetDir).filePath(file)).isSymLink())
            listed.append(file);
    }
    listed.sort();
    if (!GameFolder::writeMarker(job.targetDir, job.gameId, listed, job.sharedFolder))
        qWarning() << "installArchive: cannot write the installation marker in" << job.targetDir;
    return true;
}

InstallManager::InstallManager(QObject *parent) : QObject(parent), m_running(std::make_shared<Running>()) {}

void InstallManager::setFolderQuestion(FolderQuestion question)
{
    m_folderQuestion = std::move(question);
}

InstallManager::~InstallManager()
{
    m_running->stopAll();
    // A setup program outlives the manager: without a parent its QProcess is
    // not destroyed (which would kill it), and it cleans up after itself when
    // it ends while the program still runs.
    const QList<QProcess *> processes = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            delete process;
            continue;
        }
        qDebug() << "runInstaller: leaving the setup program running:" << process->program();
        process->setParent(nullptr);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    installerProcess = nullptr;
}

void InstallManager::install(const InstallRequest &request)
{
    if (request.gameId.isEmpty())
        return;
    QString type = request.installType;
    if (type.isEmpty()) {
        type = ArchiveFormat::isArchiveName(request.file) ? QStringLiteral("archive")
                                                          : QStringLiteral("installer");
    }
    if (type == QLatin1String("archive"))
        installArchive(request);
    else
        runInstaller(request);
}

void InstallManager::fail(const QString &gameId, const QString &error)
{
    InstallResult result;
    result.gameId = gameId;
    result.error = error;
    emit installFinished(result);
}

void InstallManager::succeed(const Job &job, const QString &folder)
{
    InstallResult result;
    result.gameId = job.gameId;
    result.folder = folder;
    result.launchPath = job.launchPath;
    emit installFinished(result);
}

// Both kinds of installation announce themselves before the checks, so that a
// refused folder still shows as a started-then-failed install.
bool InstallManager::prepareJob(const InstallRequest &request, bool extracts, Job *job)
{
    emit installStarted(request.gameId);
    job->gameId = request.gameId;
    job->sourceFile = request.file;
    job->expectedHash = request.fileHash;
    // A single file the download already checked against this very digest.
    const bool singleFile = request.parts.size() <= 1;
    if (singleFile && !request.verifiedDigest.trimmed().isEmpty()
        && PartJoiner::digestMatches(request.fileHash, request.verifiedDigest))
        job->expectedHash.clear();

    if (!chooseFolder(request, extracts, job))
        return false;

    const QString exe = request.launchExe;
    job->launchPath = QDir::isAbsolutePath(exe) ? QDir::cleanPath(exe) : QDir::cleanPath(QDir(job->targetDir).filePath(exe));
    // A catalogue's "/bin/sh" is no game: what is started later must be
    // something this installation put into the game's folder.
    if (!exe.isEmpty()
        && ((!QDir::isAbsolutePath(exe) && PathGuard::isAbsoluteName(exe))
            || !PathGuard::isBelow(cleanAbsolute(job->launchPath), cleanAbsolute(job->targetDir)))) {
        qWarning() << "InstallManager: launch program leaves the install folder:" << exe;
        releaseFolder(job->targetDir);
        fail(job->gameId, tr("Invalid launch path: %1").arg(exe));
        return false;
    }
    if (!exe.isEmpty())
        job->requiredPath = job->launchPath;
    job->claimedName = request.file;
    return true;
}

// Picks the game's folder and, for an extraction, says which of the files
// already in it may be replaced; false (with a failed installFinished) when there is
// none.
bool InstallManager::chooseFolder(const InstallRequest &request, bool extracts, Job *job)
{
    const QString root = cleanAbsolute(request.downloadFolder);
    const bool chosenFolder = !request.installDir.isEmpty() && QDir::isAbsolutePath(request.installDir);
    const QString sub = request.installDir.isEmpty() ? GameFolder::cleanName(request.gameName, request.gameId)
                                                     : request.installDir;
    const QString shown = request.installDir.isEmpty() ? request.gameName : request.installDir;
    // Cleaned, because the system cannot walk "sub/.." while sub does not exist.
    QString folder = cleanAbsolute(QDir(root).filePath(sub));
    // A catalogue name like "../../x" must not put a game anywhere but the
    // download folder, nor into the download folder itself; only an absolute
    // installDir may choose another place.
    if (!chosenFolder && (PathGuard::isAbsoluteName(sub) || !PathGuard::isBelow(folder, root))) {
        qWarning() << "InstallManager: install folder leaves the download folder:" << sub;
        fail(job->gameId, tr("Invalid install folder: %1").arg(shown));
        return false;
    }

    // A setup program writes where it likes and is given no folder; only
    // where the folder lies matters then.
    if (!extracts) {
        job->targetDir = folder;
        return true;
    }

    const QFileInfo recorded(request.recordedPath);
    const QString recordedFolder =
        !request.recordedPath.isEmpty() && recorded.isDir() ? cleanAbsolute(request.recordedPath) : QString();
    if (!chosenFolder) {
        folder = GameFolder::freeFolder(folder, job->gameId, recordedFolder, m_claimedFolders);
        if (folder.isEmpty()) {
            fail(job->gameId, tr("No free folder for the game in %1").arg(root));
            return false;
        }
    }
    if (m_claimedFolders.contains(folder)) {
        fail(job->gameId, tr("Another installation is writing into %1").arg(folder));
        return false;
    }
    const GameFolder::Ownership owner = GameFolder::ownership(folder, job->gameId, recordedFolder);
    if (owner.use == GameFolder::Use::Foreign) {
        const bool allowed = QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() && m_folderQuestion
                             && m_folderQuestion(job->gameId, folder);
        if (!allowed) {
            qWarning() << "InstallManager: the chosen folder holds files of someone else:" << folder;
            fail(job->gameId,
                               tr("The folder %1 already holds files that are not this game's; "
                                  "choose an empty folder to install into").arg(folder));
            return false;
        }
    }
    job->targetDir = folder;
    job->replaceable = owner.files;
    job->replaceAny = owner.replaceAny;
    // Once shared, always: a reinstall finds its own marker there, and the
    // user's files beside it still are not the game's.
    job->sharedFolder = owner.use == GameFolder::Use::Foreign || owner.shared;
    m_claimedFolders.insert(folder);
    return true;
}

void InstallManager::releaseFolder(const QString &folder)
{
    m_claimedFolders.remove(folder);
}

void InstallManager::installArchive(const InstallRequest &request)
{
    Job job;
    if (!prepareJob(request, true, &job))
        return;

    QPointer<InstallManager> self(this);

    if (request.parts.size() > 1) {
        const QStringList parts = request.parts;
        const QStringList partHashes = request.partHashes;
        const QString joinedPath = PartJoiner::freeJoinedName(request.file);
        qDebug() << "installArchive: multi-part merge of" << parts.size() << "parts to" << joinedPath;

        // Lives on this thread, so that the worker's result can be posted to
        // it whether or not the manager still exists by then.
        auto *relay = new QObject;
        const std::shared_ptr<Running> running = m_running;
        QThreadPool::globalInstance()->start([self, relay, running, job, parts, partHashes, joinedPath]() {
            Outcome outcome;
            QString wholeHash;
            const bool checkWhole = !job.expectedHash.trimmed().isEmpty();
            if (!roomToJoin(parts, joinedPath, &outcome.error)) {
                qWarning() << "installArchive: no room to join the parts:" << outcome.error;
            } else if (!PartJoiner::join(parts, joinedPath, partHashes, &outcome.error, checkWhole ? &wholeHash : nullptr,
                                         &running->cancelled)) {
                qWarning() << "installArchive: merge failed:" << outcome.error;
            } else {
                qDebug() << "installArchive: merge complete, size:" << QFileInfo(joinedPath).size();
                if (checkWhole && !PartJoiner::digestMatches(job.expectedHash, wholeHash)) {
                    outcome.error = tr("Checksum mismatch: expected %1, got %2")
                                        .arg(shortDigest(job.expectedHash.trimmed()), shortDigest(wholeHash));
                } else {
                    // The extractor makes the target folder, and takes it back
                    // when it fails.
                    ZipExtractor extractor;
                    outcome.ok = runExtraction(running, &extractor, joinedPath, job, &outcome.error);
                    outcome.fromExtractor = !outcome.ok;
                }
                QFile::remove(joinedPath);
            }
            QMetaObject::invokeMethod(relay, [self, relay, job, outcome]() {
                relay->deleteLater();
                if (self)
                    self->finishArchive(job, outcome, true);
            }, Qt::QueuedConnection);
        });
        return;
    }

    const QString archive = request.file;
    const QFileInfo info(archive);
    qDebug() << "installArchive: filePath=" << archive << "targetDir=" << job.targetDir
             << "fileExists=" << (info.exists() ? "true" : "false") << "fileSize=" << info.size();

    // No parent: destroying the manager must not delete the extractor under
    // the worker that is using it. The completion step deletes it.
    auto *extractor = new ZipExtractor;
    const QString gameId = job.gameId;
    connect(extractor, &ZipExtractor::progress, this,
            [this, gameId](int percent) { emit installProgress(gameId, percent); });
    connect(extractor, &ZipExtractor::detailProgress, this,
            [this, gameId](const QString &line) { emit installDetailProgress(gameId, line); });

    const std::shared_ptr<Running> running = m_running;
    QThreadPool::globalInstance()->start([self, running, extractor, job, archive]() {
        Outcome outcome;
        if (digestHolds(archive, job.expectedHash, &running->cancelled, &outcome.error)) {
            // Only now does the target folder appear: a file that fails its
            // check leaves no empty game folder behind.
            outcome.ok = runExtraction(running, extractor, archive, job, &outcome.error);
            outcome.fromExtractor = !outcome.ok;
        } else {
            qWarning() << "installArchive:" << outcome.error;
        }
        QMetaObject::invokeMethod(extractor, [self, extractor, job, outcome]() {
            extractor->deleteLater();
            if (self)
                self->finishArchive(job, outcome, false);
        }, Qt::QueuedConnection);
    });
}

void InstallManager::finishArchive(const Job &job, const Outcome &outcome, bool multiPart)
{
    releaseFolder(job.targetDir);
    if (!outcome.ok) {
        if (!outcome.fromExtractor) {
            fail(job.gameId, outcome.error);
            return;
        }
        if (multiPart) {
            qWarning() << "installArchive: multi-part extraction failed:" << outcome.error;
            fail(job.gameId, tr("Multi-part extraction failed: %1").arg(outcome.error));
        } else {
            qWarning() << "installArchive: extraction failed:" << outcome.error;
            fail(job.gameId, tr("Zip extraction failed: %1").arg(outcome.error));
        }
        return;
    }

    qDebug() << (multiPart ? "installArchive: multi-part extraction successful"
                           : "installArchive: extraction successful");
    emit installProgress(job.gameId, 100);
    succeed(job, job.targetDir);
}

void InstallManager::runInstaller(const InstallRequest &request)
{
    Job job;
    if (!prepareJob(request, false, &job))
        return;
    const QStringList arguments = request.installerArgs.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    if (job.expectedHash.trimmed().isEmpty()) {
        startInstaller(job, arguments);
        return;
    }

    // A setup program is code from the network: it runs only once its digest
    // has been confirmed, also when it was picked up from disk for a reinstall.
    QPointer<InstallManager> self(this);
    auto *relay = new QObject;
    const std::shared_ptr<Running> running = m_running;
    QThreadPool::globalInstance()->start([self, relay, running, job, arguments]() {
        QString error;
        const bool verified = digestHolds(job.sourceFile, job.expectedHash, &running->cancelled, &error);
        QMetaObject::invokeMethod(relay, [self, relay, job, arguments, verified, error]() {
            relay->deleteLater();
            if (!self)
                return;
            if (!verified) {
                qWarning() << "runInstaller:" << error;
                self->releaseFolder(job.targetDir);
                self->fail(job.gameId, error);
                return;
            }
            self->startInstaller(job, arguments);
        }, Qt::QueuedConnection);
    });
}

void InstallManager::startInstaller(const Job &job, const QStringList &arguments)
{
    // Downloads arrive without the execute bit, which the setup program needs
    // to be started at all. A file that then does not start gets its old
    // permissions back: it is no program.
    const QFileDevice::Permissions permissions = QFile::permissions(job.sourceFile);
    bool addedExecute = false;
#ifdef Q_OS_UNIX
    if (QFileInfo(job.sourceFile).isFile() && !(permissions & QFileDevice::ExeOwner))
        addedExecute = QFile::setPermissions(job.sourceFile, permissions | QFileDevice::ExeOwner);
#endif

#ifdef Q_OS_WIN
    // Started as Explorer starts it, so that a setup program asking for
    // administrator rights gets Windows' consent prompt.
    auto *setup = new SetupProgram(this);
    connect(setup, &SetupProgram::finished, this, [this, setup, job](int exitCode) {
        setup->deleteLater();
        onInstallerFinished(nullptr, job, exitCode);
    });
    connect(setup, &SetupProgram::failed, this, [this, setup, job](const QString &message) {
        setup->deleteLater();
        qWarning() << "runInstaller: cannot start" << job.sourceFile << ':' << message;
        fail(job.gameId, message);
    });
    qDebug() << "runInstaller:" << job.sourceFile << arguments;
    setup->start(job.sourceFile, arguments);
    return;
#endif

    auto *process = new QProcess(this);
    process->setProgram(job.sourceFile);
    process->setArguments(arguments);
    // The program's own terminal and input rather than pipes: a setup program
    // still running when Orvane quits would die writing into a closed pipe.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    installerProcess = process;

    connect(process, &QProcess::finished, this,
            [this, process, job](int exitCode, QProcess::ExitStatus) { onInstallerFinished(process, job, exitCode); });
    // A program that never starts never finishes either; without this the
    // game would stay in the installing state for good.
    connect(process, &QProcess::errorOccurred, this,
            [this, process, job, permissions, addedExecute](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning() << "runInstaller: cannot start" << job.sourceFile << ':' << process->errorString();
        if (addedExecute)
            QFile::setPermissions(job.sourceFile, permissions);
        const QString text = process->errorString();
        releaseFolder(job.targetDir);
        dropInstaller(process);
        fail(job.gameId, tr("Installer failed to start: %1").arg(text));
    });

    qDebug() << "runInstaller:" << job.sourceFile << arguments;
    process->start(QIODevice::ReadWrite);
}

void InstallManager::dropInstaller(QProcess *process)
{
    if (!process)
        return;
    process->disconnect(this);
    process->deleteLater();
    if (installerProcess == process)
        installerProcess = nullptr;
}

void InstallManager::onInstallerFinished(QProcess *process, const Job &job, int exitCode)
{
    releaseFolder(job.targetDir);
    dropInstaller(process);
    if (exitCode != 0) {
        fail(job.gameId, tr("Installer exited with code %1").arg(exitCode));
        return;
    }
    // A setup program that put nothing at the launch path leaves the game
    // recorded as the program itself, to be run again.
    succeed(job, QFileInfo::exists(job.launchPath) ? job.targetDir : job.sourceFile);
}
