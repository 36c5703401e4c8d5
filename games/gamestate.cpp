/*
 * Turns what is known about a game into one display state. Control runs in two steps: facts()
 * reads the game, its task and the disk into plain values, then compute() picks the state from
 * those values alone. In compute() the first match wins: a running installation, then an installed
 * game, then a failed installation, then the task's status. The path helpers below serve facts(),
 * and taskOf() finds the task to pass to it.
 */
#include "games/gamestate.h"

#include "download/downloadtask.h"
#include "games/gameinfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

using Tone = GameState::Tone;

// Paused counts as active although nothing moves: compute() offers no Redownload while a task can
// still be resumed.
bool isActive(int status)
{
    return status == DownloadTask::Queued || status == DownloadTask::Connecting
        || status == DownloadTask::Downloading || status == DownloadTask::Paused;
}

// Busy: a task that still moves on by itself, so an old install error no
// longer describes the game.
bool isBusy(int status)
{
    return isActive(status) || status == DownloadTask::Merging || status == DownloadTask::Installing;
}

// Sets only what every state has; the menu, optionsVisible and errorText keep their defaults until
// the caller fills them in.
GameState make(const QString &text, Tone tone, const QString &caption, double progress, bool clickable,
               GameState::Play play)
{
    GameState s;
    s.statusText = text;
    s.tone = tone;
    s.caption = caption;
    s.progress = progress;
    s.clickable = clickable;
    s.play = play;
    return s;
}

} // namespace

GameState GameState::compute(const Facts &f)
{
    using P = Play;
    const bool hasTask = f.taskStatus >= 0;

    // Comes before the installed check, so a reinstall shows its progress although the old program
    // may still be there. At 45 with detail "data.bin" the line reads "Installing... 45% -
    // data.bin" and the button fill is 0.45.
    if (f.installProgress >= 0) {
        const QString detail = f.installDetail.isEmpty() ? QString() : QStringLiteral(" - ") + f.installDetail;
        GameState s = make(tr("Installing... %1%%2").arg(QString::number(f.installProgress), detail),
                           Tone::Busy, tr("INSTALLING"), f.installProgress / 100.0, false, P::Nothing);
        return s;
    }

    // The task is not looked at here, so a game that is installed stays playable even when a later
    // download of it failed.
    if (f.installed) {
        GameState s = make(tr("Installed"), Tone::Good, tr("PLAY"), -1, true, P::Launch);
        s.optionsVisible = true;
        if (f.inCatalogue)
            s.menu = {MenuEntry::OpenFolder, MenuEntry::Reinstall, MenuEntry::Uninstall};
        else
            s.menu = {MenuEntry::OpenFolder, MenuEntry::RemoveFromLibrary};
        return s;
    }

    // The file came down whole but could not be installed: installing again
    // from it is the cure, not fetching it again.
    const bool failedThisRun = !f.installError.isEmpty() && !(hasTask && isBusy(f.taskStatus));
    // Recognises a failed installation without an error from this run: the task failed, yet its
    // file is whole, so the download was not what failed. Without an install step the same facts
    // fall through to Download Failed and RETRY.
    const bool failedBefore = f.hasInstallStep && f.taskStatus == DownloadTask::Failed && f.downloadFinished;
    if (failedThisRun || failedBefore) {
        GameState s = make(tr("Install Failed"), Tone::Bad, tr("INSTALL"), -1, true, P::Install);
        s.optionsVisible = true;
        s.menu = {MenuEntry::Redownload};
        // This run's own error goes first; the task's message stands in when only the task
        // remembers the failure.
        s.errorText = failedThisRun ? f.installError : f.taskError;
        return s;
    }

    GameState s;
    if (!hasTask) {
        s = make(tr("Not Installed"), Tone::Neutral, tr("INSTALL"), -1, true, P::AskFolder);
    } else {
        switch (f.taskStatus) {
        case DownloadTask::Queued:
            // Progress 0 draws an empty fill, whereas -1 draws none.
            s = make(tr("Queued"), Tone::Neutral, tr("QUEUED"), 0, false, P::Nothing);
            break;
        case DownloadTask::Connecting:
        case DownloadTask::Downloading:
            if (!f.taskRetry.isEmpty()) {
                s = make(f.taskRetry, Tone::Waiting, tr("DOWNLOADING"), f.taskProgress, false, P::Nothing);
                break;
            }
            s = make(tr("Downloading..."), Tone::Busy, tr("DOWNLOADING"), f.taskProgress, false,
                     P::Nothing);
            break;
        case DownloadTask::Paused:
            s = make(tr("Paused"), Tone::Waiting, tr("RESUME"), f.taskProgress, true, P::Resume);
            break;
        case DownloadTask::Failed:
            s = make(tr("Download Failed"), Tone::Bad, tr("RETRY"), -1, true, P::Retry);
            s.errorText = f.taskError;
            break;
        case DownloadTask::Installing:
            s = make(tr("Installing..."), Tone::Busy, tr("INSTALLING"), -1, false, P::Nothing);
            break;
        case DownloadTask::Completed:
            // Its install was cut short by a restart or its folder deleted:
            // pressing installs again from the file. A plain download has no
            // install step to redo.
            s = make(tr("Not Installed"), Tone::Neutral, tr("INSTALL"), -1, f.hasInstallStep,
                     f.hasInstallStep ? P::Install : P::Nothing);
            break;
        default:
            // Merging: the file is still being checked; the install follows.
            s = make(tr("Not Installed"), Tone::Neutral, tr("INSTALL"), -1, false, P::Nothing);
            break;
        }
    }
    // Applies to every state that got past the returns above. A failed task gets the options as
    // well as RETRY, so the user can also start the download over.
    s.optionsVisible = !hasTask || f.taskStatus == DownloadTask::Failed;
    if (!hasTask || !isActive(f.taskStatus))
        s.menu = {MenuEntry::Redownload};
    if (!f.inCatalogue) {
        // Not the catalogue's: nothing to fetch again by this page, but the
        // entry can always go.
        s.optionsVisible = true;
        s.menu = {MenuEntry::RemoveFromLibrary};
    }
    return s;
}

GameState::Facts GameState::facts(const GameInfo &game, const DownloadTask *task, int installProgress,
                                  const QString &installDetail, const QString &installError)
{
    Facts f;
    f.hasInstallStep = !game.installType.isEmpty();
    f.installed = isInstalled(game);
    if (task) {
        f.taskStatus = task->status;
        f.taskProgress = task->wholeProgress();
        // Only these two states can be waiting to reconnect. The text is worked out against the
        // current time, so a countdown moves on only when the facts are gathered again.
        if (task->status == DownloadTask::Connecting || task->status == DownloadTask::Downloading)
            f.taskRetry = task->retry.text(QDateTime::currentMSecsSinceEpoch());
        f.taskError = task->errorMessage;
        // Only a failed task needs the look at the disk.
        f.downloadFinished = task->status == DownloadTask::Failed && downloadFinished(*task);
    }
    f.installProgress = installProgress;
    f.installDetail = installDetail;
    f.installError = installError;
    return f;
}

bool GameState::belongsTo(const DownloadTask &task, const GameInfo &game)
{
    // The empty check matters: without it, a game with no address would claim any task that has
    // none either.
    return task.id == game.id || (!game.downloadUrl.isEmpty() && task.url == game.downloadUrl);
}

DownloadTask *GameState::taskOf(const GameInfo &game, const QList<DownloadTask *> &tasks)
{
    for (DownloadTask *task : tasks) {
        if (belongsTo(*task, game))
            return task;
    }
    // Null is a valid answer, which facts() takes as no task and leaves taskStatus at -1.
    return nullptr;
}

bool GameState::isInstalled(const GameInfo &game)
{
    if (game.installType.isEmpty())
        return game.isInstalled();
    if (game.filePath.isEmpty() || !QFileInfo(game.filePath).isDir())
        return false;
    // Without a launchExe the launch path is filePath itself, just found to be a folder, so the
    // folder alone is enough.
    return QFileInfo::exists(launchPath(game));
}

QString GameState::gameFolder(const GameInfo &game)
{
    const QFileInfo info(game.filePath);
    // isDir() asks the disk: an existing folder "/g/Foo" gives itself, a file "/g/foo.zip" gives
    // "/g".
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

QString GameState::launchPath(const GameInfo &game)
{
    if (game.launchExe.isEmpty())
        return game.filePath;
    if (QDir::isAbsolutePath(game.launchExe))
        return game.launchExe;
    // cleanPath resolves the dots: "bin/../foo.exe" in folder "/g/Foo" becomes "/g/Foo/foo.exe".
    return QDir::cleanPath(QDir(gameFolder(game)).filePath(game.launchExe));
}

bool GameState::downloadFinished(const DownloadTask &task)
{
    // A single part address is handled as an ordinary file below. With several, one missing part
    // or one leftover temporary file is enough to say no.
    if (task.partUrls.size() > 1) {
        for (int i = 0; i < task.partUrls.size(); ++i) {
            if (!QFileInfo(task.partFilePath(i)).isFile() || QFileInfo::exists(task.partTempFilePath(i)))
                return false;
        }
        return true;
    }
    if (task.filePath.isEmpty() || QFileInfo::exists(task.tempFilePath()))
        return false;
    const QFileInfo file(task.filePath);
    // A size of 0 or less means unknown, and any file passes. With 1000 expected, a file of 999
    // bytes does not.
    return file.isFile() && (task.fileSize <= 0 || file.size() == task.fileSize);
}
