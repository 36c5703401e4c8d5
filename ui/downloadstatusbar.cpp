#include "ui/downloadstatusbar.h"

#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/palette.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRectF>

#include <algorithm>

DownloadStatusBar::DownloadStatusBar(DownloadQueue *queue, QWidget *parent)
    : QWidget(parent)
    , queue(queue)
{
    setObjectName(QStringLiteral("downloadStatusBar"));
    // A plain QWidget only paints its stylesheet background with this set.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);

    summaryLabel = new QLabel(tr("No active downloads"), this);
    summaryLabel->setObjectName(QStringLiteral("statusBarLabel"));
    summaryLabel->setTextFormat(Qt::PlainText);

    progressStrip = new QWidget(this);
    progressStrip->setObjectName(QStringLiteral("statusBarProgress"));
    progressStrip->setFixedHeight(4);
    progressStrip->setMaximumWidth(200);
    progressStrip->setProperty("progress", 0.0);
    progressStrip->installEventFilter(this);

    speedLabel = new QLabel(QString(), this);
    speedLabel->setObjectName(QStringLiteral("statusBarSpeed"));

    layout->addWidget(summaryLabel, 0);
    layout->addWidget(progressStrip, 1);
    layout->addWidget(speedLabel, 0);

    setFixedHeight(36);
}

void DownloadStatusBar::updateStatus()
{
    if (!queue)
        return;

    int active = 0;
    qint64 speedSum = 0;
    double progressSum = 0.0;
    QString firstName;
    // A download that waits to reconnect is what the user needs to hear
    // about, before the ones that are doing fine.
    QString waitingName;
    QString waitingText;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<DownloadTask *> tasks = queue->tasks();
    for (const DownloadTask *task : tasks) {
        if (task->status != DownloadTask::Connecting && task->status != DownloadTask::Downloading)
            continue;
        const QString name = task->gameName.isEmpty() ? task->fileName : task->gameName;
        if (active == 0)
            firstName = name;
        if (waitingText.isEmpty() && task->retry.waiting()) {
            waitingName = name;
            waitingText = task->retry.text(now);
        }
        ++active;
        if (!task->retry.waiting())
            speedSum += task->speed;
        progressSum += task->wholeProgress();
    }

    if (active == 0) {
        hide();
        return;
    }

    show();
    const QString more = active > 1 ? tr(" (+%n more)", nullptr, active - 1) : QString();
    if (!waitingText.isEmpty())
        summaryLabel->setText(tr("%1: %2%3").arg(waitingName, waitingText, more));
    else
        summaryLabel->setText(tr("Downloading: %1%2").arg(firstName, more));
    // Nothing arriving is not a speed of 0 B/s.
    speedLabel->setText(speedSum > 0 ? formatSpeed(double(speedSum)) : QStringLiteral("\u2014"));
    progressStrip->setProperty("progress", progressSum / active);
    progressStrip->update();
}

bool DownloadStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != progressStrip || event->type() != QEvent::Paint)
        return false;

    double fraction = progressStrip->property("progress").toDouble();
    if (fraction != fraction)
        fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);

    QPainter p(progressStrip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, progressStrip->width() - 1, progressStrip->height() - 1);
    p.setBrush(QColor(Palette::Track));
    p.drawRoundedRect(track, 2, 2, Qt::AbsoluteSize);
    if (fraction > 0) {
        p.setBrush(QColor(Palette::Accent));
        p.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * fraction, track.height()), 2, 2,
                          Qt::AbsoluteSize);
    }
    return true;
}
