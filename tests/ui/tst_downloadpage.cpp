#include "testprofile.h"

#include "app/config.h"
#include "app/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/downloaditemwidget.h"
#include "ui/downloadpage.h"
#include "ui/downloadprogresswidget.h"
#include "ui/downloadstatusbar.h"
#include "ui/elidedlabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

struct TaskSetup
{
    int status;
    QString gameName;
    QString fileName;
    qint64 fileSize;
    qint64 downloaded;
    qint64 speed;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

Q_DECLARE_METATYPE(QList<TaskSetup>)

// Friend of DownloadPage, DownloadItemWidget, DownloadProgressWidget and
// DownloadStatusBar.
class DownloadPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pageLayoutAndEmptyText();
    void rowsFollowTheQueue();
    void readdingATaskReplacesItsRow();
    void clearDropsEveryRow();
    void refreshAllRereadsRows();

    void rowLayout();
    void speedAndTimeLeft_data();
    void speedAndTimeLeft();
    void nameStatusAndSize_data();
    void nameStatusAndSize();
    void longFailureKeepsButtonsInView();
    void statusIsReadableAtWindowWidth_data();
    void statusIsReadableAtWindowWidth();
    void toggleButtonFollowsStatus_data();
    void toggleButtonFollowsStatus();
    void otherButtonsEmitWithTheTask_data();
    void otherButtonsEmitWithTheTask();
    void rowButtonsReachTheQueue();
    void openFolderOpensSaveDirectory();

    void progressStripClamps_data();
    void progressStripClamps();
    void progressStripRepaintsOnlyOnChange();

    void statusBarSummary_data();
    void statusBarSummary();
    void statusBarHidesWhenNothingTransfers();

    // Receives file URLs instead of the desktop's file browser.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private:
    DownloadTask *addTask(const TaskSetup &setup, const QString &id = QString());
    static QList<QWidget *> layoutWidgets(DownloadPage &page);

    std::unique_ptr<DownloadQueue> queue;
    QList<QUrl> openedUrls;
    int taskCounter = 0;
};

void DownloadPageTest::initTestCase()
{
    // A limit of zero keeps every added task Queued: no engine ever starts,
    // so the rows show exactly the states the tests give the tasks.
    Config::instance()->setMaxConcurrent(0);
    qRegisterMetaType<DownloadTask *>();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void DownloadPageTest::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void DownloadPageTest::init()
{
    queue = std::make_unique<DownloadQueue>();
    openedUrls.clear();
}

void DownloadPageTest::cleanup()
{
    queue.reset();
    flushDeferredDeletes();
}

DownloadTask *DownloadPageTest::addTask(const TaskSetup &setup, const QString &id)
{
    auto *task = new DownloadTask;
    task->id = id.isEmpty() ? QStringLiteral("task-%1").arg(++taskCounter) : id;
    task->gameName = setup.gameName;
    task->fileName = setup.fileName;
    task->savePath = TestProfile::root();
    task->fileSize = setup.fileSize;
    queue->addTask(task);
    task->status = setup.status;
    task->downloadedBytes = setup.downloaded;
    task->speed = setup.speed;
    return task;
}

QList<QWidget *> DownloadPageTest::layoutWidgets(DownloadPage &page)
{
    QList<QWidget *> widgets;
    for (int i = 0; i < page.listLayout->count(); ++i)
        widgets.append(page.listLayout->itemAt(i)->widget());
    return widgets;
}

void DownloadPageTest::pageLayoutAndEmptyText()
{
    DownloadPage page(queue.get());
    QVERIFY(page.scrollArea->widgetResizable());
    QCOMPARE(page.scrollArea->frameShape(), QFrame::NoFrame);
    QCOMPARE(page.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(page.scrollArea->widget(), page.listContainer);
    QCOMPARE(page.listContainer->objectName(), QStringLiteral("downloadListContainer"));

    auto *title = page.findChild<QLabel *>(QStringLiteral("pageTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Downloads"));

    QCOMPARE(page.emptyLabel->text(), QStringLiteral("No downloads yet\nClick \"Add a Download\" to begin"));
    QCOMPARE(page.emptyLabel->alignment(), Qt::AlignCenter);
    QVERIFY(!page.emptyLabel->isHidden());
    // The empty text first, then the trailing stretch.
    QCOMPARE(page.listLayout->count(), 2);
    QCOMPARE(page.listLayout->itemAt(0)->widget(), page.emptyLabel);
    QVERIFY(page.listLayout->itemAt(1)->spacerItem());
}

void DownloadPageTest::rowsFollowTheQueue()
{
    DownloadPage page(queue.get());
    DownloadTask *a = addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    DownloadTask *b = addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    DownloadTask *c = addTask({DownloadTask::Queued, QStringLiteral("Gamma"), {}, 100, 0, 0});

    QCOMPARE(page.items.size(), 3);
    QVERIFY(page.emptyLabel->isHidden());
    QCOMPARE(layoutWidgets(page),
             (QList<QWidget *>{page.emptyLabel, page.items.value(a->id), page.items.value(b->id),
                               page.items.value(c->id), nullptr}));
    for (DownloadItemWidget *row : std::as_const(page.items))
        QCOMPARE(row->parentWidget(), page.listContainer);

    // An id the page never saw changes nothing.
    emit queue->taskRemoved(QStringLiteral("no-such-task"));
    QCOMPARE(page.items.size(), 3);
    QVERIFY(page.emptyLabel->isHidden());

    QPointer<DownloadItemWidget> rowB = page.items.value(b->id);
    queue->removeTask(b->id);
    QVERIFY(!page.items.contains(b->id));
    QVERIFY(page.emptyLabel->isHidden());
    QVERIFY(rowB);  // deleted later, never at once
    QVERIFY(rowB->isHidden());
    flushDeferredDeletes();
    QVERIFY(!rowB);

    queue->removeTask(a->id);
    QVERIFY(page.emptyLabel->isHidden());
    queue->removeTask(c->id);
    QVERIFY(!page.emptyLabel->isHidden());
    QCOMPARE(layoutWidgets(page), (QList<QWidget *>{page.emptyLabel, nullptr}));
}

void DownloadPageTest::readdingATaskReplacesItsRow()
{
    DownloadPage page(queue.get());
    DownloadTask *a = addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    DownloadTask *b = addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    QPointer<DownloadItemWidget> oldRow = page.items.value(a->id);

    emit queue->taskAdded(a);

    QCOMPARE(page.items.size(), 2);
    DownloadItemWidget *newRow = page.items.value(a->id);
    QVERIFY(newRow != oldRow.data());
    // The new row goes to the bottom; the old one is out of the list.
    QCOMPARE(layoutWidgets(page),
             (QList<QWidget *>{page.emptyLabel, page.items.value(b->id), newRow, nullptr}));
    flushDeferredDeletes();
    QVERIFY(!oldRow);
    QCOMPARE(page.listContainer->findChildren<DownloadItemWidget *>().size(), 2);
}

void DownloadPageTest::clearDropsEveryRow()
{
    DownloadPage page(queue.get());
    addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    const QList<DownloadItemWidget *> rows = page.items.values();
    QList<QPointer<DownloadItemWidget>> watched(rows.cbegin(), rows.cend());

    page.clear();

    QVERIFY(page.items.isEmpty());
    QVERIFY(!page.emptyLabel->isHidden());
    QCOMPARE(layoutWidgets(page), (QList<QWidget *>{page.emptyLabel, nullptr}));
    for (const auto &row : watched)
        QVERIFY(row);
    flushDeferredDeletes();
    for (const auto &row : watched)
        QVERIFY(!row);
}

void DownloadPageTest::refreshAllRereadsRows()
{
    DownloadPage page(queue.get());
    DownloadTask *a = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 1000, 100, 10});
    DownloadItemWidget *row = page.items.value(a->id);
    a->downloadedBytes = 500;
    QVERIFY(!row->sizeLabel->text().startsWith(formatSize(500)));
    page.refreshAll();
    QCOMPARE(row->sizeLabel->text(), QStringLiteral("%1 / %2").arg(formatSize(500), formatSize(1000)));

    a->downloadedBytes = 700;
    emit queue->taskUpdated(a);
    QCOMPARE(row->sizeLabel->text(), QStringLiteral("%1 / %2").arg(formatSize(700), formatSize(1000)));
}

void DownloadPageTest::rowLayout()
{
    DownloadTask task;
    DownloadItemWidget row(&task);
    QCOMPARE(row.objectName(), QStringLiteral("downloadItem"));
    QCOMPARE(row.minimumHeight(), 64);
    QCOMPARE(row.maximumHeight(), 64);
    QCOMPARE(row.nameLabel->objectName(), QStringLiteral("downloadItemName"));
    QCOMPARE(row.statusLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(row.speedLabel->objectName(), QStringLiteral("downloadItemSpeed"));
    QCOMPARE(row.sizeLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(row.etaLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(row.progressWidget->minimumHeight(), 4);
    QCOMPARE(row.progressWidget->maximumHeight(), 4);

    const struct { QPushButton *button; const char *tip; } buttons[] = {
        {row.toggleButton, "Resume"},  // a fresh task is Queued
        {row.cancelButton, "Cancel"},
        {row.deleteButton, "Delete"},
        {row.openFolderButton, "Open Folder"},
    };
    row.resize(800, 64);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    int previousX = -1;
    for (const auto &b : buttons) {
        QCOMPARE(b.button->objectName(), QStringLiteral("bnIconButton"));
        QCOMPARE(b.button->size(), QSize(32, 32));
        QCOMPARE(b.button->iconSize(), QSize(18, 18));
        QCOMPARE(b.button->toolTip(), QLatin1String(b.tip));
        QVERIFY(!b.button->icon().isNull());
        QVERIFY(b.button->isEnabled());
        QVERIFY(b.button->x() > previousX);
        previousX = b.button->x();
    }
    // Text column on the left, strip under the texts.
    QVERIFY(row.nameLabel->x() < row.toggleButton->x());
    QVERIFY(row.progressWidget->y() > row.statusLabel->y());
}

void DownloadPageTest::speedAndTimeLeft_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<bool>("showsSpeed");
    QTest::addColumn<QString>("eta");

    // remaining / speed gives the seconds left.
    QTest::newRow("150 s") << int(DownloadTask::Downloading) << qint64(2000) << qint64(500) << qint64(10) << true
                           << QStringLiteral("2m 30s left");
    QTest::newRow("3725 s") << int(DownloadTask::Downloading) << qint64(3725 * 4 + 100) << qint64(100) << qint64(4)
                            << true << QStringLiteral("1h 2m left");
    QTest::newRow("59 s") << int(DownloadTask::Downloading) << qint64(59 * 1000) << qint64(0) << qint64(1000) << true
                          << QStringLiteral("59s left");
    QTest::newRow("under 1 s") << int(DownloadTask::Downloading) << qint64(1500) << qint64(1000) << qint64(1000)
                               << true << QStringLiteral("0s left");
    QTest::newRow("done") << int(DownloadTask::Downloading) << qint64(4096) << qint64(4096) << qint64(1000) << true
                          << QString();
    QTest::newRow("more than the size") << int(DownloadTask::Downloading) << qint64(4096) << qint64(5000)
                                        << qint64(1000) << true << QString();
    QTest::newRow("speed 0") << int(DownloadTask::Downloading) << qint64(4096) << qint64(10) << qint64(0) << false
                             << QString();
    QTest::newRow("connecting") << int(DownloadTask::Connecting) << qint64(4096) << qint64(10) << qint64(500) << false
                                << QString();
    QTest::newRow("paused") << int(DownloadTask::Paused) << qint64(4096) << qint64(10) << qint64(500) << false
                            << QString();
    // 10 GB at one byte a second must not wrap to a negative count.
    QTest::newRow("crawling") << int(DownloadTask::Downloading) << qint64(10) * 1024 * 1024 * 1024 << qint64(0)
                              << qint64(1) << true << QStringLiteral("596523h 14m left");
}

void DownloadPageTest::speedAndTimeLeft()
{
    QFETCH(int, status);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, downloaded);
    QFETCH(qint64, speed);
    QFETCH(bool, showsSpeed);
    QFETCH(QString, eta);

    DownloadTask task;
    task.status = status;
    task.fileSize = fileSize;
    task.downloadedBytes = downloaded;
    task.speed = speed;
    DownloadItemWidget row(&task);
    QCOMPARE(row.speedLabel->text(), showsSpeed ? formatSpeed(double(speed)) : QString());
    QCOMPARE(row.etaLabel->text(), eta);

    // Stale texts go once the task stops transferring.
    task.status = DownloadTask::Paused;
    row.updateFromTask();
    QCOMPARE(row.speedLabel->text(), QString());
    QCOMPARE(row.etaLabel->text(), QString());
}

void DownloadPageTest::nameStatusAndSize_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("gameName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statusText");

    QTest::newRow("game name wins") << int(DownloadTask::Downloading) << "Alpha" << "alpha.zip" << QString()
                                    << "Alpha" << DownloadTask::statusText(DownloadTask::Downloading);
    QTest::newRow("file name without game name") << int(DownloadTask::Queued) << QString() << "setup.exe"
                                                 << QString() << "setup.exe"
                                                 << DownloadTask::statusText(DownloadTask::Queued);
    QTest::newRow("failed without message") << int(DownloadTask::Failed) << "Alpha" << "a.zip" << QString() << "Alpha"
                                            << DownloadTask::statusText(DownloadTask::Failed);
    QTest::newRow("failed with message") << int(DownloadTask::Failed) << "Alpha" << "a.zip"
                                         << QStringLiteral("连接超时") << "Alpha"
                                         << QStringLiteral("Failed: 连接超时");
    QTest::newRow("markup is text") << int(DownloadTask::Failed) << "<b>Bold</b>" << "a.zip"
                                    << QStringLiteral("<i>bad</i>") << "<b>Bold</b>"
                                    << QStringLiteral("Failed: <i>bad</i>");
    QTest::newRow("message of a paused task is not shown") << int(DownloadTask::Paused) << "Alpha" << "a.zip"
                                                           << QStringLiteral("旧错误") << "Alpha"
                                                           << DownloadTask::statusText(DownloadTask::Paused);
}

void DownloadPageTest::nameStatusAndSize()
{
    QFETCH(int, status);
    QFETCH(QString, gameName);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QString, statusText);

    DownloadTask task;
    task.status = status;
    task.gameName = gameName;
    task.fileName = fileName;
    task.errorMessage = error;
    task.fileSize = 3 * 1024 * 1024;
    task.downloadedBytes = 1024 * 1024;
    DownloadItemWidget row(&task);
    QCOMPARE(row.nameLabel->text(), name);
    QCOMPARE(row.statusLabel->text(), statusText);
    for (const QLabel *label : {row.nameLabel, row.statusLabel, row.speedLabel, row.sizeLabel, row.etaLabel})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(row.sizeLabel->text(), formatSize(task.downloadedBytes) + QStringLiteral(" / ") + formatSize(task.fileSize));
    QCOMPARE(row.progressWidget->progress, task.progress());
}

void DownloadPageTest::statusIsReadableAtWindowWidth_data()
{
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("statusWhole"); // the whole status text is painted

    const QString longName = QString(200, QLatin1Char('N'));
    const QString longError = QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2")
                                  .arg(QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')));
    // The window's default width, and its minimum.
    for (int width : {1200, 960}) {
        const QByteArray w = QByteArray::number(width);
        QTest::newRow(w + " paused") << width << int(DownloadTask::Paused) << "Game" << "" << true;
        QTest::newRow(w + " completed") << width << int(DownloadTask::Completed) << "Game" << "" << true;
        QTest::newRow(w + " queued") << width << int(DownloadTask::Queued) << "Game" << "" << true;
        QTest::newRow(w + " failed") << width << int(DownloadTask::Failed) << "Game" << "连接超时" << true;
        QTest::newRow(w + " failed, long name") << width << int(DownloadTask::Failed) << longName
                                                << "磁盘已满" << true;
        QTest::newRow(w + " failed, long reason") << width << int(DownloadTask::Failed) << longName << longError
                                                  << false;
    }
}

void DownloadPageTest::statusIsReadableAtWindowWidth()
{
    QFETCH(int, pageWidth);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(bool, statusWhole);

    DownloadPage page(queue.get());
    page.resize(pageWidth, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    DownloadTask *task = addTask({status, name, QStringLiteral("game.zip"), 60'000'000, 60'000'000, 0});
    task->errorMessage = error;
    emit queue->taskUpdated(task);
    QApplication::processEvents();

    auto *row = page.findChild<DownloadItemWidget *>();
    QVERIFY(row);
    ElidedLabel *statusLabel = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("downloadItemStatus"))) {
        if (auto *elided = qobject_cast<ElidedLabel *>(label))
            statusLabel = elided;
    }
    QVERIFY(statusLabel);
    const QString text = statusLabel->text();
    QVERIFY(!text.isEmpty());
    QCOMPARE(statusLabel->toolTip(), text);
    QVERIFY(statusLabel->width() > 0);
    QCOMPARE(!statusLabel->isElided(), statusWhole);
    if (!statusWhole)
        QVERIFY(statusLabel->shownText().startsWith(QStringLiteral("Failed: 文件哈希校验失败")));

    // The name gives up width too; the whole of it stays in the tooltip.
    auto *nameLabel = qobject_cast<ElidedLabel *>(row->findChild<QLabel *>(QStringLiteral("downloadItemName")));
    QVERIFY(nameLabel);
    QCOMPARE(nameLabel->toolTip(), name);
    QCOMPARE(nameLabel->isElided(), name.size() > 100);

    // Every button of the row is inside the page.
    const QList<QPushButton *> buttons = row->findChildren<QPushButton *>(QStringLiteral("bnIconButton"));
    QCOMPARE(buttons.size(), 4);
    for (QPushButton *button : buttons) {
        const QRect inPage(button->mapTo(&page, QPoint(0, 0)), button->size());
        QVERIFY2(page.rect().contains(inPage), qPrintable(QStringLiteral("button at %1..%2 of %3")
                                                              .arg(inPage.left()).arg(inPage.right()).arg(pageWidth)));
    }
}

void DownloadPageTest::longFailureKeepsButtonsInView()
{
    auto widthWith = [](const QString &error, QString *tooltip) {
        DownloadTask task;
        task.status = DownloadTask::Failed;
        task.fileName = QStringLiteral("game.zip");
        task.errorMessage = error;
        DownloadItemWidget row(&task);
        *tooltip = row.statusLabel->toolTip();
        return row.minimumSizeHint().width();
    };
    QString shortTip;
    QString longTip;
    const QString longError = QStringLiteral("校验失败: 期望 %1, 实际 %2").arg(QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')));
    const int shortWidth = widthWith(QStringLiteral("磁盘已满"), &shortTip);
    const int longWidth = widthWith(longError, &longTip);
    QCOMPARE(longWidth, shortWidth);
    QCOMPARE(longTip, QStringLiteral("Failed: ") + longError);
}

void DownloadPageTest::toggleButtonFollowsStatus_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("emits");

    const int D = DownloadTask::Downloading;
    const int F = DownloadTask::Failed;
    QTest::newRow("queued") << D << int(DownloadTask::Queued) << true << "Resume" << true << "resume";
    QTest::newRow("paused") << D << int(DownloadTask::Paused) << true << "Resume" << true << "resume";
    QTest::newRow("connecting") << F << int(DownloadTask::Connecting) << true << "Pause" << true << "pause";
    QTest::newRow("downloading") << F << int(DownloadTask::Downloading) << true << "Pause" << true << "pause";
    QTest::newRow("completed") << D << int(DownloadTask::Completed) << true << "Completed" << false << "";
    QTest::newRow("failed") << D << int(DownloadTask::Failed) << true << "Retry" << true << "resume";
    // Merging keeps the tooltip it had.
    QTest::newRow("merging after downloading") << D << int(DownloadTask::Merging) << false << "Pause" << false << "";
    QTest::newRow("merging after failing") << F << int(DownloadTask::Merging) << false << "Retry" << false << "";
    QTest::newRow("installing") << D << int(DownloadTask::Installing) << false << "Installing" << false << "";
    // An unknown value leaves the button exactly as it was.
    QTest::newRow("unknown after failing") << F << 42 << true << "Retry" << true << "";
}

void DownloadPageTest::toggleButtonFollowsStatus()
{
    QFETCH(int, before);
    QFETCH(int, status);
    QFETCH(bool, hasIcon);
    QFETCH(QString, tooltip);
    QFETCH(bool, enabled);
    QFETCH(QString, emits);

    DownloadTask task;
    task.status = before;
    DownloadItemWidget row(&task);
    task.status = status;
    row.updateFromTask();

    QCOMPARE(!row.toggleButton->icon().isNull(), hasIcon);
    QCOMPARE(row.toggleButton->toolTip(), tooltip);
    QCOMPARE(row.toggleButton->isEnabled(), enabled);
    for (QPushButton *other : {row.cancelButton, row.deleteButton, row.openFolderButton}) {
        QVERIFY(other->isEnabled());
        QVERIFY(!other->isHidden());
    }

    QSignalSpy pause(&row, &DownloadItemWidget::pauseClicked);
    QSignalSpy resume(&row, &DownloadItemWidget::resumeClicked);
    QSignalSpy retry(&row, &DownloadItemWidget::retryClicked);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QTest::mouseClick(row.toggleButton, Qt::LeftButton);
    // The handler itself, for states whose button is disabled.
    row.onToggleClicked();

    const int clicks = enabled ? 2 : 1;
    QCOMPARE(pause.count(), emits == QLatin1String("pause") ? clicks : 0);
    QCOMPARE(resume.count(), emits == QLatin1String("resume") ? clicks : 0);
    QCOMPARE(retry.count(), 0);
    for (const QSignalSpy *spy : {&pause, &resume})
        for (const QList<QVariant> &args : *spy)
            QCOMPARE(args.at(0).value<DownloadTask *>(), &task);
}

void DownloadPageTest::otherButtonsEmitWithTheTask_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("status");
    for (const int status : {int(DownloadTask::Downloading), int(DownloadTask::Completed), int(DownloadTask::Merging),
                             int(DownloadTask::Installing)}) {
        const QString state = DownloadTask::statusText(status);
        QTest::addRow("cancel, %s", qPrintable(state)) << "cancel" << status;
        QTest::addRow("delete, %s", qPrintable(state)) << "delete" << status;
        QTest::addRow("open folder, %s", qPrintable(state)) << "openFolder" << status;
    }
}

void DownloadPageTest::otherButtonsEmitWithTheTask()
{
    QFETCH(QString, button);
    QFETCH(int, status);

    DownloadTask task;
    task.status = status;
    DownloadItemWidget row(&task);
    QSignalSpy cancel(&row, &DownloadItemWidget::cancelClicked);
    QSignalSpy remove(&row, &DownloadItemWidget::deleteClicked);
    QSignalSpy open(&row, &DownloadItemWidget::openFolderClicked);
    const QHash<QString, QPair<QPushButton *, QSignalSpy *>> buttons{
        {QStringLiteral("cancel"), {row.cancelButton, &cancel}},
        {QStringLiteral("delete"), {row.deleteButton, &remove}},
        {QStringLiteral("openFolder"), {row.openFolderButton, &open}},
    };
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    QTest::mouseClick(buttons.value(button).first, Qt::LeftButton);

    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        QSignalSpy *spy = it.value().second;
        QCOMPARE(spy->count(), it.key() == button ? 1 : 0);
        if (spy->count())
            QCOMPARE(spy->at(0).at(0).value<DownloadTask *>(), &task);
    }
}

void DownloadPageTest::rowButtonsReachTheQueue()
{
    DownloadPage page(queue.get());
    DownloadTask *failed = addTask({DownloadTask::Failed, QStringLiteral("Alpha"), {}, 100, 10, 0});
    failed->errorMessage = QStringLiteral("连接超时");
    DownloadTask *running = addTask({DownloadTask::Downloading, QStringLiteral("Beta"), {}, 100, 10, 5});
    DownloadTask *retried = addTask({DownloadTask::Failed, QStringLiteral("Gamma"), {}, 100, 10, 0});
    DownloadTask *doomed = addTask({DownloadTask::Paused, QStringLiteral("Delta"), {}, 100, 10, 0});
    page.refreshAll();
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Retry on a failed row re-queues it through resumeTask.
    DownloadItemWidget *failedRow = page.items.value(failed->id);
    QCOMPARE(failedRow->toggleButton->toolTip(), QStringLiteral("Retry"));
    QTest::mouseClick(failedRow->toggleButton, Qt::LeftButton);
    QCOMPARE(failed->status, int(DownloadTask::Queued));
    QCOMPARE(failedRow->toggleButton->toolTip(), QStringLiteral("Resume"));

    DownloadItemWidget *runningRow = page.items.value(running->id);
    QTest::mouseClick(runningRow->toggleButton, Qt::LeftButton);
    QCOMPARE(running->status, int(DownloadTask::Paused));

    QTest::mouseClick(runningRow->cancelButton, Qt::LeftButton);
    QCOMPARE(running->status, int(DownloadTask::Failed));
    QVERIFY(runningRow->statusLabel->text().startsWith(QStringLiteral("Failed: ")));

    emit page.items.value(retried->id)->retryClicked(retried);
    QCOMPARE(retried->status, int(DownloadTask::Queued));

    const QString doomedId = doomed->id;
    QTest::mouseClick(page.items.value(doomedId)->deleteButton, Qt::LeftButton);
    QVERIFY(!queue->findTask(doomedId));
    QVERIFY(!page.items.contains(doomedId));
    QCOMPARE(page.items.size(), 3);
}

void DownloadPageTest::openFolderOpensSaveDirectory()
{
    DownloadPage page(queue.get());
    DownloadTask *task = addTask({DownloadTask::Completed, QStringLiteral("Alpha"), {}, 100, 100, 0});
    task->savePath = TestProfile::freshDir(QStringLiteral("saved here"));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.items.value(task->id)->openFolderButton, Qt::LeftButton);
    QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(task->savePath)});
}

void DownloadPageTest::progressStripClamps_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("inside") << 0.42 << 0.42;
    QTest::newRow("above") << 1.7 << 1.0;
    QTest::newRow("below") << -0.3 << 0.0;
    QTest::newRow("one") << 1.0 << 1.0;
    QTest::newRow("not a number") << qQNaN() << 0.0;
}

void DownloadPageTest::progressStripClamps()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    DownloadProgressWidget strip;
    QCOMPARE(strip.progress, 0.0);
    QCOMPARE(strip.color, QColor(QStringLiteral("#00aeff")));
    strip.setProgress(value);
    QCOMPARE(strip.progress, stored);
}

void DownloadPageTest::progressStripRepaintsOnlyOnChange()
{
    DownloadProgressWidget strip;
    strip.resize(200, 4);
    strip.setProgress(1.0);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QApplication::processEvents();

    PaintCounter counter;
    strip.installEventFilter(&counter);
    strip.setProgress(1.5);  // clamps to the value it already has
    strip.setProgress(1.0);
    QApplication::processEvents();
    QCOMPARE(counter.count, 0);

    strip.setProgress(0.25);
    QApplication::processEvents();
    QVERIFY(counter.count > 0);
}

void DownloadPageTest::statusBarSummary_data()
{
    QTest::addColumn<QList<TaskSetup>>("tasks");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<qint64>("speedSum");
    QTest::addColumn<double>("progress");

    const int D = DownloadTask::Downloading;
    const int C = DownloadTask::Connecting;
    const int P = DownloadTask::Paused;
    QTest::newRow("one active") << QList<TaskSetup>{{P, "Idle", "", 100, 90, 0}, {D, "Alpha", "a.zip", 100, 40, 2048}}
                                << QStringLiteral("Downloading: Alpha") << qint64(2048) << 0.4;
    QTest::newRow("three active, first by file name")
        << QList<TaskSetup>{{DownloadTask::Completed, "Done", "", 100, 100, 0},
                           {C, "", "first.iso", 100, 0, 0},
                           {D, "Beta", "", 100, 50, 1000},
                           {P, "Held", "", 100, 10, 0},
                           {D, "Gamma", "", 200, 200, 3000}}
        << QStringLiteral("Downloading: first.iso (+2 more)") << qint64(4000) << (0.0 + 0.5 + 1.0) / 3;
}

void DownloadPageTest::statusBarSummary()
{
    QFETCH(QList<TaskSetup>, tasks);
    QFETCH(QString, summary);
    QFETCH(qint64, speedSum);
    QFETCH(double, progress);

    DownloadStatusBar bar(queue.get());
    QCOMPARE(bar.objectName(), QStringLiteral("downloadStatusBar"));
    QCOMPARE(bar.height(), 36);
    QCOMPARE(bar.summaryLabel->text(), QStringLiteral("No active downloads"));
    QCOMPARE(bar.summaryLabel->objectName(), QStringLiteral("statusBarLabel"));
    QCOMPARE(bar.speedLabel->objectName(), QStringLiteral("statusBarSpeed"));
    QCOMPARE(bar.progressStrip->maximumWidth(), 200);
    bar.hide();

    for (const TaskSetup &setup : tasks)
        addTask(setup);
    bar.updateStatus();

    QVERIFY(!bar.isHidden());
    QCOMPARE(bar.summaryLabel->text(), summary);
    QCOMPARE(bar.speedLabel->text(), formatSpeed(double(speedSum)));
    QCOMPARE(bar.progressStrip->property("progress").toDouble(), progress);

    bar.resize(600, 36);
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
}

void DownloadPageTest::statusBarHidesWhenNothingTransfers()
{
    DownloadStatusBar bar(queue.get());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    DownloadTask *a = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 100, 50, 500});
    addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    addTask({DownloadTask::Completed, QStringLiteral("Gamma"), {}, 100, 100, 0});
    addTask({DownloadTask::Failed, QStringLiteral("Delta"), {}, 100, 3, 0});
    bar.updateStatus();
    QVERIFY(bar.isVisible());
    const QString shown = bar.summaryLabel->text();

    a->status = DownloadTask::Paused;
    bar.updateStatus();
    QVERIFY(bar.isHidden());
    // Hiding changes nothing else.
    QCOMPARE(bar.summaryLabel->text(), shown);

    a->status = DownloadTask::Downloading;
    bar.updateStatus();
    QVERIFY(bar.isVisible());
}

ORVANE_TEST_MAIN_WITH(QApplication, DownloadPageTest)
#include "tst_downloadpage.moc"
