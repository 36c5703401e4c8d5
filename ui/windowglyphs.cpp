/*
 * Strokes or fills white shapes on a GlyphCanvas. Minimise and close use fixed coordinates on a
 * 16-unit canvas; maximise scales its frame with size but keeps a 1.5 pen.
 */
#include "ui/windowglyphs.h"

#include "ui/glyphcanvas.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

QPixmap makeMinimizeIcon()
{
    GlyphCanvas canvas(16);
    QPainter &p = canvas.painter;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#ffffff")));
    p.drawRoundedRect(QRectF(3.2, 7.2, 9.6, 1.6), 2.0, 2.0, Qt::AbsoluteSize);
    return canvas.finish();
}

QPixmap makeMaximizeIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &p = canvas.painter;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(QStringLiteral("#ffffff")), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const qreal s = size;
    p.drawRect(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s));
    // Makes the frame look like a window with a title strip: at size 20 the frame spans 4 to 16
    // and this line lies at 7.
    p.drawLine(QPointF(0.2 * s, 0.35 * s), QPointF(0.8 * s, 0.35 * s));
    return canvas.finish();
}

QPixmap makeCloseIcon()
{
    GlyphCanvas canvas(16);
    QPainter &p = canvas.painter;
    p.setPen(QPen(QColor(QStringLiteral("#ffffff")), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    // Round caps add half the pen width, one unit, beyond each end.
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return canvas.finish();
}
