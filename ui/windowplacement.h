#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where a window goes when it opens: its saved place when enough of it lands
// on a screen that is there now, else centred on the primary screen. A plain
// rule on rectangles in the desktop's coordinates; the window applies it.
class WindowPlacement
{
public:
    // How much of the window's top strip (where it is grabbed to be moved)
    // must lie on one screen's free area for the saved place to stand.
    static constexpr int grabHeight = 40;
    static constexpr int grabWidth = 120;

    // `saved`: the window's restored geometry (null or empty when nothing
    // was saved); `screens`: each screen's available geometry, the primary
    // first; `fallback`: the size of a first start; `minimum`: the window's
    // minimum size. Returns the geometry to use; a window never comes out
    // bigger than the screen it is on, nor smaller than its minimum where
    // the screen allows it.
    static QRect place(const QRect &saved, const QList<QRect> &screens, const QSize &fallback, const QSize &minimum);
};
