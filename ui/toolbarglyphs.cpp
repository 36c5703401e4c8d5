/*
 * Paints each toolbar glyph with vector drawing calls at the size asked for. Every function takes
 * the same path: it builds a GlyphCanvas, draws through a reference to that canvas's painter and
 * returns what finish() gives, so finish() comes after the last drawing call. Most coordinates are
 * fractions of the size, so shapes scale with it, while the logo's insets and some corner radii
 * stay fixed. The functions share no state.
 */
#include "ui/toolbarglyphs.h"

#include "ui/glyphcanvas.h"
#include "ui/palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

QPixmap makeLogoIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);

    const qreal s = size;
    const qreal c = s / 2;
    const QPointF centre(c, c);
    // The gradient runs corner to corner in canvas coordinates, so ring and dot show parts of one
    // diagonal blend.
    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, QColor(Palette::Accent));
    gradient.setColorAt(1, QColor(QStringLiteral("#0066cc")));

    painter.setBrush(gradient);
    painter.drawEllipse(centre, c - 1, c - 1);
    // The dark disc is painted over the first one, not cut out. At size 28 the radii are 13 and
    // 10, leaving a ring 3 wide; the size must exceed 8 for this disc to have a radius.
    painter.setBrush(QColor(QStringLiteral("#0a0d12")));
    painter.drawEllipse(centre, c - 4, c - 4);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, s / 6, s / 6);
    return canvas.finish();
}

QPixmap makeListIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);

    const qreal s = size;
    painter.setBrush(Qt::white);
    for (const qreal y : {0.2, 0.46, 0.72})
        painter.drawRoundedRect(QRectF(0.15 * s, y * s, 0.7 * s, 0.08 * s), 1, 1);
    // Bullets reach 0.17 of the width and the lines start at 0.15, so the bullets go on second to
    // cover the line ends.
    painter.setBrush(QColor(Palette::Accent));
    for (const qreal y : {0.15, 0.41, 0.67})
        painter.drawEllipse(QRectF(0.05 * s, y * s, 0.12 * s, 0.12 * s));
    return canvas.finish();
}

QPixmap makeFriendsIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);

    const qreal s = size;
    painter.drawEllipse(QRectF(0.2 * s, 0.15 * s, 0.3 * s, 0.3 * s));
    QPainterPath firstBody;
    firstBody.moveTo(0.15 * s, 0.85 * s);
    // A sweep of -180 from 180 degrees runs clockwise from the left end over the top, giving
    // rounded shoulders.
    firstBody.arcTo(QRectF(0.15 * s, 0.5 * s, 0.4 * s, 0.5 * s), 180, -180);
    firstBody.closeSubpath();
    painter.fillPath(firstBody, Qt::white);

    painter.drawEllipse(QRectF(0.58 * s, 0.13 * s, 0.24 * s, 0.24 * s));
    QPainterPath secondBody;
    secondBody.moveTo(0.55 * s, 0.8 * s);
    secondBody.arcTo(QRectF(0.5 * s, 0.45 * s, 0.35 * s, 0.4 * s), 180, -180);
    secondBody.closeSubpath();
    painter.fillPath(secondBody, Qt::white);
    return canvas.finish();
}

QPixmap makeGearIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);

    const qreal s = size;
    const qreal c = 0.5 * s;
    // Teeth stand out from the body by a third of its radius; narrower at
    // the tip than at the root, as a real gear's do.
    const qreal tip = 0.48 * s;
    const qreal root = 0.34 * s;
    const qreal tipHalf = qDegreesToRadians(9.0);
    const qreal rootHalf = qDegreesToRadians(14.0);
    auto at = [c](qreal radius, qreal angle) {
        return QPointF(c + radius * qCos(angle), c + radius * qSin(angle));
    };
    QPolygonF outline;
    for (int i = 0; i < 8; ++i) {
        // Teeth sit 45 degrees apart. Tooth 0 has its root corners at -14 and 14 degrees and tooth
        // 1 starts at 31; the points must stay in angle order or the outline crosses itself.
        const qreal a = qDegreesToRadians(i * 45.0);
        outline << at(root, a - rootHalf) << at(tip, a - tipHalf) << at(tip, a + tipHalf)
                << at(root, a + rootHalf);
    }
    QPainterPath path;
    // Odd-even filling leaves the inner circle empty, since points there lie inside both outlines.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(outline);
    path.closeSubpath();
    path.addEllipse(QPointF(c, c), 0.14 * s, 0.14 * s);
    painter.fillPath(path, Qt::white);
    return canvas.finish();
}

QPixmap makeAddIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);

    const qreal s = size;
    const qreal bar = 0.12 * s;
    painter.drawRoundedRect(QRectF(0.2 * s, (s - bar) / 2, 0.6 * s, bar), 1, 1);
    painter.drawRoundedRect(QRectF((s - bar) / 2, 0.2 * s, bar, 0.6 * s), 1, 1);
    return canvas.finish();
}

QPixmap makeGridIcon(int size)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    painter.setPen(Qt::NoPen);
    const qreal s = size;
    const qreal cell = 0.34 * s;
    for (int i = 0; i < 4; ++i) {
        // The remainder picks the column and the quotient the row: i = 2 gives the left column,
        // bottom row.
        const qreal x = (i % 2 == 0 ? 0.12 : 0.54) * s;
        const qreal y = (i / 2 == 0 ? 0.12 : 0.54) * s;
        painter.setBrush(i == 0 ? QColor(Palette::Accent) : QColor(Qt::white));
        painter.drawRoundedRect(QRectF(x, y, cell, cell), 0.08 * s, 0.08 * s);
    }
    return canvas.finish();
}

QPixmap makeArrowIcon(int size, bool right)
{
    GlyphCanvas canvas(size);
    QPainter &painter = canvas.painter;
    const qreal s = size;
    // The 1.5 floor keeps the stroke visible at small sizes; at 16 the width is 2.24.
    QPen pen(Qt::white, qMax(1.5, 0.14 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The left and right values mirror each other about 0.5.
    const qreal tip = right ? 0.66 * s : 0.34 * s;
    const qreal back = right ? 0.38 * s : 0.62 * s;
    painter.drawPolyline(QPolygonF{QPointF(back, 0.2 * s), QPointF(tip, 0.5 * s), QPointF(back, 0.8 * s)});
    return canvas.finish();
}
