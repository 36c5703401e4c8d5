#pragma once

#include <QPixmap>

// White window-button glyphs on a transparent background, shared by the main
// title bar and the dialogs.
QPixmap makeMinimizeIcon();
QPixmap makeMaximizeIcon(int size);
QPixmap makeCloseIcon();
