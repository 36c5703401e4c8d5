#pragma once

#include <QPixmap>

// Painted glyphs of the main title bar and the game page, each on a
// transparent size x size pixmap. The window buttons' glyphs live in
// windowglyphs.h.

// Blue ring with a blue dot: the product logo (the title bar uses 28).
QPixmap makeLogoIcon(int size);
// Three white lines with blue bullets: "All Downloads" (22).
QPixmap makeListIcon(int size);
// Two white person silhouettes: the friends button (20).
QPixmap makeFriendsIcon(int size);
// White eight-toothed gear with a hole: Options and Settings (20).
QPixmap makeGearIcon(int size);
// White plus sign: "Add a Download" (20).
QPixmap makeAddIcon(int size);
// Four white rounded squares, the top-left one blue: the library (22).
QPixmap makeGridIcon(int size);
// A white chevron pointing left (or right): the title bar's row arrows (16).
QPixmap makeArrowIcon(int size, bool right);
