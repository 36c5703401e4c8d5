#pragma once

#include <QPainter>
#include <QPixmap>

// A transparent square for drawing one icon glyph, with a painter already on
// it and anti-aliasing turned on. finish() ends the painting and hands over
// the pixmap.
class GlyphCanvas
{
public:
    explicit GlyphCanvas(int size);

    QPixmap finish();

private:
    QPixmap pixmap;

public:
    // Declared after the pixmap so that it is built on a ready one.
    QPainter painter;
};
