#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class DownloadItemWidget;
class DownloadQueue;
class DownloadTask;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The downloads page: a title and one row per task of the queue, newest at
// the bottom, or a hint when there is none. It follows the queue through the
// queue's taskAdded/taskRemoved/taskUpdated signals.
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

private slots:
    void onTaskAdded(DownloadTask *task);
    void onTaskRemoved(const QString &taskId);
    void onTaskUpdated(DownloadTask *task);

private:
    void discardRow(DownloadItemWidget *row);

    DownloadQueue *queue = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *listContainer = nullptr;
    QVBoxLayout *listLayout = nullptr;
    QLabel *emptyLabel = nullptr;
    QHash<QString, DownloadItemWidget *> items;
};
