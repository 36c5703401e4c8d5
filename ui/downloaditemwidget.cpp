#include "ui/downloaditemwidget.h"

#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/downloadprogresswidget.h"
#include "ui/downloadtoggle.h"
#include "ui/elidedlabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <limits>

namespace {

// The cross, play and check shapes have coordinates written for 18 pixels (5.04 is 0.28 * 18) and
// do not follow a change of this value. The other icons scale with the size they are given.
constexpr int kGlyphSize = 18;

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; without the fill, stray pixels could show around the
    // glyph.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QColor white()
{
    return QColor(QStringLiteral("#ffffff"));
}

QPixmap makeCrossIcon()
{
    QPixmap pixmap = blank(kGlyphSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(QPointF(4.5, 4.5), QPointF(13.5, 13.5));
    p.drawLine(QPointF(13.5, 4.5), QPointF(4.5, 13.5));
    return pixmap;
}

QPixmap makePlayIcon()
{
    QPixmap pixmap = blank(kGlyphSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(5.04, 3.6);
    path.lineTo(5.04, 14.4);
    path.lineTo(14.76, 9.0);
    path.closeSubpath();
    p.fillPath(path, white());
    return pixmap;
}

QPixmap makeCheckIcon()
{
    QPixmap pixmap = blank(kGlyphSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath() fills with the brush as well as stroking with the pen, and without a brush the
    // open tick stays a line.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(3.6, 9.0);
    path.lineTo(7.56, 12.96);
    path.lineTo(14.4, 5.04);
    p.drawPath(path);
    return pixmap;
}

QIcon toggleGlyph(DownloadToggle::Glyph glyph)
{
    switch (glyph) {
    case DownloadToggle::Glyph::Play:
        return QIcon(makePlayIcon());
    case DownloadToggle::Glyph::Pause:
        return QIcon(DownloadItemWidget::makePauseIcon(kGlyphSize));
    case DownloadToggle::Glyph::Check:
        return QIcon(makeCheckIcon());
    case DownloadToggle::Glyph::Retry:
        return QIcon(DownloadItemWidget::makeRetryIcon(kGlyphSize));
    // Gives an empty icon, which leaves the button without a picture. As the switch has no default
    // label, a compiler can warn when a new glyph is not handled.
    case DownloadToggle::Glyph::None:
        break;
    }
    return QIcon();
}

// Whole seconds as the row's "time left" text.
QString etaText(int secs)
{
    const int h = secs / 3600;
    if (h >= 1)
        return DownloadItemWidget::tr("%1h %2m left").arg(h).arg(secs / 60 - h * 60);
    if (secs / 60 >= 1)
        return DownloadItemWidget::tr("%1m %2s left").arg(secs / 60).arg(secs % 60);
    return DownloadItemWidget::tr("%1s left").arg(secs);
}

} // namespace

QPixmap DownloadItemWidget::makePauseIcon(int s)
{
    QPixmap pixmap = blank(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The default pen would draw a thin black outline around the white bars.
    p.setPen(Qt::NoPen);
    p.setBrush(white());
    // The bars cover 0.25 to 0.42 and 0.58 to 0.75 of the width, mirrored about the middle. The
    // corner radius is in pixels and does not scale with s.
    p.drawRoundedRect(QRectF(0.25 * s, 0.2 * s, 0.17 * s, 0.6 * s), 2, 2);
    p.drawRoundedRect(QRectF(0.58 * s, 0.2 * s, 0.17 * s, 0.6 * s), 2, 2);
    return pixmap;
}

QPixmap DownloadItemWidget::makeFolderIcon(int s)
{
    QPixmap pixmap = blank(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath path;
    path.moveTo(0.15 * s, 0.3 * s);
    path.lineTo(0.15 * s, 0.8 * s);
    path.lineTo(0.85 * s, 0.8 * s);
    path.lineTo(0.85 * s, 0.35 * s);
    // These last two points form the slanted edge of the tab, which stands 0.05 * s above the
    // body.
    path.lineTo(0.45 * s, 0.35 * s);
    path.lineTo(0.35 * s, 0.3 * s);
    path.closeSubpath();
    p.fillPath(path, white());
    return pixmap;
}

QPixmap DownloadItemWidget::makeTrashIcon(int s)
{
    QPixmap pixmap = blank(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white());
    p.drawRoundedRect(QRectF(0.15 * s, 0.18 * s, 0.7 * s, 0.06 * s), 1, 1);
    p.drawRoundedRect(QRectF(0.2 * s, 0.24 * s, 0.6 * s, 0.06 * s), 1, 1);
    // The lid above is made of filled shapes, the can below of strokes, so pen and brush swap
    // roles here. The outer strokes lean inwards, from 0.28 to 0.32 and from 0.72 to 0.68, to
    // taper the can.
    p.setPen(QPen(white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.28 * s, 0.34 * s), QPointF(0.32 * s, 0.78 * s));
    p.drawLine(QPointF(0.5 * s, 0.34 * s), QPointF(0.5 * s, 0.78 * s));
    p.drawLine(QPointF(0.72 * s, 0.34 * s), QPointF(0.68 * s, 0.78 * s));
    p.drawLine(QPointF(0.26 * s, 0.34 * s), QPointF(0.74 * s, 0.34 * s));
    return pixmap;
}

QPixmap DownloadItemWidget::makeRetryIcon(int s)
{
    QPixmap pixmap = blank(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock: the arc starts at
    // 480 / 16 = 30 degrees and spans 4320 / 16 = 270. That leaves a quarter open at the lower
    // right, and the arrowhead below sits at the 30-degree end.
    p.drawArc(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s), 480, 4320);
    QPainterPath head;
    head.moveTo(0.75 * s, 0.3 * s);
    head.lineTo(0.85 * s, 0.45 * s);
    head.lineTo(0.65 * s, 0.45 * s);
    head.closeSubpath();
    p.fillPath(head, white());
    return pixmap;
}

DownloadItemWidget::DownloadItemWidget(DownloadTask *task, QWidget *parent)
    : QWidget(parent)
    , task(task)
{
    setObjectName(QStringLiteral("downloadItem"));
    // The row's card background and its hover shade come from the stylesheet,
    // which a plain QWidget subclass only paints with these attributes.
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
    // A click or Tab selects the row; Space and Delete then act on it. The
    // buttons keep their plain names, by which they are known; the row
    // names the keys.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("%1: pause or resume, %2: delete")
                   .arg(QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText),
                        QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)));
    setMinimumHeight(64);
    setMaximumHeight(64);

    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(16, 8, 16, 8);
    main->setSpacing(12);

    const auto makeLabel = [this](const char *name, bool elided = false) -> QLabel * {
        QLabel *label = elided ? new ElidedLabel(this) : new QLabel(this);
        label->setObjectName(QLatin1String(name));
        // Names and error texts come from servers and catalogues; a "<" in
        // them is a character, not markup.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    // A long name or failure text must not push the row's buttons out of the
    // window: these two give up width first, cut short with an ellipsis, and
    // the tooltip keeps the whole text. Short texts get their full width.
    nameLabel = makeLabel("downloadItemName", true);
    statusLabel = makeLabel("downloadItemStatus", true);
    speedLabel = makeLabel("downloadItemSpeed");
    sizeLabel = makeLabel("downloadItemStatus");
    etaLabel = makeLabel("downloadItemStatus");
    // They share the status line's look, so screen readers tell them apart
    // by name.
    sizeLabel->setAccessibleName(tr("Size"));
    etaLabel->setAccessibleName(tr("Time left"));

    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(2);
    textColumn->addWidget(nameLabel);
    auto *info = new QHBoxLayout;
    info->setSpacing(16);
    info->addWidget(statusLabel);
    info->addWidget(speedLabel);
    info->addWidget(sizeLabel);
    info->addWidget(etaLabel);
    info->addStretch();
    textColumn->addLayout(info);

    progressWidget = new DownloadProgressWidget(this);

    auto *centre = new QVBoxLayout;
    centre->setSpacing(4);
    centre->addLayout(textColumn);
    centre->addWidget(progressWidget);
    main->addLayout(centre, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const auto makeButton = [this, buttons](const QPixmap &icon, const QString &tip) {
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("bnIconButton"));
        button->setFixedSize(32, 32);
        button->setIconSize(QSize(kGlyphSize, kGlyphSize));
        button->setIcon(QIcon(icon));
        button->setToolTip(tip);
        buttons->addWidget(button);
        return button;
    };
    // A finished download's own actions come first, as words: they are what
    // the user came back for.
    const auto makeTextButton = [this, buttons](const char *name) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(name));
        button->setFixedHeight(32);
        button->hide();
        buttons->addWidget(button);
        return button;
    };
    actionButton = makeTextButton("downloadItemAction");
    libraryButton = makeTextButton("downloadItemLibrary");
    libraryButton->setText(tr("Add to Library"));
    libraryButton->setToolTip(tr("Add it to the library with a program to start"));
    toggleButton = makeButton(makePauseIcon(kGlyphSize), tr("Pause"));
    cancelButton = makeButton(makeCrossIcon(), tr("Cancel"));
    deleteButton = makeButton(makeTrashIcon(kGlyphSize), tr("Delete"));
    openFolderButton = makeButton(makeFolderIcon(kGlyphSize), tr("Open Folder"));
    main->addLayout(buttons, 0);

    connect(toggleButton, &QPushButton::clicked, this, &DownloadItemWidget::onToggleClicked);
    // A row set aside by the list has no task and sends nothing.
    const auto forward = [this](QPushButton *button, void (DownloadItemWidget::*signal)(DownloadTask *)) {
        connect(button, &QPushButton::clicked, this, [this, signal] {
            if (this->task)
                emit(this->*signal)(this->task);
        });
    };
    forward(cancelButton, &DownloadItemWidget::cancelClicked);
    forward(deleteButton, &DownloadItemWidget::deleteClicked);
    forward(openFolderButton, &DownloadItemWidget::openFolderClicked);
    forward(actionButton, &DownloadItemWidget::finishedActionClicked);
    forward(libraryButton, &DownloadItemWidget::addToLibraryClicked);

    updateFromTask();
}

void DownloadItemWidget::showTask(DownloadTask *shown, const QString &message, const FinishedActions &actions)
{
    if (task != shown)
        shownStatus = -1; // the toggle is set afresh for the new task
    task = shown;
    notice = message;
    finishedAction = actions.action;
    offersLibrary = actions.addToLibrary;
    if (!task) {
        // A row set aside must not be taken for the one it showed.
        for (QLabel *label : {nameLabel, statusLabel, speedLabel, sizeLabel, etaLabel}) {
            label->clear();
            label->setToolTip(QString());
        }
        return;
    }
    updateFromTask();
}

void DownloadItemWidget::triggerToggle()
{
    if (task && toggleButton->isVisibleTo(this) && toggleButton->isEnabled())
        toggleButton->click();
}

void DownloadItemWidget::triggerDelete()
{
    if (task && deleteButton->isVisibleTo(this) && deleteButton->isEnabled())
        deleteButton->click();
}

void DownloadItemWidget::onToggleClicked()
{
    if (!task)
        return;
    // The action follows the task's status at the moment of the click, not the glyph on the
    // button, which may date from the last update.
    switch (DownloadToggle::forStatus(task->status).action) {
    case DownloadToggle::Action::Pause:
        emit pauseClicked(task);
        break;
    case DownloadToggle::Action::Resume:
        emit resumeClicked(task);
        break;
    case DownloadToggle::Action::None:
        break;
    }
}

// A new message replaces the previous one, and an empty one removes it. Unless the task is
// connecting or downloading, updateFromTask() discards the message at once.
void DownloadItemWidget::showNotice(const QString &message)
{
    notice = message;
    updateFromTask();
}

void DownloadItemWidget::setFinishedActions(const QString &action, bool addToLibrary)
{
    finishedAction = action;
    offersLibrary = addToLibrary;
    updateFromTask();
}

void DownloadItemWidget::updateFromTask()
{
    if (!task)
        return;

    nameLabel->setText(task->gameName.isEmpty() ? task->fileName : task->gameName);
    nameLabel->setToolTip(nameLabel->text());

    const bool moving = task->status == DownloadTask::Connecting || task->status == DownloadTask::Downloading;
    if (!moving)
        notice.clear();
    const QString waiting = moving ? task->retry.text(QDateTime::currentMSecsSinceEpoch()) : QString();
    if (task->status == DownloadTask::Failed && task->errorMessage == DownloadQueue::cancelledMessage())
        statusLabel->setText(tr("Cancelled"));
    else if (task->status == DownloadTask::Failed && !task->errorMessage.isEmpty())
        statusLabel->setText(task->errorMessage); // a sentence that says what went wrong
    else if (!waiting.isEmpty())
        statusLabel->setText(waiting);
    else if (!notice.isEmpty())
        statusLabel->setText(task->statusText() + QStringLiteral(" - ") + notice);
    else
        statusLabel->setText(task->statusText());
    statusLabel->setToolTip(statusLabel->text());

    const qint64 whole = task->wholeSize();
    const qint64 done = task->wholeDownloaded();
    if (task->status == DownloadTask::Downloading && task->speed > 0 && waiting.isEmpty()) {
        speedLabel->setText(formatSpeed(double(task->speed)));
        const qint64 remaining = whole - done;
        // A crawling speed on a big file must not wrap the seconds around.
        const qint64 secs = qMin<qint64>(remaining / task->speed, std::numeric_limits<int>::max());
        etaLabel->setText(remaining < 1 ? QString() : etaText(int(secs)));
    } else {
        // A download on its way with nothing arriving has no speed; "0 B/s"
        // would read like a measurement.
        speedLabel->setText(moving ? QStringLiteral("\u2014") : QString());
        etaLabel->clear();
    }

    // A server that names no size gives a stream whose total is known only
    // at its end.
    if (whole <= 0 && task->status != DownloadTask::Completed)
        sizeLabel->setText(formatSize(done));
    else
        sizeLabel->setText(QStringLiteral("%1 / %2").arg(formatSize(done), formatSize(whole)));
    progressWidget->setProgress(task->wholeProgress());

    // Cancel throws the download away; once it has finished (or failed)
    // there is nothing running to cancel, and Delete is the way.
    const bool runsOrWaits = moving || task->status == DownloadTask::Queued || task->status == DownloadTask::Paused;
    cancelButton->setVisible(runsOrWaits);
    const bool finished = task->status == DownloadTask::Completed;
    actionButton->setText(finishedAction);
    actionButton->setVisible(finished && !finishedAction.isEmpty());
    libraryButton->setVisible(finished && offersLibrary);

    // The progress tick calls this every 300 ms per row; the button only
    // changes with the status, so its glyph is not painted again each time.
    if (task->status == shownStatus)
        return;
    shownStatus = task->status;
    const DownloadToggle toggle = DownloadToggle::forStatus(task->status);
    if (!toggle.known)
        return;
    toggleButton->setIcon(toggleGlyph(toggle.glyph));
    if (!toggle.toolTip.isEmpty())
        toggleButton->setToolTip(toggle.toolTip);
    toggleButton->setEnabled(toggle.enabled);
}

void DownloadItemWidget::keyPressEvent(QKeyEvent *event)
{
    // The same as the row's own buttons, so whatever they ask first is
    // asked here too.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        triggerToggle();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        triggerDelete();
        return;
    }
    QWidget::keyPressEvent(event);
}
