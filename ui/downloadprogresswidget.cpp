#include "ui/downloadprogresswidget.h"
#include "ui/palette.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>

DownloadProgressWidget::DownloadProgressWidget(QWidget *parent)
    : QWidget(parent)
    , color(Palette::Accent)
{
    setMinimumHeight(4);
    setMaximumHeight(4);
}

void DownloadProgressWidget::setProgress(double value)
{
    // NaN would slip through std::clamp and paint garbage widths.
    if (value != value)
        value = 0.0;
    value = std::clamp(value, 0.0, 1.0);
    // An exact comparison is enough to skip repeated values: after 1.0, a value of 1.4 clamps to
    // 1.0 and returns here.
    if (value == progress)
        return;
    progress = value;
    update();
}

double DownloadProgressWidget::currentProgress() const
{
    return progress;
}

void DownloadProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width() - 1, height() - 1);
    p.setBrush(QColor(Palette::Track));
    p.drawRoundedRect(track, 2, 2, Qt::AbsoluteSize);
    if (progress > 0) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * progress, track.height()), 2, 2,
                          Qt::AbsoluteSize);
    }
}
