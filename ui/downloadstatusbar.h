#pragma once

#include <QWidget>

class DownloadQueue;
class QLabel;

// The 36-pixel bar at the bottom of the main window: what is transferring,
// the mean progress of those tasks and their summed speed. It hides itself
// while nothing transfers.
class DownloadStatusBar : public QWidget
{
    Q_OBJECT

public:
    // `queue` is not owned and must outlive the bar.
    explicit DownloadStatusBar(DownloadQueue *queue, QWidget *parent = nullptr);

    // Recomputes the bar from the queue's tasks; called on every task update.
    void updateStatus();

protected:
    // Paints progressStrip from its "progress" property.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DownloadQueue *queue = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *speedLabel = nullptr;
    QWidget *progressStrip = nullptr;
};
