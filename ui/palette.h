#pragma once

#include "games/gamestate.h"

#include <QString>

// The window's colours, for what the code paints or styles itself; the style
// sheet (resources/dark.qss) holds the same values for everything it styles.
// A colour changed here wants the same change there. Header only; any thread.
namespace Palette {

// The brand blue: progress, selection, what is active.
inline const QString Accent = QStringLiteral("#00aeff");
// Secondary text and idle states: 4.5:1 and more on every background of
// the window, hovered rows included.
inline const QString Muted = QStringLiteral("#9099a6");
inline const QString Success = QStringLiteral("#00ff88");
inline const QString Warning = QStringLiteral("#ffaa00");
inline const QString Danger = QStringLiteral("#e74c3c");
// The empty part of a progress bar or button fill.
inline const QString Track = QStringLiteral("#2a2f3a");
inline const QString Disabled = QStringLiteral("#555a66");

// The colour a game's status line is shown in.
inline QString colourOf(GameState::Tone tone)
{
    switch (tone) {
    case GameState::Tone::Neutral:
        return Muted;
    case GameState::Tone::Busy:
        return Accent;
    case GameState::Tone::Good:
        return Success;
    case GameState::Tone::Waiting:
        return Warning;
    case GameState::Tone::Bad:
        return Danger;
    }
    return Muted;
}

} // namespace Palette
