#include "ui/downloadtoggle.h"

#include "download/downloadtask.h"

DownloadToggle DownloadToggle::forStatus(int status)
{
    DownloadToggle toggle;
    toggle.known = true;
    switch (status) {
    case DownloadTask::Queued:
    case DownloadTask::Paused:
        toggle.glyph = Glyph::Play;
        toggle.toolTip = tr("Resume");
        toggle.enabled = true;
        toggle.action = Action::Resume;
        break;
    case DownloadTask::Connecting:
    case DownloadTask::Downloading:
        toggle.glyph = Glyph::Pause;
        toggle.toolTip = tr("Pause");
        toggle.enabled = true;
        toggle.action = Action::Pause;
        break;
    case DownloadTask::Completed:
        toggle.glyph = Glyph::Check;
        toggle.toolTip = tr("Completed");
        break;
    case DownloadTask::Failed:
        // A failed task resumes from what it already has; the queue re-checks
        // it against the catalogue first.
        toggle.glyph = Glyph::Retry;
        toggle.toolTip = tr("Retry");
        toggle.enabled = true;
        toggle.action = Action::Resume;
        break;
    case DownloadTask::Merging:
        break;
    case DownloadTask::Installing:
        toggle.toolTip = tr("Installing");
        break;
    default:
        toggle.known = false;
        break;
    }
    return toggle;
}
