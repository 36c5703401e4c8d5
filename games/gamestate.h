#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

class DownloadTask;
class GameInfo;

// What a game is doing right now, as the user sees it: the status line, the
// play button and the Options menu, and what a press on PLAY does. One rule
// for the game page, the play action and the menu, so the three never
// disagree.
//
// compute() is pure: it reads only its Facts. facts() gathers those from a
// game, its task and the install state, and looks at the disk to do so
// (whether the installed program and the downloaded file are there).
// Plain value type, any thread.
class GameState
{
    Q_DECLARE_TR_FUNCTIONS(GameState)

public:
    // What PLAY does in this state.
    enum class Play {
        Nothing,
        Launch,    // start the installed game (or open a plain download)
        AskFolder, // no download yet: ask where to put it
        Resume,    // resume the paused task
        Retry,     // retry the failed download
        Install,   // install from the downloaded file
    };

    enum class MenuEntry { OpenFolder, Reinstall, Uninstall, Redownload, RemoveFromLibrary };

    // How the status line reads at a glance; the window picks its colour.
    enum class Tone {
        Neutral, // nothing going on
        Busy,    // moving on by itself
        Good,    // ready to play
        Waiting, // held up: paused, or waiting to reconnect
        Bad,     // failed
    };

    struct Facts
    {
        bool hasInstallStep = false;   // the game names an install type
        bool installed = false;        // see isInstalled()
        int taskStatus = -1;           // DownloadTask::Status; -1 = no task
        double taskProgress = 0;
        bool downloadFinished = false; // the task's file is whole on disk
        QString taskError;
        int installProgress = -1;      // 0..100 while installing, else -1
        QString installDetail;
        QString installError;          // the last installation of this run failed
        // Why the task is not moving and when it tries again; empty unless
        // it waits to reconnect.
        QString taskRetry;
        // The catalogue lists the game: Uninstall deletes its installation
        // and keeps it in the library. Any other entry (a download the user
        // added) can only be removed from the library.
        bool inCatalogue = true;
    };

    QString statusText;
    Tone tone = Tone::Neutral; // of the status text
    QString caption;      // of the play button
    double progress = -1; // play button fill; -1 = none
    bool clickable = true;
    bool optionsVisible = false;
    QList<MenuEntry> menu;
    Play play = Play::Nothing;
    // Why the download or installation failed, shown under the status line;
    // empty when nothing failed.
    QString errorText;

    static GameState compute(const Facts &facts);
    static Facts facts(const GameInfo &game, const DownloadTask *task, int installProgress,
                       const QString &installDetail, const QString &installError);

    // Whether `task` is this game's: same id, or the same address as the
    // game's file. The first such task in queue order is the game's task.
    static bool belongsTo(const DownloadTask &task, const GameInfo &game);
    static DownloadTask *taskOf(const GameInfo &game, const QList<DownloadTask *> &tasks);

    // A game with an install step is installed once an installation completed
    // and left its program (or folder) where it said: its filePath is the
    // install folder and the launch path exists. A plain download is
    // installed while its file or folder exists.
    static bool isInstalled(const GameInfo &game);
    // The program to start: launchExe resolved against the game's folder
    // (filePath when it is a folder, else the folder holding it); filePath
    // itself when there is no launchExe.
    static QString launchPath(const GameInfo &game);
    // The folder a game's files live in.
    static QString gameFolder(const GameInfo &game);
    // The task's file (every part, for a game in parts) is on disk and no
    // temporary file is left: the download itself got to its end.
    static bool downloadFinished(const DownloadTask &task);
};
