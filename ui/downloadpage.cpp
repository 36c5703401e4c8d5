/*
 * Puts the download list, a notice line and an empty-state text on one page and turns row clicks
 * into queue calls. Tasks come in from the queue through the model to the view, which announces
 * each new row widget so that connectRow can wire it once. Pause, resume and retry go straight to
 * the queue; cancel and delete may ask first, and then report the outcome in the notice line.
 * Because a question can outlast its task, those handlers copy what they need beforehand and look
 * the id up again afterwards.
 */
#include "ui/downloadpage.h"

#include "base/fileremoval.h"
#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/desktopopener.h"
#include "ui/downloaditemwidget.h"
#include "ui/downloadlistmodel.h"
#include "ui/downloadlistview.h"
#include "ui/messagedialog.h"

#include <QCheckBox>
#include <QFileInfo>

#include <QHBoxLayout>
#include <QLabel>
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

    noticeLabel = new QLabel(this);
    noticeLabel->setObjectName(QStringLiteral("downloadPageNotice"));
    // Notices contain game and file names, which a label left to detect rich text could read as
    // markup.
    noticeLabel->setTextFormat(Qt::PlainText);
    noticeLabel->setWordWrap(true);
    noticeLabel->setContentsMargins(32, 0, 32, 8);
    noticeLabel->hide();
    root->addWidget(noticeLabel, 0);

    model = new DownloadListModel(queue, this);
    listView = new DownloadListView(model, this);
    root->addWidget(listView, 1);

    emptyLabel = new QLabel(tr("No downloads yet\nClick \"Add a Download\" to begin"), this);
    emptyLabel->setObjectName(QStringLiteral("downloadEmptyText"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    root->addWidget(emptyLabel, 1);
    // The model starts without rows, as it fills only from queue signals, so the page opens on the
    // empty text. Both widgets have the same stretch and take turns in the same space.
    listView->hide();

    // These signals come after the model has changed, so updateEmptyText can rely on its row
    // count.
    connect(model, &QAbstractItemModel::rowsInserted, this, &DownloadPage::updateEmptyText);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DownloadPage::updateEmptyText);
    connect(model, &QAbstractItemModel::modelReset, this, &DownloadPage::updateEmptyText);

    connect(listView, &DownloadListView::rowCreated, this, &DownloadPage::connectRow);
}

void DownloadPage::connectRow(DownloadItemWidget *row)
{
    // Without a queue, only the folder, finished action and library clicks are connected.
    if (queue) {
        // A row is reused for other tasks, so the handler takes the task from the signal and never
        // remembers one. With the queue as context object, Qt drops the connection when the queue
        // is destroyed.
        connect(row, &DownloadItemWidget::pauseClicked, queue, [q = queue](DownloadTask *t) { q->pauseTask(t->id); });
        connect(row, &DownloadItemWidget::resumeClicked, queue,
                [q = queue](DownloadTask *t) { q->resumeTask(t->id); });
        connect(row, &DownloadItemWidget::retryClicked, queue, [q = queue](DownloadTask *t) { q->retryTask(t->id); });
        connect(row, &DownloadItemWidget::cancelClicked, this, &DownloadPage::onCancelClicked);
        connect(row, &DownloadItemWidget::deleteClicked, this, &DownloadPage::onDeleteClicked);
    }
    connect(row, &DownloadItemWidget::openFolderClicked, this,
            [this](DownloadTask *t) { DesktopOpener::openFolder(this, t->savePath); });
    connect(row, &DownloadItemWidget::finishedActionClicked, this, &DownloadPage::finishedActionRequested);
    connect(row, &DownloadItemWidget::addToLibraryClicked, this, &DownloadPage::addToLibraryRequested);
}

void DownloadPage::updateEmptyText()
{
    const bool empty = model->rowCount() == 0;
    emptyLabel->setVisible(empty);
    listView->setVisible(!empty);
}

void DownloadPage::clear()
{
    // Empties only the page's rows; the queue keeps its tasks.
    model->clear();
}

void DownloadPage::refreshAll()
{
    model->refreshAll();
}

void DownloadPage::setFinishedActions(std::function<FinishedActions(const DownloadTask &)> rule)
{
    listView->setFinishedRule(std::move(rule));
}

QString DownloadPage::noticeText() const
{
    // Asks whether the label was hidden explicitly. A visibility test would also fail while the
    // page itself is not on screen, and lose a notice set in that time.
    return noticeLabel->isHidden() ? QString() : noticeLabel->text();
}

void DownloadPage::showNotice(const QString &text)
{
    noticeLabel->setText(text);
    noticeLabel->setVisible(!text.isEmpty());
}

namespace {

// Must choose the same name as the display role in DownloadListModel::data, so that questions and
// notices call a task what the list calls it.
QString shownName(const DownloadTask &task)
{
    return task.gameName.isEmpty() ? task.fileName : task.gameName;
}

// The finished files of a task: the file, or for a game in parts every part.
QStringList finishedFiles(const DownloadTask &task)
{
    QStringList files;
    // A single part counts as an ordinary file and is found through `filePath`.
    if (task.partUrls.size() > 1) {
        for (int i = 0; i < task.partUrls.size(); ++i)
            files.append(task.partFilePath(i));
    } else if (!task.filePath.isEmpty()) {
        files.append(task.filePath);
    }
    // Only files still on disk count, so the question states the true number and size: of three
    // parts with one moved away, two are offered.
    QStringList present;
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            present.append(file);
    }
    return present;
}

// The partial files a download keeps while it is not finished.
QStringList stagingFiles(const DownloadTask &task)
{
    QStringList files{task.tempFilePath(), task.metaFilePath()};
    for (int i = 0; i < task.partUrls.size(); ++i)
        files << task.partTempFilePath(i) << task.partMetaFilePath(i);
    // Removes repeats, in case a part's path is the same as one of the paths for the whole
    // download.
    files.removeDuplicates();
    return files;
}

} // namespace

void DownloadPage::onCancelClicked(DownloadTask *task)
{
    if (!task || !queue)
        return;
    // Copied before the question, which lets events run while it is open; nothing after these
    // lines touches `task`.
    const QString id = task->id;
    const QString name = shownName(*task);
    const qint64 partial = task->downloadedBytes;
    // With nothing downloaded there is nothing to lose, so the cancellation goes ahead without a
    // question.
    if (partial > 0) {
        const auto answer = MessageDialog::question(
            this, tr("Cancel Download"),
            tr("Cancel the download and delete the %1 already downloaded?").arg(formatSize(partial)),
            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
        // The task may have gone while the question was open.
        if (answer != QDialogButtonBox::Yes || !queue->findTask(id))
            return;
    }
    queue->cancelTask(id);
    // Both values go in with one call, so a name that happens to contain "%2" is not filled in by
    // the second.
    showNotice(partial > 0 ? tr("Cancelled \"%1\"; the %2 downloaded were deleted.").arg(name, formatSize(partial))
                           : tr("Cancelled \"%1\".").arg(name));
}

void DownloadPage::onDeleteClicked(DownloadTask *task)
{
    if (!task || !queue)
        return;
    const QString id = task->id;
    const QString name = shownName(*task);
    // Finished files are looked for only in these two statuses; in any other, the list stays empty
    // and the partial amount decides what is asked.
    const QStringList files = task->status == DownloadTask::Completed || task->status == DownloadTask::Failed
                                  ? finishedFiles(*task)
                                  : QStringList();
    // Zero whenever finished files exist, so at most one of the two questions below appears. A
    // download paused at 300 MB has no finished files and gets the second; a completed one with
    // its file on disk gets the first.
    const qint64 partial = files.isEmpty() ? task->downloadedBytes : 0;
    bool deleteFiles = false;

    if (!files.isEmpty()) {
        const qint64 size = FileRemoval::sizeOf(files);
        MessageDialog box(MessageDialog::Kind::Question, tr("Delete Download"),
                          tr("Remove \"%1\" from the downloads?").arg(name),
                          QDialogButtonBox::Yes | QDialogButtonBox::No, this);
        // Enter on an untouched dialog keeps the download.
        box.setDefaultButton(QDialogButtonBox::No);
        QCheckBox *check = box.addCheckBox(
            files.size() == 1
                ? tr("Also delete the downloaded file (%1)").arg(formatSize(size))
                : tr("Also delete the %n downloaded files (%1)", nullptr, int(files.size())).arg(formatSize(size)));
        // The task is looked up again because it may have left the queue while the box was open;
        // both tests must pass before `task` is used below.
        if (box.ask() != QDialogButtonBox::Yes || !queue->findTask(id))
            return;
        // Read while `box` still exists; the decision outlives this block in `deleteFiles`.
        deleteFiles = check->isChecked();
    } else if (partial > 0) {
        const auto answer = MessageDialog::question(
            this, tr("Delete Download"),
            tr("Delete the download and the %1 already downloaded?").arg(formatSize(partial)),
            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
        if (answer != QDialogButtonBox::Yes || !queue->findTask(id))
            return;
    }

    // The paths come from the task, so they are collected before removeTask, after which `task`
    // must not be used.
    const QStringList staging = partial > 0 ? stagingFiles(*task) : QStringList();
    queue->removeTask(id);
    if (partial > 0) {
        // The queue leaves the partial files of a download it never ran in
        // this session (a paused one of an earlier run); the user asked for
        // them to go. Once the task is gone nothing writes them any more.
        FileRemoval::remove(staging, this, [this, name, partial](const FileRemoval::Result &result) {
            if (!result.failed.isEmpty())
                showNotice(tr("Removed \"%1\" from the downloads, but could not delete %2.")
                               .arg(name, result.failed.join(QStringLiteral(", "))));
            else
                showNotice(tr("Removed \"%1\"; the %2 downloaded were deleted.").arg(name, formatSize(partial)));
        });
        return;
    }
    // Without finished files the check box was never offered, so the notice says a file was kept
    // only when there was one.
    if (!deleteFiles) {
        if (!files.isEmpty())
            showNotice(tr("Removed \"%1\" from the downloads; the file was kept.").arg(name));
        else
            showNotice(tr("Removed \"%1\" from the downloads.").arg(name));
        return;
    }
    showNotice(tr("Removing \"%1\" and its files...").arg(name));
    FileRemoval::remove(files, this, [this, name](const FileRemoval::Result &result) {
        // One file that could not be deleted is enough for the failure notice, which names those
        // left behind and not the ones that went.
        if (!result.failed.isEmpty()) {
            showNotice(tr("Removed \"%1\" from the downloads, but could not delete %2.")
                           .arg(name, result.failed.join(QStringLiteral(", "))));
            return;
        }
        // Singular and plural are chosen by hand because Qt only fills in the number when no
        // translation is loaded: 1 gives "1 file", 3 gives "3 files".
        showNotice(tr("Removed \"%1\" and deleted %2 (%3).")
                       .arg(name,
                            result.removed == 1 ? tr("%n file", nullptr, 1) : tr("%n files", nullptr, result.removed),
                            formatSize(result.bytes)));
    });
}
