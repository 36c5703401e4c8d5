#include "ui/downloadpage.h"

#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/downloaditemwidget.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

DownloadPage::DownloadPage(DownloadQueue *queue, QWidget *parent)
    : QWidget(parent)
    , queue(queue)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(32, 24, 32, 16);
    auto *title = new QLabel(tr("Downloads"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    header->addWidget(title);
    header->addStretch();
    root->addLayout(header, 0);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("downloadScroll"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    listContainer = new QWidget;
    listContainer->setObjectName(QStringLiteral("downloadListContainer"));
    listLayout = new QVBoxLayout(listContainer);
    listLayout->setContentsMargins(32, 0, 32, 32);
    listLayout->setSpacing(4);
    listLayout->addStretch(0);
    scrollArea->setWidget(listContainer);
    root->addWidget(scrollArea, 1);

    emptyLabel = new QLabel(tr("No downloads yet\nClick \"Add a Download\" to begin"), listContainer);
    emptyLabel->setObjectName(QStringLiteral("downloadEmptyText"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setStyleSheet(QStringLiteral("color: #555a66; font-size: 16px; padding: 80px;"));
    listLayout->insertWidget(0, emptyLabel);

    if (queue) {
        connect(queue, &DownloadQueue::taskAdded, this, &DownloadPage::onTaskAdded);
        connect(queue, &DownloadQueue::taskRemoved, this, &DownloadPage::onTaskRemoved);
        connect(queue, &DownloadQueue::taskUpdated, this, &DownloadPage::onTaskUpdated);
        connect(queue, &DownloadQueue::taskNotice, this, [this](DownloadTask *task, const QString &message) {
            if (DownloadItemWidget *row = task ? items.value(task->id) : nullptr)
                row->showNotice(message);
        });
    }
}

void DownloadPage::discardRow(DownloadItemWidget *row)
{
    listLayout->removeWidget(row);
    // The task may be gone before the deferred delete runs; a hidden row
    // takes no more clicks and the cut connections carry none to the queue.
    // Only our own connections are cut: a bare disconnect() would also drop
    // the style's hook on destroyed() and leave a dangling stylesheet entry.
    row->hide();
    if (queue)
        disconnect(row, nullptr, queue, nullptr);
    disconnect(row, nullptr, this, nullptr);
    row->deleteLater();
}

void DownloadPage::clear()
{
    for (DownloadItemWidget *row : std::as_const(items))
        discardRow(row);
    items.clear();
    emptyLabel->show();
}

void DownloadPage::refreshAll()
{
    if (!queue)
        return;
    const QList<DownloadTask *> tasks = queue->tasks();
    for (DownloadTask *task : tasks) {
        if (DownloadItemWidget *row = items.value(task->id))
            row->updateFromTask();
    }
}

void DownloadPage::onTaskAdded(DownloadTask *task)
{
    if (!task)
        return;
    emptyLabel->hide();

    if (DownloadItemWidget *old = items.take(task->id))
        discardRow(old);

    auto *row = new DownloadItemWidget(task, listContainer);
    if (queue) {
        connect(row, &DownloadItemWidget::pauseClicked, queue,
                [q = queue](DownloadTask *t) { q->pauseTask(t->id); });
        connect(row, &DownloadItemWidget::resumeClicked, queue,
                [q = queue](DownloadTask *t) { q->resumeTask(t->id); });
        connect(row, &DownloadItemWidget::cancelClicked, queue,
                [q = queue](DownloadTask *t) { q->cancelTask(t->id); });
        connect(row, &DownloadItemWidget::deleteClicked, queue,
                [q = queue](DownloadTask *t) { q->removeTask(t->id); });
        connect(row, &DownloadItemWidget::retryClicked, queue,
                [q = queue](DownloadTask *t) { q->retryTask(t->id); });
    }
    connect(row, &DownloadItemWidget::openFolderClicked, this, [](DownloadTask *t) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(t->savePath));
    });

    items.insert(task->id, row);
    listLayout->insertWidget(listLayout->count() - 1, row);
}

void DownloadPage::onTaskRemoved(const QString &taskId)
{
    if (DownloadItemWidget *row = items.take(taskId))
        discardRow(row);
    if (items.isEmpty())
        emptyLabel->show();
}

void DownloadPage::onTaskUpdated(DownloadTask *task)
{
    if (!task)
        return;
    if (DownloadItemWidget *row = items.value(task->id))
        row->updateFromTask();
}
