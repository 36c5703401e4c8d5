#pragma once

#include <QPixmap>
#include <QWidget>

class DownloadProgressWidget;
class DownloadTask;
class QKeyEvent;
class QLabel;
class QPushButton;

// One row of the downloads page: name, status, speed, size and time left, a
// progress strip and four icon buttons. The row only reports clicks; the page
// turns them into queue calls. The list reuses a row for another task as it
// scrolls (showTask); a row without a task shows nothing new and sends nothing.
class DownloadItemWidget : public QWidget
{
    Q_OBJECT

public:
    // `task` is owned by the queue, which removes the row before deleting it.
    explicit DownloadItemWidget(DownloadTask *task, QWidget *parent = nullptr);

    // What a finished download offers besides its folder: `action` is the
    // caption of its first button ("Open", "Install", "Play"; empty: none),
    // and `addToLibrary` whether it offers to join the library.
    struct FinishedActions
    {
        QString action;
        bool addToLibrary = false;
    };

    // Shows `task` (null: none) with its notice and finished actions, read
    // once: what the list does as a row scrolls into sight or changes.
    void showTask(DownloadTask *task, const QString &notice, const FinishedActions &actions);
    DownloadTask *shownTask() const { return task; }
    // What Space and Delete do: the toggle's or the Delete button's click,
    // when that button is there and enabled.
    void triggerToggle();
    void triggerDelete();

    // Re-reads every shown value from the task; a null task leaves the row as it is.
    void updateFromTask();
    // Shows `message` beside the status while the task is connecting or
    // downloading; the next other status clears it.
    void showNotice(const QString &message);
    // What a finished download offers besides its folder: `action` is the
    // caption of its first button ("Open", "Install", "Play"; empty: none),
    // and `addToLibrary` whether it offers to join the library.
    void setFinishedActions(const QString &action, bool addToLibrary);

    // Row glyphs: white on a transparent s x s pixmap (the row uses 18).
    static QPixmap makePauseIcon(int s);
    static QPixmap makeFolderIcon(int s);
    static QPixmap makeTrashIcon(int s);
    static QPixmap makeRetryIcon(int s);

signals:
    void pauseClicked(DownloadTask *task);
    void resumeClicked(DownloadTask *task);
    void cancelClicked(DownloadTask *task);
    // Declared for callers that want a fresh start; the row itself sends
    // resumeClicked for a failed task.
    void retryClicked(DownloadTask *task);
    void openFolderClicked(DownloadTask *task);
    void deleteClicked(DownloadTask *task);
    // The finished download's own action (open, install or play).
    void finishedActionClicked(DownloadTask *task);
    void addToLibraryClicked(DownloadTask *task);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onToggleClicked();

    DownloadTask *task = nullptr;
    QString notice;
    QLabel *nameLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *speedLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *etaLabel = nullptr;
    DownloadProgressWidget *progressWidget = nullptr;
    QPushButton *toggleButton = nullptr;
    // The status the toggle button was last set for; -1 before the first update.
    int shownStatus = -1;
    QPushButton *cancelButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *openFolderButton = nullptr;
    QPushButton *actionButton = nullptr;
    QPushButton *libraryButton = nullptr;
    QString finishedAction;
    bool offersLibrary = false;
};
