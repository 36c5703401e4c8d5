#pragma once

#include <QCoreApplication>
#include <QString>

// What the first button of a download row offers for its task's status: the
// glyph, the tooltip, whether it takes clicks, and what a click asks of the
// queue. Plain value type; the row paints the glyph and sends the signal.
class DownloadToggle
{
    Q_DECLARE_TR_FUNCTIONS(DownloadToggle)

public:
    enum class Glyph { None, Play, Pause, Check, Retry };
    enum class Action { None, Pause, Resume };

    // False for a status the row does not know: the button stays as it was.
    bool known = false;
    Glyph glyph = Glyph::None;
    // Empty: the button keeps the tooltip it had (merging follows whatever
    // came before it).
    QString toolTip;
    bool enabled = false;
    Action action = Action::None;

    static DownloadToggle forStatus(int status);
};
