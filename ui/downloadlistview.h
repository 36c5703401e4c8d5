#pragma once

#include "ui/downloaditemwidget.h"

#include <QHash>
#include <QList>
#include <QListView>
#include <QString>

#include <functional>

class DownloadListModel;
class DownloadTask;

// The downloads page's list: a view over a DownloadListModel that puts a
// real DownloadItemWidget (labels, buttons, keys, tooltips, what a screen
// reader reads) only on the rows in sight. The rows' widgets are few and
// reused as the list scrolls, so the list costs the same with fifty tasks or
// fifty thousand. GUI thread only; the page owns the view and the model.
//
// A row that scrolls away or whose task goes takes no more clicks for it.
// Space and Delete act on the current row also when the list itself has
// focus.
class DownloadListView : public QListView
{
    Q_OBJECT

public:
    explicit DownloadListView(DownloadListModel *model, QWidget *parent = nullptr);

    // What a finished task's row offers beyond its folder; asked each time
    // such a row is shown or re-read.
    void setFinishedRule(std::function<DownloadItemWidget::FinishedActions(const DownloadTask &)> rule);

    // The widget showing `taskId` when that row is in sight, else null.
    DownloadItemWidget *rowWidget(const QString &taskId);
    // The widgets of the rows in sight, top to bottom.
    QList<DownloadItemWidget *> visibleRows();
    // Re-reads every row in sight from its task.
    void refreshRows();

signals:
    // A row widget was made (the list makes a few and reuses them): connect
    // its clicks here. A row sends them with the task it shows at the time.
    void rowCreated(DownloadItemWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    DownloadItemWidget *takeFreeRow();
    // `row` is the task's row in the model when known, else -1.
    void bind(DownloadItemWidget *widget, DownloadTask *task, int row = -1);
    void release(DownloadItemWidget *row);
    void scheduleSync();
    void syncRows();
    void onRowsChanged(const QModelIndex &first, const QModelIndex &last);
    void onFocusChanged(QWidget *old, QWidget *now);

    DownloadListModel *rows = nullptr;
    std::function<DownloadItemWidget::FinishedActions(const DownloadTask &)> finishedRule;
    // The widgets in use, by the task they show, and the ones put aside.
    QHash<QString, DownloadItemWidget *> bound;
    QList<DownloadItemWidget *> spare;
    bool syncPending = false;
};
