#pragma once

#include "ui/downloaditemwidget.h"

#include <QString>
#include <QWidget>

#include <functional>

class DownloadListModel;
class DownloadListView;
class DownloadQueue;
class DownloadTask;
class QLabel;

// The downloads page: a title and one row per task of the queue, newest at
// the bottom, or a hint when there is none. The rows are a DownloadListModel
// that follows the queue's signals, shown by a DownloadListView.
//
// Cancel and Delete ask first when they would throw away data, and a line
// under the title says afterwards what was removed; a finished file the user
// chose to delete goes on the thread pool.
class DownloadPage : public QWidget
{
    Q_OBJECT

public:
    // `queue` is not owned and must outlive the page.
    explicit DownloadPage(DownloadQueue *queue, QWidget *parent = nullptr);

    // Drops every row (deleted later) and shows the empty-list text.
    void clear();
    // Refreshes the row of every task the queue still holds.
    void refreshAll();

    // What a finished row offers: the caption of its own action ("Open",
    // "Install", "Play"; empty for none) and whether it may join the library.
    using FinishedActions = DownloadItemWidget::FinishedActions;
    void setFinishedActions(std::function<FinishedActions(const DownloadTask &)> rule);

    // The line under the title: what the last Cancel or Delete removed.
    QString noticeText() const;

signals:
    void finishedActionRequested(DownloadTask *task);
    void addToLibraryRequested(DownloadTask *task);

private:
    void connectRow(DownloadItemWidget *row);
    void updateEmptyText();
    void onCancelClicked(DownloadTask *task);
    void onDeleteClicked(DownloadTask *task);
    void showNotice(const QString &text);

    DownloadQueue *queue = nullptr;
    DownloadListModel *model = nullptr;
    DownloadListView *listView = nullptr;
    QLabel *emptyLabel = nullptr;
    QLabel *noticeLabel = nullptr;
};
