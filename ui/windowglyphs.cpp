#include "ui/windowglyphs.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace {

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap makeMinimizeIcon()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#ffffff")));
    p.drawRoundedRect(QRectF(3.2, 7.2, 9.6, 1.6), 2.0, 2.0, Qt::AbsoluteSize);
    return pixmap;
}

QPixmap makeMaximizeIcon(int size)
{
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(QStringLiteral("#ffffff")), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const qreal s = size;
    p.drawRect(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s));
    p.drawLine(QPointF(0.2 * s, 0.35 * s), QPointF(0.8 * s, 0.35 * s));
    return pixmap;
}

QPixmap makeCloseIcon()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(QStringLiteral("#ffffff")), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return pixmap;
}
