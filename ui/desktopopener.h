#pragma once

#include <QString>

class QWidget;

// Opens a folder or a file with the desktop's own program, and says so in a
// message box over `parent` when the desktop has none (no file manager, no
// program for that kind of file) instead of failing without a word. GUI
// thread.
namespace DesktopOpener {

// True when the desktop took it.
bool openFolder(QWidget *parent, const QString &folder);
bool openFile(QWidget *parent, const QString &file);

} // namespace DesktopOpener
