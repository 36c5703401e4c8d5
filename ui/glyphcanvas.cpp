/*
 * Fills the pixmap with transparency before a painter opens on it, and ends the painter before the
 * pixmap is returned.
 */
#include "ui/glyphcanvas.h"

namespace {

QPixmap transparentPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

GlyphCanvas::GlyphCanvas(int size)
    : pixmap(transparentPixmap(size))
    , painter(&pixmap)
{
    painter.setRenderHint(QPainter::Antialiasing);
}

QPixmap GlyphCanvas::finish()
{
    painter.end();
    return pixmap;
}
