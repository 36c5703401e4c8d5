#pragma once

#include <QCoreApplication>
#include <QString>

class GameInfo;

// Starts a game's program: the one way a game is started, whether the user
// pressed PLAY or an installation has just ended. The program is the game's
// launch path (GameState::launchPath), started detached in its own folder
// with the game's arguments split as a command line would split them. An
// installed game (one with an install step and a launch program) starts a
// program inside its own folder only, whatever an older record or a
// catalogue says.
//
// Plain rules and one process start; no state, any thread.
class GameLauncher
{
    Q_DECLARE_TR_FUNCTIONS(GameLauncher)

public:
    // True once the program has started; false with the reason in `error`
    // when it is missing, lies outside the game's folder or does not start.
    static bool start(const GameInfo &game, QString *error = nullptr);
};
