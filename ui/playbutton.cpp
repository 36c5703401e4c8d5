/*
 * Paints a button by hand from a handful of stored values. Each setter and hover event stores its
 * value and asks for a repaint with update(), so several changes in one turn of the event loop
 * cost one painting, and paintEvent alone decides what they look like together.
 */
#include "ui/playbutton.h"
#include "ui/palette.h"

#include <QMouseEvent>
#include <QPainter>

PlayButton::PlayButton(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(200, 48);
    setCursor(Qt::PointingHandCursor);
}

QString PlayButton::currentText() const
{
    return text;
}

void PlayButton::setText(const QString &value)
{
    text = value;
    update();
}

double PlayButton::currentProgress() const
{
    return progress;
}

void PlayButton::setProgress(double value)
{
    progress = value;
    update();
}

void PlayButton::setAccentColor(const QColor &color)
{
    accentColor = color;
    update();
}

void PlayButton::setClickable(bool on)
{
    clickable = on;
    // The cursor tells the same story as the colour: a hand only while a press would have an
    // effect.
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PlayButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && clickable)
        emit clicked();
    // The button keeps every press: a press on it never starts a window drag.
    event->accept();
}

void PlayButton::enterEvent(QEnterEvent *event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PlayButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void PlayButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One pixel short each way, 199 x 47, so that the antialiased edge stays inside the widget.
    const QRectF r(0, 0, width() - 1, height() - 1);
    QFont font = painter.font();
    font.setPointSize(14);
    font.setWeight(QFont::Bold);

    if (!clickable) {
        painter.setBrush(QColor(Palette::Track));
        painter.drawRoundedRect(r, 6, 6);
        // The caption of a button that waits still says what is going on.
        painter.setPen(QColor(Palette::Muted));
        painter.setFont(font);
        painter.drawText(r, Qt::AlignCenter, text);
        return;
    }

    // A hovered button is drawn 15 percent brighter than its accent colour.
    painter.setBrush(hovered ? accentColor.lighter(115) : accentColor);
    painter.drawRoundedRect(r, 6, 6);
    // A progress of exactly 1 draws no bar either; 0.5 covers 99.5 of the 199 pixels.
    if (progress >= 0 && progress < 1) {
        painter.setBrush(QColor(255, 255, 255, 40));
        painter.drawRoundedRect(QRectF(r.topLeft(), QSizeF(r.width() * progress, r.height())), 6, 6);
    }
    painter.setPen(QColor(QStringLiteral("#ffffff")));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(font);
    painter.drawText(r, Qt::AlignCenter, text);
}
