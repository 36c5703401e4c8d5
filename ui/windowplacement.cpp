#include "ui/windowplacement.h"

#include <algorithm>

namespace {

// The saved size fitted to `area`: no larger than it, no smaller than the
// minimum unless the area itself is smaller.
QSize fitted(const QSize &wanted, const QRect &area, const QSize &minimum)
{
    const int w = std::min(std::max(wanted.width(), minimum.width()), area.width());
    const int h = std::min(std::max(wanted.height(), minimum.height()), area.height());
    return {w, h};
}

bool grabbable(const QRect &window, const QRect &area)
{
    const QRect strip(window.left(), window.top(), window.width(), WindowPlacement::grabHeight);
    const QRect onScreen = strip.intersected(area);
    return onScreen.width() >= std::min(WindowPlacement::grabWidth, window.width())
        && onScreen.height() >= std::min(WindowPlacement::grabHeight / 2, window.height());
}

} // namespace

QRect WindowPlacement::place(const QRect &saved, const QList<QRect> &screens, const QSize &fallback,
                             const QSize &minimum)
{
    if (screens.isEmpty())
        return saved.isValid() && !saved.isEmpty() ? saved : QRect(QPoint(0, 0), fallback);

    if (saved.isValid() && !saved.isEmpty()) {
        for (const QRect &area : screens) {
            if (!grabbable(saved, area))
                continue;
            // On this screen: keep the place, shrunk to the screen and
            // pulled inside it where it hangs over an edge.
            QRect placed(saved.topLeft(), fitted(saved.size(), area, minimum));
            placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
            placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - placed.height()));
            return placed;
        }
    }

    const QRect &primary = screens.first();
    const QSize size = fitted(saved.isValid() && !saved.isEmpty() ? saved.size() : fallback, primary, minimum);
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(primary.center());
    return centred;
}
