/*
 * Gives download tasks chosen states and compares what the widgets show, paint and emit with those
 * states. A task goes into a real queue, the queue's signals carry it to the page, and two small
 * helpers then find the resulting widgets by object name. The helper that adds a task sets its
 * status after the queue has announced it, so a test that needs the row to show that status has
 * the page read its tasks again or emits an update itself. The queue is rebuilt for each test and
 * has to outlive the page and status bar on the test's stack. A click that opens a question blocks
 * until it is answered, so the answer is scripted before the click.
 */
#include "modalscript.h"
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "ui/downloaditemwidget.h"
#include "ui/downloadlistmodel.h"
#include "ui/downloadlistview.h"
#include "ui/messagedialog.h"
#include "ui/downloadpage.h"
#include "ui/downloadprogresswidget.h"
#include "ui/downloadstatusbar.h"
#include "ui/elidedlabel.h"
#include "ui/palette.h"

#include <QApplication>
#include <QDesktopServices>
#include <QCheckBox>
#include <QFile>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The values addTask() copies into a task, written in the tests as a brace list. The order of the
// fields is part of the contract: the three sizes share one type, so swapping two of them still
// compiles and gives the tests wrong numbers.
struct TaskSetup
{
    // An int, so that plain test data can fill it; addTask() casts it back to the status type.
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
    // Read directly by the test once pending events have been processed.
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }
};

// Deletes at once what deleteLater() has put off. Without it such objects would live on into the
// next test, as control does not return to the main event loop in between.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A row's controls, found as the style sheet and a screen reader find them:
// the status line's three labels share one object name, the four buttons
// another.
struct RowParts
{
    // Looks the controls up once and keeps the pointers. They are children of the row, so they
    // stay good while the row lives, also when its texts and tooltips change or it goes on to show
    // another task. Fields that find no match stay null, which found() reports.
    explicit RowParts(QWidget *row)
    {
        nameLabel = row->findChild<QLabel *>(QStringLiteral("downloadItemName"));
        speedLabel = row->findChild<QLabel *>(QStringLiteral("downloadItemSpeed"));
        // The status label is recognised by its class, which is therefore asked first; the other
        // two are told apart by their accessible names, since the shared object name says nothing.
        for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("downloadItemStatus"))) {
            if (qobject_cast<ElidedLabel *>(label))
                statusLabel = label;
            else if (label->accessibleName() == QLatin1String("Size"))
                sizeLabel = label;
            else if (label->accessibleName() == QLatin1String("Time left"))
                etaLabel = label;
        }
        progressWidget = row->findChild<DownloadProgressWidget *>();
        // Three buttons keep their tooltip; the toggle's follows the status.
        int others = 0;
        // The toggle is found by elimination. On a fresh task the tooltips are "Resume", "Cancel",
        // "Delete" and "Open Folder": three match by name, the first falls through to the last
        // branch and raises the count to 1.
        for (QPushButton *button : row->findChildren<QPushButton *>(QStringLiteral("bnIconButton"))) {
            const QString tip = button->toolTip();
            if (tip == QLatin1String("Cancel"))
                cancelButton = button;
            else if (tip == QLatin1String("Delete"))
                deleteButton = button;
            else if (tip == QLatin1String("Open Folder"))
                openFolderButton = button;
            else if (++others == 1)
                toggleButton = button;
        }
        // With a second unmatched button the count is 2 and it is unclear which one is the toggle,
        // so neither is used and found() fails instead of a test clicking the wrong button.
        if (others != 1)
            toggleButton = nullptr;
    }
    // To be checked before a member is used. The cast of the name label gives null both for a
    // missing label and for one that is not an ElidedLabel, so either case counts as not found.
    bool found() const
    {
        return qobject_cast<ElidedLabel *>(nameLabel) && statusLabel && speedLabel && sizeLabel && etaLabel
            && progressWidget && toggleButton && cancelButton && deleteButton && openFolderButton;
    }

    QLabel *nameLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *speedLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *etaLabel = nullptr;
    DownloadProgressWidget *progressWidget = nullptr;
    QPushButton *toggleButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *openFolderButton = nullptr;
};

// The page's list, found by object name. The list puts widgets only on the
// rows in sight, so the page is shown at a size that holds every test's rows.
struct PageParts
{
    // Building this has a side effect: a page not yet visible is resized and shown, and the call
    // waits until it is on screen. The two lookups come first because the check at the end can
    // leave the constructor early.
    explicit PageParts(QWidget *page)
    {
        list = page->findChild<DownloadListView *>(QStringLiteral("downloadList"));
        emptyLabel = page->findChild<QLabel *>(QStringLiteral("downloadEmptyText"));
        // A page that is already visible keeps the size its test gave it.
        if (!page->isVisible()) {
            page->resize(900, 600);
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page));
        }
    }
    bool found() const { return list && emptyLabel; }

    // The rows in the list, top to bottom; rows set aside are not in it.
    QList<DownloadItemWidget *> rows() const
    {
        QList<DownloadItemWidget *> result;
        // isVisibleTo(list) asks about the row's own state below the list, so the answer does not
        // depend on whether the window itself can be seen. A row without a task is spare and left
        // out, whatever its visibility.
        for (DownloadItemWidget *row : list->visibleRows()) {
            if (row->isVisibleTo(list) && row->shownTask())
                result.append(row);
        }
        return result;
    }
    // The listed row showing `name`, or null.
    DownloadItemWidget *row(const QString &name) const
    {
        // The first match wins, so tests give their tasks different names. The search covers
        // widgets, not the model: a task that has scrolled out of sight gives null although it is
        // still listed.
        for (DownloadItemWidget *row : rows()) {
            if (RowParts(row).nameLabel->text() == name)
                return row;
        }
        return nullptr;
    }
    // The names of the model's rows, top to bottom.
    QStringList names() const
    {
        // Read from the model, so tasks beyond the visible part are included and no widget needs
        // to exist for them.
        QStringList shown;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            shown.append(list->model()->index(i, 0).data().toString());
        return shown;
    }
    // The same names as the widgets show them, for the rows in sight. Tests with a short list
    // compare this with names() to see that the view keeps up with the model.
    QStringList rowNames() const
    {
        QStringList shown;
        for (DownloadItemWidget *row : rows())
            shown.append(RowParts(row).nameLabel->text());
        return shown;
    }

    DownloadListView *list = nullptr;
    QLabel *emptyLabel = nullptr;
};

// Equal to within 8 steps per colour channel, alpha not looked at: a red of 100 matches 108 but
// not 109. This leaves room for small rounding when colours are painted.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

} // namespace

// Lets a whole list of setups be one column of test data, as statusBarSummary_data() uses it. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<TaskSetup>)

// Drives the page, its rows, the progress strip and the status bar through
// the queue's signals, real clicks and what the widgets show.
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
    void unknownSizeShowsNoTotal();
    void progressReportsAreGathered();
    void longListPutsWidgetsOnlyInSight();
    void keysFollowTheCurrentRowWhenItScrollsAway();

    void rowLayout();
    void speedAndTimeLeft_data();
    void speedAndTimeLeft();
    void nameStatusAndSize_data();
    void nameStatusAndSize();
    void longFailureKeepsButtonsInView();
    void noticeShowsWhileTheTaskMoves();
    void statusIsReadableAtWindowWidth_data();
    void statusIsReadableAtWindowWidth();
    void toggleButtonFollowsStatus_data();
    void toggleButtonFollowsStatus();
    void otherButtonsEmitWithTheTask_data();
    void otherButtonsEmitWithTheTask();
    void rowButtonsReachTheQueue();
    void openFolderOpensSaveDirectory();
    void sayingNoKeepsEverything_data();
    void sayingNoKeepsEverything();
    void deletingAPartialDownloadDeletesItsBytes();
    void deletingAFinishedDownload_data();
    void deletingAFinishedDownload();
    void finishedRowOffersWhatTheDownloadIsFor();
    void waitingToReconnectIsShown();
    void gameInPartsShowsTheWholeGame();

    void progressStripClamps_data();
    void progressStripClamps();
    void progressStripRepaintsOnlyOnChange();

    void statusBarSummary_data();
    void statusBarSummary();
    void statusBarHidesWhenNothingTransfers();
    void keysActOnTheSelectedRow_data();
    void keysActOnTheSelectedRow();

    // Receives file URLs instead of the desktop's file browser.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private:
    DownloadTask *addTask(const TaskSetup &setup, const QString &id = QString());
    // The page shown with its rows read again, and the row of `name` in
    // sight; null when the page never showed or has no such row.
    static DownloadItemWidget *shownRow(DownloadPage &page, const QString &name);

    // Made anew by init(). Pages and status bars on a test's stack hold a plain pointer to it;
    // they are destroyed when the test returns, which is before cleanup() resets it.
    std::unique_ptr<DownloadQueue> queue;
    // What the handler was given in the current test, in order; init() empties it.
    QList<QUrl> openedUrls;
    // Not reset between tests, so generated ids stay different over the whole run. Its current
    // value also tells a test the id of the task it added last.
    int taskCounter = 0;
};

void DownloadPageTest::initTestCase()
{
    // A limit of zero keeps every added task Queued: no engine ever starts,
    // so the rows show exactly the states the tests give the tasks.
    Config::instance()->setMaxConcurrent(0);
    // Task pointers travel as arguments of the signals under test; registering the type lets a
    // signal spy store them and the tests read them back.
    qRegisterMetaType<DownloadTask *>();
    // The handler is called by name. It can sit among the private slots because Qt Test does not
    // run a slot with parameters as a test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void DownloadPageTest::cleanupTestCase()
{
    // The handler points at this object, so it is taken out before the object goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void DownloadPageTest::init()
{
    queue = std::make_unique<DownloadQueue>(*Database::instance());
    openedUrls.clear();
}

void DownloadPageTest::cleanup()
{
    // The queue goes first, so that deletions it posts on its way out are carried out by the flush
    // that follows, not in the middle of the next test.
    queue.reset();
    flushDeferredDeletes();
}

// Puts a new task into the queue and returns the same pointer, so a test can change the task
// later. The queue has it from here on and the tests do not delete it. Without an id the task is
// called "task-1", "task-2" and so on.
DownloadTask *DownloadPageTest::addTask(const TaskSetup &setup, const QString &id)
{
    auto *task = new DownloadTask;
    task->id = id.isEmpty() ? QStringLiteral("task-%1").arg(++taskCounter) : id;
    task->gameName = setup.gameName;
    task->fileName = setup.fileName;
    task->savePath = TestProfile::root();
    task->fileSize = setup.fileSize;
    queue->addTask(task);
    // Set after the task has been added, so these values stand whatever the queue did to the task
    // on taking it in. Nothing is signalled for them: a row built during addTask() has not been
    // told of the new state until refreshAll() or a taskUpdated signal.
    task->status = DownloadTask::Status(setup.status);
    task->downloadedBytes = setup.downloaded;
    task->speed = setup.speed;
    return task;
}

DownloadItemWidget *DownloadPageTest::shownRow(DownloadPage &page, const QString &name)
{
    // addTask() set the status without a signal, so the rows are brought up to date before one is
    // looked up.
    page.refreshAll();
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return nullptr;
    // Looked up after the page has been exposed, as rows get their widgets when they come into
    // sight. PageParts finds the page visible and leaves its size alone.
    return PageParts(&page).row(name);
}

void DownloadPageTest::pageLayoutAndEmptyText()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    QCOMPARE(ui.list->frameShape(), QFrame::NoFrame);
    QCOMPARE(ui.list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    auto *title = page.findChild<QLabel *>(QStringLiteral("pageTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Downloads"));

    QCOMPARE(ui.emptyLabel->text(), QStringLiteral("No downloads yet\nClick \"Add a Download\" to begin"));
    QCOMPARE(ui.emptyLabel->alignment(), Qt::AlignCenter);
    // isHidden() tells whether the widget itself was hidden, so these checks show that the page
    // swaps the list for the text when there is nothing to list.
    QVERIFY(!ui.emptyLabel->isHidden());
    QVERIFY(ui.list->isHidden());
    QVERIFY(ui.rows().isEmpty());
}

// The engine's word that the server's file changed reaches the row the
// user looks at, and goes once the task is no longer moving.
void DownloadPageTest::noticeShowsWhileTheTaskMoves()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    DownloadTask *task = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 100, 10, 0});
    // The labels found here are used for the rest of the test; the updates below must change this
    // row's texts, not put another row in its place.
    const RowParts row(ui.row(QStringLiteral("Alpha")));
    QVERIFY(row.found());
    const QString notice = QStringLiteral("The file on the server changed; downloading it again");

    // No engine runs in these tests, so the test sends the queue's signal itself.
    emit queue->taskNotice(task, notice);
    QVERIFY2(row.statusLabel->text().contains(notice), qPrintable(row.statusLabel->text()));
    QVERIFY(row.statusLabel->toolTip().contains(notice));
    // An ordinary update while the task is still downloading must not wipe the notice; in real use
    // such updates follow one another quickly.
    emit queue->taskUpdated(task);
    QVERIFY(row.statusLabel->text().contains(notice));

    task->status = DownloadTask::Paused;
    emit queue->taskUpdated(task);
    QVERIFY2(!row.statusLabel->text().contains(notice), qPrintable(row.statusLabel->text()));
    // Back in the state that showed the notice, the row must have the plain status text. This
    // proves that the pause made it forget the notice and did not merely cover it up.
    task->status = DownloadTask::Downloading;
    emit queue->taskUpdated(task);
    QCOMPARE(row.statusLabel->text(), task->statusText());
}

void DownloadPageTest::rowsFollowTheQueue()
{
    // The page exists before the tasks do, so the rows below can come from the queue's signals and
    // not from a first reading of the queue.
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    DownloadTask *a = addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    DownloadTask *b = addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    DownloadTask *c = addTask({DownloadTask::Queued, QStringLiteral("Gamma"), {}, 100, 0, 0});

    QCOMPARE(ui.rows().size(), 3);
    // First the model, then the widgets: both must have the tasks in the order they were added.
    QCOMPARE(ui.names(), (QStringList{"Alpha", "Beta", "Gamma"}));
    QCOMPARE(ui.rowNames(), (QStringList{"Alpha", "Beta", "Gamma"}));
    QVERIFY(ui.emptyLabel->isHidden());
    QVERIFY(!ui.list->isHidden());
    // Rows belong to the viewport and not to the list itself, so they move with the contents and
    // are clipped at its edges.
    for (DownloadItemWidget *row : ui.rows())
        QCOMPARE(row->parentWidget(), ui.list->viewport());

    // An id the page never saw changes nothing.
    emit queue->taskRemoved(QStringLiteral("no-such-task"));
    QCOMPARE(ui.rows().size(), 3);
    QVERIFY(ui.emptyLabel->isHidden());

    // The removed task's row lets go of it at once: the queue deletes the
    // task next, and the row takes no more clicks for it.
    QPointer<DownloadItemWidget> rowB = ui.row(QStringLiteral("Beta"));
    // From here on b may be deleted, so it is compared as an address and not followed. The widget
    // itself must survive: it is kept for reuse and may by now show Gamma, which is why either no
    // task or another task is accepted.
    queue->removeTask(b->id);
    QVERIFY(rowB);
    QVERIFY(!rowB->shownTask() || rowB->shownTask() != b);
    QVERIFY(!ui.row(QStringLiteral("Beta")));
    QCOMPARE(ui.rowNames(), (QStringList{"Alpha", "Gamma"}));
    QVERIFY(ui.emptyLabel->isHidden());

    // Gamma is still listed after this, so the empty text must wait for the last removal.
    queue->removeTask(a->id);
    QVERIFY(ui.emptyLabel->isHidden());
    queue->removeTask(c->id);
    QVERIFY(!ui.emptyLabel->isHidden());
    QVERIFY(ui.list->isHidden());
    QVERIFY(ui.rows().isEmpty());
}

void DownloadPageTest::readdingATaskReplacesItsRow()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    DownloadTask *a = addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    // Makes sure that Alpha has a widget before it is announced again, so the second announcement
    // meets an existing row.
    QVERIFY(ui.row(QStringLiteral("Alpha")));

    // The queue still holds the task; the signal is repeated by hand. The order goes from Alpha,
    // Beta to Beta, Alpha, with no second Alpha.
    emit queue->taskAdded(a);

    // One row per task; the announced one goes to the bottom.
    QCOMPARE(ui.names(), (QStringList{"Beta", "Alpha"}));
    QCOMPARE(ui.rowNames(), (QStringList{"Beta", "Alpha"}));

    // Removing the task takes its only row and leaves none behind.
    queue->removeTask(a->id);
    QVERIFY(!ui.row(QStringLiteral("Alpha")));
    QCOMPARE(ui.rowNames(), QStringList{"Beta"});
}

void DownloadPageTest::clearDropsEveryRow()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    addTask({DownloadTask::Queued, QStringLiteral("Alpha"), {}, 100, 0, 0});
    addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    // Kept from before the call, because ui.rows() leaves out rows without a task and could not
    // return these widgets afterwards.
    const QList<DownloadItemWidget *> rows = ui.rows();
    QCOMPARE(rows.size(), 2);

    page.clear();

    QVERIFY(ui.rows().isEmpty());
    QVERIFY(ui.names().isEmpty());
    QVERIFY(!ui.emptyLabel->isHidden());
    // The widgets are still there after clear() but have let go of their tasks and are hidden, so
    // none can show or act on a task that is no longer listed.
    for (DownloadItemWidget *row : rows) {
        QVERIFY(!row->shownTask());
        QVERIFY(row->isHidden());
    }
}

void DownloadPageTest::refreshAllRereadsRows()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    DownloadTask *a = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 1000, 100, 10});
    DownloadItemWidget *row = ui.row(QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts parts(row);
    QVERIFY(parts.found());
    // Changed behind the page's back. The row reads its task when told to, so the label must not
    // show the new number before refreshAll().
    a->downloadedBytes = 500;
    QVERIFY(!parts.sizeLabel->text().startsWith(formatSize(500)));
    page.refreshAll();
    QCOMPARE(parts.sizeLabel->text(), QStringLiteral("%1 / %2").arg(formatSize(500), formatSize(1000)));

    // Progress reports are gathered and shown together a moment later.
    a->downloadedBytes = 700;
    emit queue->taskUpdated(a);
    // The signal alone does not change the label at once, so the comparison is repeated until it
    // holds or times out.
    QTRY_COMPARE(parts.sizeLabel->text(), QStringLiteral("%1 / %2").arg(formatSize(700), formatSize(1000)));
}

// A server that names no size: the row says what has arrived, with no
// total and no time left, until the download ends.
void DownloadPageTest::unknownSizeShowsNoTotal()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    // A file size of 0 stands for a size that is not known. The task has a speed, yet without a
    // total there is no remainder to divide, so no time left can be given.
    DownloadTask *a = addTask({DownloadTask::Downloading, QStringLiteral("Stream"), {}, 0, 3 * 1024 * 1024, 1024});
    DownloadItemWidget *row = ui.row(QStringLiteral("Stream"));
    QVERIFY(row);
    const RowParts parts(row);
    QVERIFY(parts.found());
    page.refreshAll();
    // The amount stands alone here; the " / " and a total must be missing.
    QCOMPARE(parts.sizeLabel->text(), formatSize(3 * 1024 * 1024));
    QVERIFY(parts.etaLabel->text().isEmpty());

    // Once the download has ended, the bytes received are the size, so the usual form returns with
    // the same amount on both sides.
    a->status = DownloadTask::Completed;
    a->fileSize = a->downloadedBytes;
    page.refreshAll();
    QCOMPARE(parts.sizeLabel->text(), QStringLiteral("%1 / %2").arg(formatSize(a->fileSize), formatSize(a->fileSize)));
}

// Progress of many tasks reaches the view as one change per interval; a
// change of status at once, for its row alone.
void DownloadPageTest::progressReportsAreGathered()
{
    // The model is used without a view, so what the spy counts comes from the queue's signals and
    // the model's own timer.
    DownloadListModel model(queue.get());
    QList<DownloadTask *> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.append(addTask({DownloadTask::Queued, QStringLiteral("T%1").arg(i), {}, 100, 0, 0}));
    QCOMPARE(model.rowCount(), 3);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Thirty reports, ten for each of three tasks, are sent without returning to the event loop.
    for (int round = 0; round < 10; ++round) {
        for (DownloadTask *task : tasks) {
            task->downloadedBytes += 1;
            emit queue->taskUpdated(task);
        }
    }
    // Nothing may have gone out yet. Once events run, the thirty reports must come out as a single
    // change.
    QCOMPARE(changed.size(), 0);
    QTRY_COMPARE(changed.size(), 1);
    // The arguments of dataChanged are the first and last index of the range: rows 0 to 2 cover
    // the three tasks in one go.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
    // Two more intervals must pass quietly. A timer that went on reporting with nothing new would
    // raise the count to 2.
    QTest::qWait(2 * DownloadListModel::progressInterval);
    QCOMPARE(changed.size(), 1);

    changed.clear();
    tasks[1]->status = DownloadTask::Paused;
    emit queue->taskUpdated(tasks[1]);
    // Checked directly after the signal with no waiting, since a new status must not be held back
    // like progress is.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);

    // A removed task's pending report goes with it.
    tasks[2]->downloadedBytes += 1;
    emit queue->taskUpdated(tasks[2]);
    // Removed while its report is still pending. The spy is emptied afterwards, so a change that
    // turns up during the wait could come from that leftover report, whose row no longer exists.
    queue->removeTask(tasks[2]->id);
    changed.clear();
    QTest::qWait(2 * DownloadListModel::progressInterval);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.rowCount(), 2);
}

// Two thousand tasks: widgets only for the rows in sight, each showing the
// task of the row it covers, also after scrolling to the end and back.
void DownloadPageTest::longListPutsWidgetsOnlyInSight()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    // The number is padded to four digits: 7 becomes "Task 0007".
    for (int i = 0; i < 2000; ++i)
        addTask({DownloadTask::Paused, QStringLiteral("Task %1").arg(i, 4, 10, QLatin1Char('0')), {}, 100, 0, 0});
    // The model knows the full list at once, though few of these tasks have a widget.
    QCOMPARE(ui.names().size(), 2000);

    // Takes the centre of each row widget, asks the list which index lies there, and compares that
    // index's name with the one the widget shows. No rows at all counts as a failure, or an empty
    // view would pass.
    const auto rowsMatchTheirPlace = [&ui] {
        const QList<DownloadItemWidget *> rows = ui.rows();
        if (rows.isEmpty())
            return false;
        for (DownloadItemWidget *row : rows) {
            const QModelIndex under = ui.list->indexAt(row->geometry().center());
            if (under.data().toString() != RowParts(row).nameLabel->text())
                return false;
        }
        return true;
    };
    QVERIFY(rowsMatchTheirPlace());
    QCOMPARE(ui.rows().first()->shownTask()->gameName, QStringLiteral("Task 0000"));
    const int inSight = int(ui.rows().size());
    // The page is 600 high and a row 64, so at most nine whole rows would fit. The bounds leave
    // room for the parts of the page around the list and for rows cut at its edges.
    QVERIFY2(inSight >= 5 && inSight <= 12, qPrintable(QString::number(inSight)));

    ui.list->scrollToBottom();
    QVERIFY(rowsMatchTheirPlace());
    QCOMPARE(ui.rows().last()->shownTask()->gameName, QStringLiteral("Task 1999"));
    // Half of the maximum is an arbitrary place, far from both ends, where the top row may be cut.
    ui.list->verticalScrollBar()->setValue(ui.list->verticalScrollBar()->maximum() / 2);
    QVERIFY(rowsMatchTheirPlace());
    ui.list->scrollToTop();
    QVERIFY(rowsMatchTheirPlace());

    // Rows set aside keep no old name that a search by text could find.
    const QList<DownloadItemWidget *> all = page.findChildren<DownloadItemWidget *>();
    // Scrolling must reuse widgets and not pile them up: with nine rows in sight, no more than 20
    // may exist for the 2000 tasks. The search covers all children of the page, so spare rows are
    // counted as well.
    QVERIFY2(all.size() <= 2 * inSight + 2, qPrintable(QString::number(all.size())));
    for (DownloadItemWidget *row : all) {
        if (!row->shownTask())
            QVERIFY(RowParts(row).nameLabel->text().isEmpty());
    }
}

// The focused row scrolls out of sight: the keyboard stays with the list
// and Delete still removes the task that was chosen, not the one the
// reused widget shows next.
void DownloadPageTest::keysFollowTheCurrentRowWhenItScrollsAway()
{
    DownloadPage page(queue.get());
    const PageParts ui(&page);
    QVERIFY(ui.found());
    QList<DownloadTask *> tasks;
    for (int i = 0; i < 300; ++i)
        tasks.append(addTask({DownloadTask::Queued, QStringLiteral("Task %1").arg(i), {}, 100, 0, 0}));
    // Qt has a focus widget only while one of the application's windows is active, so the checks
    // below need the page to be active first.
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));

    DownloadItemWidget *second = ui.row(QStringLiteral("Task 1"));
    QVERIFY(second);
    // Focus on a row widget has to move the list's current index along; that index is what
    // remembers the choice once the widget is gone.
    second->setFocus(Qt::MouseFocusReason);
    QCOMPARE(ui.list->currentIndex().row(), 1);

    // Task 1 loses its widget here, and that widget may go on to show another task. If it kept the
    // focus, Delete would act on that other task.
    ui.list->scrollToBottom();
    QVERIFY(!ui.row(QStringLiteral("Task 1")));
    QWidget *focus = QApplication::focusWidget();
    QCOMPARE(focus, static_cast<QWidget *>(ui.list));

    // Copied, because the key press removes the task and tasks[1] must not be followed after that.
    const QString chosen = tasks[1]->id;
    // No answer is scripted: a queued task with no bytes downloaded has nothing to lose and is
    // removed without a question.
    QTest::keyClick(focus, Qt::Key_Delete);
    QVERIFY(!queue->findTask(chosen));
    // One of the 300 is gone and no more, and the last name, one of those now in sight, is still
    // listed.
    QCOMPARE(queue->tasks().size(), 299);
    QVERIFY(!ui.names().contains(QStringLiteral("Task 1")));
    QVERIFY(ui.names().contains(QStringLiteral("Task 299")));
}

void DownloadPageTest::rowLayout()
{
    // The row is used without a page or queue. The task is declared first, so it outlives the row
    // that points at it.
    DownloadTask task;
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    QCOMPARE(row.objectName(), QStringLiteral("downloadItem"));
    // Equal minimum and maximum pin the height to 64. The strip is pinned to 4 in the same way
    // below.
    QCOMPARE(row.minimumHeight(), 64);
    QCOMPARE(row.maximumHeight(), 64);
    QCOMPARE(ui.nameLabel->objectName(), QStringLiteral("downloadItemName"));
    QCOMPARE(ui.statusLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(ui.speedLabel->objectName(), QStringLiteral("downloadItemSpeed"));
    QCOMPARE(ui.sizeLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(ui.etaLabel->objectName(), QStringLiteral("downloadItemStatus"));
    QCOMPARE(ui.progressWidget->minimumHeight(), 4);
    QCOMPARE(ui.progressWidget->maximumHeight(), 4);

    const struct { QPushButton *button; const char *tip; } buttons[] = {
        {ui.toggleButton, "Resume"},  // a fresh task is Queued
        {ui.cancelButton, "Cancel"},
        {ui.deleteButton, "Delete"},
        {ui.openFolderButton, "Open Folder"},
    };
    // The buttons get their places from the layout, so the row needs a size and has to be shown
    // before positions are compared.
    row.resize(800, 64);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Starts below zero, so that a first button at x = 0 would pass; after that each one must lie
    // further right than the one before.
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
    QVERIFY(ui.nameLabel->x() < ui.toggleButton->x());
    QVERIFY(ui.progressWidget->y() > ui.statusLabel->y());
}

void DownloadPageTest::speedAndTimeLeft_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("speed");
    // True where the speed is written out. False covers both the dash and the empty text; the test
    // derives from the status which of them is due.
    QTest::addColumn<bool>("showsSpeed");
    QTest::addColumn<QString>("eta");

    // remaining / speed gives the seconds left.
    QTest::newRow("150 s") << int(DownloadTask::Downloading) << qint64(2000) << qint64(500) << qint64(10) << true
                           << QStringLiteral("2m 30s left");
    // 3725 s is 1 h 2 min 5 s: from an hour upwards the text drops the seconds.
    QTest::newRow("3725 s") << int(DownloadTask::Downloading) << qint64(3725 * 4 + 100) << qint64(100) << qint64(4)
                            << true << QStringLiteral("1h 2m left");
    QTest::newRow("59 s") << int(DownloadTask::Downloading) << qint64(59 * 1000) << qint64(0) << qint64(1000) << true
                          << QStringLiteral("59s left");
    // 500 bytes at 1000 a second is half a second, which gives 0 whole seconds. The text still
    // appears because bytes are missing.
    QTest::newRow("under 1 s") << int(DownloadTask::Downloading) << qint64(1500) << qint64(1000) << qint64(1000)
                               << true << QStringLiteral("0s left");
    QTest::newRow("done") << int(DownloadTask::Downloading) << qint64(4096) << qint64(4096) << qint64(1000) << true
                          << QString();
    // More bytes than the stated size leave a negative remainder, which must give no text instead
    // of a negative time.
    QTest::newRow("more than the size") << int(DownloadTask::Downloading) << qint64(4096) << qint64(5000)
                                        << qint64(1000) << true << QString();
    QTest::newRow("speed 0") << int(DownloadTask::Downloading) << qint64(4096) << qint64(10) << qint64(0) << false
                             << QString();
    // The speed of 500 is a leftover value: a task that is still connecting must not show it, nor
    // a time worked out from it.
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
    task.status = DownloadTask::Status(status);
    task.fileSize = fileSize;
    task.downloadedBytes = downloaded;
    task.speed = speed;
    // The constructor already fills in the texts, so no update is needed before the first
    // comparison.
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    // A download on its way with nothing arriving reads "—", not "0 B/s".
    const bool moving = status == DownloadTask::Downloading || status == DownloadTask::Connecting;
    const QString noSpeed = moving ? QStringLiteral("\u2014") : QString();
    QCOMPARE(ui.speedLabel->text(), showsSpeed ? formatSpeed(double(speed)) : noSpeed);
    // For "crawling" the remainder is 10737418240 s. The expected text is the largest 32-bit
    // signed number of seconds, 2147483647, which is 596523 h 14 min 7 s: the count is held at
    // that limit.
    QCOMPARE(ui.etaLabel->text(), eta);

    // Stale texts go once the task stops transferring.
    task.status = DownloadTask::Paused;
    row.updateFromTask();
    QCOMPARE(ui.speedLabel->text(), QString());
    QCOMPARE(ui.etaLabel->text(), QString());
}

void DownloadPageTest::nameStatusAndSize_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("gameName");
    QTest::addColumn<QString>("fileName");
    // The message put into the task; the two columns after it are the texts the row must show.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statusText");

    QTest::newRow("game name wins") << int(DownloadTask::Downloading) << "Alpha" << "alpha.zip" << QString()
                                    << "Alpha" << DownloadTask::statusText(DownloadTask::Downloading);
    // With no game name the row falls back to the file name, so it is never left without a name
    // here.
    QTest::newRow("file name without game name") << int(DownloadTask::Queued) << QString() << "setup.exe"
                                                 << QString() << "setup.exe"
                                                 << DownloadTask::statusText(DownloadTask::Queued);
    // With an empty message the row uses the general text for the status; the next case shows that
    // a message takes its place.
    QTest::newRow("failed without message") << int(DownloadTask::Failed) << "Alpha" << "a.zip" << QString() << "Alpha"
                                            << DownloadTask::statusText(DownloadTask::Failed);
    QTest::newRow("failed with message") << int(DownloadTask::Failed) << "Alpha" << "a.zip"
                                         << QStringLiteral("连接超时") << "Alpha"
                                         << QStringLiteral("连接超时");
    // The tags have to appear as typed, in the name as well as in the message.
    QTest::newRow("markup is text") << int(DownloadTask::Failed) << "<b>Bold</b>" << "a.zip"
                                    << QStringLiteral("<i>bad</i>") << "<b>Bold</b>"
                                    << QStringLiteral("<i>bad</i>");
    // The message is left from an earlier failure. It belongs to the Failed status and must not
    // show under another one.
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
    task.status = DownloadTask::Status(status);
    task.gameName = gameName;
    task.fileName = fileName;
    task.errorMessage = error;
    task.fileSize = 3 * 1024 * 1024;
    task.downloadedBytes = 1024 * 1024;
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    QCOMPARE(ui.nameLabel->text(), name);
    QCOMPARE(ui.statusLabel->text(), statusText);
    // A label left to detect the format itself would render "<b>Bold</b>" as bold text. Names and
    // messages are not written by this program, so plain text is set on the labels explicitly.
    for (const QLabel *label : {ui.nameLabel, ui.statusLabel, ui.speedLabel, ui.sizeLabel, ui.etaLabel})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(ui.sizeLabel->text(), formatSize(task.downloadedBytes) + QStringLiteral(" / ") + formatSize(task.fileSize));
    // The strip must have the task's own figure, here 1 MiB of 3 MiB, and not one it worked out
    // differently.
    QCOMPARE(ui.progressWidget->currentProgress(), task.progress());
}

void DownloadPageTest::statusIsReadableAtWindowWidth_data()
{
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("statusWhole"); // the whole status text is painted

    // 200 wide letters do not fit in a row at either width, so the name has to be cut.
    const QString longName = QString(200, QLatin1Char('N'));
    // Two runs of 64 letters make this message far longer than the status line, too.
    const QString longError = QStringLiteral("文件哈希校验失败: 预期 %1, 实际 %2")
                                  .arg(QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')));
    // The window's default width, and its minimum.
    for (int width : {1200, 960}) {
        // The width becomes part of the row name, so the six cases remain distinct when they are
        // repeated for the second width.
        const QByteArray w = QByteArray::number(width);
        QTest::newRow(w + " paused") << width << int(DownloadTask::Paused) << "Game" << "" << true;
        QTest::newRow(w + " completed") << width << int(DownloadTask::Completed) << "Game" << "" << true;
        QTest::newRow(w + " queued") << width << int(DownloadTask::Queued) << "Game" << "" << true;
        QTest::newRow(w + " failed") << width << int(DownloadTask::Failed) << "Game" << "连接超时" << true;
        QTest::newRow(w + " failed, long name") << width << int(DownloadTask::Failed) << longName
                                                << "磁盘已满" << true;
        // The one case in which the status may be cut. The case before it has the same long name
        // but a short reason, which must remain whole: the name gives way first.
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
    // The message is set after the task was added, so the row learns of it, and of the status,
    // through the signal that follows.
    task->errorMessage = error;
    emit queue->taskUpdated(task);
    // Lets the layout settle before widths are measured.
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
    // The tooltip holds the whole text in every case, also where the label has room for all of it.
    QCOMPARE(statusLabel->toolTip(), text);
    QVERIFY(statusLabel->width() > 0);
    QCOMPARE(!statusLabel->isElided(), statusWhole);
    // The text is cut at its end, so the beginning, which says what went wrong, stays readable.
    if (!statusWhole)
        QVERIFY(statusLabel->shownText().startsWith(QStringLiteral("文件哈希校验失败")));

    // The name gives up width too; the whole of it stays in the tooltip.
    auto *nameLabel = qobject_cast<ElidedLabel *>(row->findChild<QLabel *>(QStringLiteral("downloadItemName")));
    QVERIFY(nameLabel);
    QCOMPARE(nameLabel->toolTip(), name);
    // The names used are 4 or 200 characters long; 100 merely separates the two.
    QCOMPARE(nameLabel->isElided(), name.size() > 100);

    // Every button of the row is inside the page.
    const QList<QPushButton *> buttons = row->findChildren<QPushButton *>(QStringLiteral("bnIconButton"));
    QCOMPARE(buttons.size(), 4);
    for (QPushButton *button : buttons) {
        // Translated into the page's coordinates, because a button's position inside its row would
        // not show that the row itself runs past the page's edge.
        const QRect inPage(button->mapTo(&page, QPoint(0, 0)), button->size());
        QVERIFY2(page.rect().contains(inPage), qPrintable(QStringLiteral("button at %1..%2 of %3")
                                                              .arg(inPage.left()).arg(inPage.right()).arg(pageWidth)));
    }
}

void DownloadPageTest::longFailureKeepsButtonsInView()
{
    // Builds a row for a failed task with the given message and returns the least width it asks
    // for, or -1 if a control is missing. The tooltip is handed out through the pointer because
    // the row is gone on return.
    auto widthWith = [](const QString &error, QString *tooltip) {
        DownloadTask task;
        task.status = DownloadTask::Failed;
        task.fileName = QStringLiteral("game.zip");
        task.errorMessage = error;
        DownloadItemWidget row(&task);
        const RowParts ui(&row);
        if (!ui.found())
            return -1;
        *tooltip = ui.statusLabel->toolTip();
        return row.minimumSizeHint().width();
    };
    QString shortTip;
    QString longTip;
    const QString longError = QStringLiteral("校验失败: 期望 %1, 实际 %2").arg(QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')));
    const int shortWidth = widthWith(QStringLiteral("磁盘已满"), &shortTip);
    const int longWidth = widthWith(longError, &longTip);
    // Without this check two incomplete rows would both give -1 and the comparison below would
    // pass.
    QVERIFY(shortWidth > 0);
    // The message must not count towards the least width. Otherwise a long one would widen the row
    // and push the buttons at its right end out of view.
    QCOMPARE(longWidth, shortWidth);
    QCOMPARE(longTip, longError);
}

void DownloadPageTest::toggleButtonFollowsStatus_data()
{
    // The status the row is built with, before it changes to the one under test. It is chosen so
    // that the tooltip has to change, for instance from "Pause" to "Resume"; where the old tooltip
    // is expected to stay, that is the point of the case.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("enabled");
    // The signal a click must cause; empty means that neither pause nor resume may be sent.
    QTest::addColumn<QString>("emits");

    const int D = DownloadTask::Downloading;
    const int F = DownloadTask::Failed;
    QTest::newRow("queued") << D << int(DownloadTask::Queued) << true << "Resume" << true << "resume";
    QTest::newRow("paused") << D << int(DownloadTask::Paused) << true << "Resume" << true << "resume";
    QTest::newRow("connecting") << F << int(DownloadTask::Connecting) << true << "Pause" << true << "pause";
    QTest::newRow("downloading") << F << int(DownloadTask::Downloading) << true << "Pause" << true << "pause";
    QTest::newRow("completed") << D << int(DownloadTask::Completed) << true << "Completed" << false << "";
    // Retry shares the resume signal; the button has no signal of its own for a failed task.
    QTest::newRow("failed") << D << int(DownloadTask::Failed) << true << "Retry" << true << "resume";
    // Merging keeps the tooltip it had.
    QTest::newRow("merging after downloading") << D << int(DownloadTask::Merging) << false << "Pause" << false << "";
    // The same status reached from a different state shows that "Retry" is kept in the way "Pause"
    // was above.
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
    task.status = DownloadTask::Status(before);
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    task.status = DownloadTask::Status(status);
    // The row does not watch the task; it picks up the new status in this call.
    row.updateFromTask();

    QCOMPARE(!ui.toggleButton->icon().isNull(), hasIcon);
    QCOMPARE(ui.toggleButton->toolTip(), tooltip);
    QCOMPARE(ui.toggleButton->isEnabled(), enabled);
    for (QPushButton *other : {ui.deleteButton, ui.openFolderButton}) {
        QVERIFY(other->isEnabled());
        QVERIFY(!other->isHidden());
    }
    // Cancel is there while the download runs or waits, and only then.
    const bool runsOrWaits = status == DownloadTask::Queued || status == DownloadTask::Paused
                          || status == DownloadTask::Connecting || status == DownloadTask::Downloading;
    // Cancel is hidden and not merely disabled in the other states, such as Completed, Failed or
    // Merging.
    QCOMPARE(!ui.cancelButton->isHidden(), runsOrWaits);

    QSignalSpy pause(&row, &DownloadItemWidget::pauseClicked);
    QSignalSpy resume(&row, &DownloadItemWidget::resumeClicked);
    QSignalSpy retry(&row, &DownloadItemWidget::retryClicked);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // A disabled button ignores this click, so for such states the signal emitted below is the one
    // that reaches the handler.
    QTest::mouseClick(ui.toggleButton, Qt::LeftButton);
    // A click that reaches the handler anyway, for states whose button is
    // disabled.
    emit ui.toggleButton->clicked();

    // An enabled button gives two signals, one from the mouse and one from the emit. Where nothing
    // is expected the counts are compared with 0: this holds for the disabled states and also for
    // the unknown value, whose button is enabled but whose handler has nothing to send.
    const int clicks = enabled ? 2 : 1;
    QCOMPARE(pause.count(), emits == QLatin1String("pause") ? clicks : 0);
    QCOMPARE(resume.count(), emits == QLatin1String("resume") ? clicks : 0);
    // Even for a failed task the toggle sends resume and not retry.
    QCOMPARE(retry.count(), 0);
    // The signals carry the task along, since the receiver needs to know which row was clicked.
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
        const QString state = DownloadTask::statusText(DownloadTask::Status(status));
        // Cancel is hidden in the other three states, so it is tried while downloading and not
        // elsewhere.
        if (status == DownloadTask::Downloading)
            QTest::addRow("cancel, %s", qPrintable(state)) << "cancel" << status;
        // Delete and Open Folder work in all four states, also while merging and installing, when
        // the toggle is disabled.
        QTest::addRow("delete, %s", qPrintable(state)) << "delete" << status;
        QTest::addRow("open folder, %s", qPrintable(state)) << "openFolder" << status;
    }
}

void DownloadPageTest::otherButtonsEmitWithTheTask()
{
    QFETCH(QString, button);
    QFETCH(int, status);

    DownloadTask task;
    task.status = DownloadTask::Status(status);
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    QSignalSpy cancel(&row, &DownloadItemWidget::cancelClicked);
    QSignalSpy remove(&row, &DownloadItemWidget::deleteClicked);
    QSignalSpy open(&row, &DownloadItemWidget::openFolderClicked);
    // Pairs each button with the spy for its signal, so the loop below can check that the clicked
    // one fired once and the other two stayed silent.
    const QHash<QString, QPair<QPushButton *, QSignalSpy *>> buttons{
        {QStringLiteral("cancel"), {ui.cancelButton, &cancel}},
        {QStringLiteral("delete"), {ui.deleteButton, &remove}},
        {QStringLiteral("openFolder"), {ui.openFolderButton, &open}},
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

void DownloadPageTest::keysActOnTheSelectedRow_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("key");
    // The signal the key must cause; empty means none of the three.
    QTest::addColumn<QString>("expected");
    QTest::newRow("space pauses a download") << int(DownloadTask::Downloading) << int(Qt::Key_Space) << "pause";
    QTest::newRow("space resumes a paused one") << int(DownloadTask::Paused) << int(Qt::Key_Space) << "resume";
    // The key does what the toggle button does, so a failed task gets the resume signal here as
    // well.
    QTest::newRow("space retries a failed one") << int(DownloadTask::Failed) << int(Qt::Key_Space) << "resume";
    QTest::newRow("space does nothing when finished") << int(DownloadTask::Completed) << int(Qt::Key_Space) << "";
    QTest::newRow("delete removes") << int(DownloadTask::Paused) << int(Qt::Key_Delete) << "delete";
}

void DownloadPageTest::keysActOnTheSelectedRow()
{
    QFETCH(int, status);
    QFETCH(int, key);
    QFETCH(QString, expected);
    DownloadTask task;
    task.status = DownloadTask::Status(status);
    DownloadItemWidget row(&task);
    QSignalSpy pause(&row, &DownloadItemWidget::pauseClicked);
    QSignalSpy resume(&row, &DownloadItemWidget::resumeClicked);
    QSignalSpy remove(&row, &DownloadItemWidget::deleteClicked);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // The row must accept focus both from Tab and from a click, or the keys would not reach it.
    // The tooltip is where the user learns about them.
    QCOMPARE(row.focusPolicy(), Qt::StrongFocus);
    QVERIFY(row.toolTip().contains(QStringLiteral("Space")));

    QTest::keyClick(&row, Qt::Key(key));
    QCOMPARE(pause.count(), expected == QLatin1String("pause") ? 1 : 0);
    QCOMPARE(resume.count(), expected == QLatin1String("resume") ? 1 : 0);
    QCOMPARE(remove.count(), expected == QLatin1String("delete") ? 1 : 0);
    for (const QSignalSpy *spy : {&pause, &resume, &remove})
        for (const QList<QVariant> &args : *spy)
            QCOMPARE(args.at(0).value<DownloadTask *>(), &task);
}

void DownloadPageTest::rowButtonsReachTheQueue()
{
    DownloadPage page(queue.get());
    DownloadTask *failed = addTask({DownloadTask::Failed, QStringLiteral("Alpha"), {}, 100, 10, 0});
    failed->errorMessage = QStringLiteral("连接超时");
    DownloadTask *running = addTask({DownloadTask::Downloading, QStringLiteral("Beta"), {}, 100, 10, 5});
    DownloadTask *retried = addTask({DownloadTask::Failed, QStringLiteral("Gamma"), {}, 100, 10, 0});
    DownloadTask *doomed = addTask({DownloadTask::Paused, QStringLiteral("Delta"), {}, 100, 10, 0});
    // The states and the error message were set without signals, so the rows read them now.
    page.refreshAll();
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const PageParts ui(&page);
    QVERIFY(ui.found());

    // Retry on a failed row re-queues it through resumeTask.
    DownloadItemWidget *failedRow = ui.row(QStringLiteral("Alpha"));
    QVERIFY(failedRow);
    const RowParts failedParts(failedRow);
    QVERIFY(failedParts.found());
    QCOMPARE(failedParts.toggleButton->toolTip(), QStringLiteral("Retry"));
    // The row's signal passes through the page to the queue. With no download allowed to start,
    // the task stays Queued, where it can be checked.
    QTest::mouseClick(failedParts.toggleButton, Qt::LeftButton);
    QCOMPARE(failed->status, int(DownloadTask::Queued));
    // The tooltip follows without a refreshAll(): the queue has reported the change and the row
    // has taken it up.
    QCOMPARE(failedParts.toggleButton->toolTip(), QStringLiteral("Resume"));

    DownloadItemWidget *runningRow = ui.row(QStringLiteral("Beta"));
    QVERIFY(runningRow);
    const RowParts runningParts(runningRow);
    QVERIFY(runningParts.found());
    QTest::mouseClick(runningParts.toggleButton, Qt::LeftButton);
    QCOMPARE(running->status, int(DownloadTask::Paused));

    // Cancel throws the 10 bytes away: it asks first, and says what went.
    {
        // The click does not return until the question is closed, so the answer has to be waiting
        // before it. finished() then proves that the question really came up.
        ModalScript script;
        QString question;
        script.then(answerBox(QDialogButtonBox::Yes, nullptr, &question));
        QTest::mouseClick(runningParts.cancelButton, Qt::LeftButton);
        QVERIFY(script.finished());
        QCOMPARE(question, QStringLiteral("Cancel the download and delete the 10 B already downloaded?"));
    }
    // A cancelled task ends as Failed and stays in the list; what tells it from a real failure is
    // the text.
    QCOMPARE(running->status, int(DownloadTask::Failed));
    QCOMPARE(runningParts.statusLabel->text(), QStringLiteral("Cancelled"));
    QCOMPARE(page.noticeText(), QStringLiteral("Cancelled \"Beta\"; the 10 B downloaded were deleted."));
    QVERIFY(runningParts.cancelButton->isHidden());

    DownloadItemWidget *retriedRow = ui.row(QStringLiteral("Gamma"));
    QVERIFY(retriedRow);
    // The toggle does not send this signal, as toggleButtonFollowsStatus() shows, so it is emitted
    // by hand to check that the page still passes it on.
    emit retriedRow->retryClicked(retried);
    QCOMPARE(retried->status, int(DownloadTask::Queued));

    // Copied while the task exists: once the deletion is confirmed, the task must not be read
    // again.
    const QString doomedId = doomed->id;
    DownloadItemWidget *doomedRow = ui.row(QStringLiteral("Delta"));
    QVERIFY(doomedRow);
    {
        ModalScript script;
        QString question;
        script.then(answerBox(QDialogButtonBox::Yes, nullptr, &question));
        QTest::mouseClick(RowParts(doomedRow).deleteButton, Qt::LeftButton);
        QVERIFY(script.finished());
        QCOMPARE(question, QStringLiteral("Delete the download and the 10 B already downloaded?"));
    }
    QVERIFY(!queue->findTask(doomedId));
    // Said once the partial files are gone, which happens off the window's thread.
    QTRY_COMPARE(page.noticeText(), QStringLiteral("Removed \"Delta\"; the 10 B downloaded were deleted."));
    QVERIFY(!ui.row(QStringLiteral("Delta")));
    // Of four tasks Delta alone is gone; the cancelled Beta still has its row.
    QCOMPARE(ui.rows().size(), 3);
}

void DownloadPageTest::openFolderOpensSaveDirectory()
{
    DownloadPage page(queue.get());
    DownloadTask *task = addTask({DownloadTask::Completed, QStringLiteral("Alpha"), {}, 100, 100, 0});
    // The folder name contains a space, so the path must pass through the URL and come out
    // unchanged.
    task->savePath = TestProfile::freshDir(QStringLiteral("saved here"));
    DownloadItemWidget *row = shownRow(page, QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts ui(row);
    QVERIFY(ui.found());
    QTest::mouseClick(ui.openFolderButton, Qt::LeftButton);
    // One entry and no more: a single click opens the folder once.
    QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(task->savePath)});
}

// "No" to the question leaves the task and its data as they were.
void DownloadPageTest::sayingNoKeepsEverything_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("delete") << "delete";
}

void DownloadPageTest::sayingNoKeepsEverything()
{
    QFETCH(QString, button);
    DownloadPage page(queue.get());
    // Shifting by 20 multiplies by 1048576, so this is 84 MiB of 100 MiB, which the question
    // writes as "84.0 MiB".
    DownloadTask *task = addTask({DownloadTask::Paused, QStringLiteral("Alpha"), {}, 100 << 20, 84 << 20, 0});
    DownloadItemWidget *row = shownRow(page, QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts ui(row);
    ModalScript script;
    QString question;
    script.then(answerBox(QDialogButtonBox::No, nullptr, &question));
    QTest::mouseClick(button == QLatin1String("cancel") ? ui.cancelButton : ui.deleteButton, Qt::LeftButton);
    QVERIFY(script.finished());
    // The questions of the two buttons are worded differently, so just the part they share is
    // compared.
    QVERIFY(question.contains(QStringLiteral("the 84.0 MiB already downloaded")));
    // The same object must still be in the queue, not a copy added again after a removal.
    QCOMPARE(queue->findTask(task->id), task);
    QCOMPARE(task->status, int(DownloadTask::Paused));
    // An empty notice: with nothing done, the page must not report anything.
    QCOMPARE(page.noticeText(), QString());
}

// A paused download of an earlier run: the queue keeps a task's partial
// files when it never ran it, yet the user asked for them to go.
void DownloadPageTest::deletingAPartialDownloadDeletesItsBytes()
{
    DownloadPage page(queue.get());
    DownloadTask *task = addTask({DownloadTask::Paused, QStringLiteral("Alpha"), {}, 100 << 20, 2000, 0});
    task->savePath = TestProfile::freshDir(QStringLiteral("partial"));
    task->filePath = task->savePath + QStringLiteral("/alpha.zip");
    // Asked for after filePath has been set, so that both names belong to this download.
    const QStringList staging{task->tempFilePath(), task->metaFilePath()};
    for (const QString &path : staging) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Real bytes on disk, two files of 1000, matching the 2000 the task claims to have.
        QCOMPARE(file.write(QByteArray(1000, 'p')), qint64(1000));
    }
    DownloadItemWidget *row = shownRow(page, QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts ui(row);
    ModalScript script;
    script.then(answerBox(QDialogButtonBox::Yes));
    QTest::mouseClick(ui.deleteButton, Qt::LeftButton);
    QVERIFY(script.finished());
    // The task may no longer be read, so its id is rebuilt from the counter, which still stands at
    // the task added above.
    QVERIFY(!queue->findTask(QStringLiteral("task-%1").arg(taskCounter)));
    // The files are deleted on another thread and the notice comes after that, so the page is
    // given up to ten seconds; looking for the files sooner could still find them.
    QTRY_VERIFY_WITH_TIMEOUT(page.noticeText().contains(QStringLiteral("deleted")), 10000);
    for (const QString &path : staging)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
}

void DownloadPageTest::deletingAFinishedDownload_data()
{
    QTest::addColumn<bool>("deleteFile");
    QTest::newRow("file kept") << false;
    QTest::newRow("file deleted too") << true;
}

// A finished download: Delete offers to delete the file too, and says what it did.
void DownloadPageTest::deletingAFinishedDownload()
{
    QFETCH(bool, deleteFile);
    DownloadPage page(queue.get());
    DownloadTask *task = addTask({DownloadTask::Completed, QStringLiteral("Alpha"), {}, 3000, 3000, 0});
    task->savePath = TestProfile::freshDir(QStringLiteral("finished"));
    task->filePath = task->savePath + QStringLiteral("/alpha.zip");
    {
        // The block closes the file, so all its bytes are written before the page looks at it and
        // nothing holds it open when it is deleted.
        QFile file(task->filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(3000, 'a')), qint64(3000));
    }
    // Id and path are copied because the task is gone after the click, while both are still needed
    // for the checks.
    const QString id = task->id;
    const QString path = task->filePath;
    DownloadItemWidget *row = shownRow(page, QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts ui(row);
    QVERIFY(ui.cancelButton->isHidden());

    ModalScript script;
    QString question;
    QString choice;
    // Runs while the question is open, during the click below. It notes the texts, sets the check
    // box as the case wants, and closes the box with Yes.
    script.then([&](QWidget *w) {
        auto *box = qobject_cast<MessageDialog *>(w);
        QVERIFY(box);
        question = box->text();
        QVERIFY(box->checkBox());
        choice = box->checkBox()->text();
        // Off to begin with, so a user who simply confirms keeps the file.
        QVERIFY(!box->checkBox()->isChecked());
        box->checkBox()->setChecked(deleteFile);
        box->button(QDialogButtonBox::Yes)->click();
    });
    QTest::mouseClick(ui.deleteButton, Qt::LeftButton);
    QVERIFY(script.finished());
    QCOMPARE(question, QStringLiteral("Remove \"Alpha\" from the downloads?"));
    // 3000 / 1024 is 2.93, shown as 2.9 KiB.
    QCOMPARE(choice, QStringLiteral("Also delete the downloaded file (2.9 KiB)"));
    QVERIFY(!queue->findTask(id));
    if (!deleteFile) {
        QVERIFY(QFile::exists(path));
        QCOMPARE(page.noticeText(), QStringLiteral("Removed \"Alpha\" from the downloads; the file was kept."));
        // The rest concerns the deleted file, which this case must not have.
        return;
    }
    // The file goes off the window's thread; the line says so once it has.
    QTRY_COMPARE(page.noticeText(), QStringLiteral("Removed \"Alpha\" and deleted 1 file (2.9 KiB)."));
    QVERIFY(!QFile::exists(path));
}

void DownloadPageTest::finishedRowOffersWhatTheDownloadIsFor()
{
    DownloadPage page(queue.get());
    DownloadTask *plain = addTask({DownloadTask::Completed, QStringLiteral("Notes"), {}, 10, 10, 0});
    DownloadTask *game = addTask({DownloadTask::Completed, QStringLiteral("Gamma"), {}, 10, 10, 0});
    DownloadTask *running = addTask({DownloadTask::Downloading, QStringLiteral("Delta"), {}, 10, 5, 1});
    // The page calls this to learn what a finished task offers. The game is recognised by its
    // address, which works because the page passes on the queue's own task and not a copy.
    page.setFinishedActions([game](const DownloadTask &t) {
        DownloadPage::FinishedActions a;
        a.action = &t == game ? QStringLiteral("Install") : QStringLiteral("Open");
        a.addToLibrary = &t != game;
        return a;
    });
    // The rows were made before the callback was set, so they are read again to pick up its
    // answers.
    page.refreshAll();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Returns a row's action button and library button, both null when there is no such row.
    // Hidden buttons are found as well, which the checks below depend on.
    const auto parts = [&page](const QString &name) {
        DownloadItemWidget *row = PageParts(&page).row(name);
        return std::make_pair(row ? row->findChild<QPushButton *>(QStringLiteral("downloadItemAction")) : nullptr,
                              row ? row->findChild<QPushButton *>(QStringLiteral("downloadItemLibrary")) : nullptr);
    };
    auto [plainAction, plainLibrary] = parts(QStringLiteral("Notes"));
    auto [gameAction, gameLibrary] = parts(QStringLiteral("Gamma"));
    auto [runningAction, runningLibrary] = parts(QStringLiteral("Delta"));
    QVERIFY(plainAction && plainLibrary && gameAction && gameLibrary && runningAction && runningLibrary);
    QCOMPARE(plainAction->text(), QStringLiteral("Open"));
    QVERIFY(!plainAction->isHidden());
    QVERIFY(!plainLibrary->isHidden());
    QCOMPARE(gameAction->text(), QStringLiteral("Install"));
    QVERIFY(!gameAction->isHidden());
    // The callback said no to the library for this task, so its button is hidden while the action
    // stays.
    QVERIFY(gameLibrary->isHidden());
    // A download still on its way offers neither.
    QVERIFY(runningAction->isHidden());
    // The callback would give Delta "Open" and the library too, as it is not the game; that both
    // are hidden follows from the task not being finished.
    QVERIFY(runningLibrary->isHidden());

    QSignalSpy action(&page, &DownloadPage::finishedActionRequested);
    QSignalSpy library(&page, &DownloadPage::addToLibraryRequested);
    // Two different rows are clicked, so the signals must carry the right task and not, say, the
    // first or the current one.
    QTest::mouseClick(gameAction, Qt::LeftButton);
    QTest::mouseClick(plainLibrary, Qt::LeftButton);
    QCOMPARE(action.size(), 1);
    QCOMPARE(action.first().at(0).value<DownloadTask *>(), game);
    QCOMPARE(library.size(), 1);
    QCOMPARE(library.first().at(0).value<DownloadTask *>(), plain);
    Q_UNUSED(running);
}

// A task that waits to reconnect says so on its row and in the status bar,
// and shows no speed.
void DownloadPageTest::waitingToReconnectIsShown()
{
    DownloadPage page(queue.get());
    DownloadStatusBar bar(queue.get());
    DownloadTask *task = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 1000, 300, 2048});
    task->retry.attempt = 3;
    task->retry.maxAttempts = 30;
    // 7.5 s ahead is shown as 8 s, rounded up. The half second gives slack: the text stays the
    // same although some milliseconds pass before it is made.
    task->retry.nextAtMs = QDateTime::currentMSecsSinceEpoch() + 7500;
    task->retry.reason = QStringLiteral("connection refused");
    page.refreshAll();
    // The bar is told separately, as refreshAll() concerns the page's rows.
    bar.updateStatus();
    DownloadItemWidget *row = PageParts(&page).row(QStringLiteral("Alpha"));
    QVERIFY(row);
    const RowParts ui(row);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Reconnecting (try 3 of 30, next in 8 s)"));
    // The task still holds a speed of 2048; while it waits, the dash must take the place of that
    // old figure.
    QCOMPARE(ui.speedLabel->text(), QStringLiteral("\u2014"));
    QCOMPARE(ui.etaLabel->text(), QString());
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("statusBarLabel"))->text(),
             QStringLiteral("Alpha: Reconnecting (try 3 of 30, next in 8 s)"));
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("statusBarSpeed"))->text(), QStringLiteral("\u2014"));

    // With a proxy named, the text says what is being waited for and why, and leaves out the count
    // of tries.
    task->retry.proxy = QStringLiteral("127.0.0.1:9");
    page.refreshAll();
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Waiting for the proxy 127.0.0.1:9 (connection refused)"));

    // Bytes again: the row is a download at work once more.
    task->retry = RetryState();
    page.refreshAll();
    bar.updateStatus();
    QCOMPARE(ui.statusLabel->text(), DownloadTask::statusText(DownloadTask::Downloading));
    QCOMPARE(ui.speedLabel->text(), formatSpeed(2048));
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("statusBarSpeed"))->text(), formatSpeed(2048));
}

// A game in parts: the row shows the whole game, not the part on its way.
void DownloadPageTest::gameInPartsShowsTheWholeGame()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("parts"));
    DownloadTask task;
    task.status = DownloadTask::Downloading;
    task.gameName = QStringLiteral("Tidewater");
    task.savePath = folder;
    task.filePath = folder + QStringLiteral("/tide.zip");
    task.partUrls = {QStringLiteral("http://h/tide.zip.001"), QStringLiteral("http://h/tide.zip.002"),
                     QStringLiteral("http://h/tide.zip.003")};
    // The size of the whole game, while fileSize below is that of the part being fetched.
    task.totalSize = 3000;
    {
        // The first part lies on disk complete with 1000 bytes. The block closes the file, so its
        // full size can be seen before the row is built.
        QFile first(task.partFilePath(0));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.write(QByteArray(1000, 'x'));
    }
    task.completedPartFiles = {task.partFilePath(0)};
    // Parts are counted from 0, so this is the second one, half of which has arrived.
    task.currentPart = 1;
    task.fileSize = 1000;
    task.downloadedBytes = 500;
    DownloadItemWidget row(&task);
    const RowParts ui(&row);
    QVERIFY(ui.found());
    // 1000 bytes of the finished part plus 500 of the current one make 1500 of 3000. The part by
    // itself would read 500 of 1000.
    QCOMPARE(ui.sizeLabel->text(), formatSize(1500) + QStringLiteral(" / ") + formatSize(3000));
    QCOMPARE(ui.progressWidget->currentProgress(), 0.5);
}

void DownloadPageTest::progressStripClamps_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("inside") << 0.42 << 0.42;
    QTest::newRow("above") << 1.7 << 1.0;
    QTest::newRow("below") << -0.3 << 0.0;
    QTest::newRow("one") << 1.0 << 1.0;
    // Not a number compares as false with everything, so simple bounds checks would let it
    // through; it has to end up as 0.
    QTest::newRow("not a number") << qQNaN() << 0.0;
}

void DownloadPageTest::progressStripClamps()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    DownloadProgressWidget strip;
    strip.resize(200, 4);
    QCOMPARE(strip.currentProgress(), 0.0);
    strip.setProgress(value);
    QCOMPARE(strip.currentProgress(), stored);

    // The fill covers the stored fraction of the track, in the accent
    // colour; the rest shows the dark track.
    const QImage painted = strip.grab().toImage();
    const QColor fill(Palette::Accent);
    const QColor track(Palette::Track);
    // The strip is 200 wide, so its last pixel is 199. For 0.42 the fill ends at 83; the samples
    // are taken at 41, half way along the fill, and at 141, half way along the rest, clear of the
    // border between them.
    const int fillEnd = int(199 * stored);
    // At 0 there is no fill to sample, and at 1 no track.
    if (stored > 0)
        QVERIFY(near(painted.pixelColor(fillEnd / 2, 1), fill));
    if (stored < 1)
        QVERIFY(near(painted.pixelColor((fillEnd + 199) / 2, 1), track));
}

void DownloadPageTest::progressStripRepaintsOnlyOnChange()
{
    DownloadProgressWidget strip;
    strip.resize(200, 4);
    strip.setProgress(1.0);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    // Paints left over from showing the strip are dealt with before the counter is installed, so
    // they are not counted.
    QApplication::processEvents();

    PaintCounter counter;
    strip.installEventFilter(&counter);
    strip.setProgress(1.5);  // clamps to the value it already has
    strip.setProgress(1.0);
    // A repaint is normally queued and not done on the spot; without processing events the count
    // would be 0 even if one had been asked for.
    QApplication::processEvents();
    QCOMPARE(counter.count, 0);

    strip.setProgress(0.25);
    QApplication::processEvents();
    // At least one, since how often the platform repaints for a change is not certain.
    QVERIFY(counter.count > 0);
}

void DownloadPageTest::statusBarSummary_data()
{
    QTest::addColumn<QList<TaskSetup>>("tasks");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<qint64>("speedSum");
    // The mean of the active tasks' own fractions, not weighted by size.
    QTest::addColumn<double>("progress");

    const int D = DownloadTask::Downloading;
    const int C = DownloadTask::Connecting;
    const int P = DownloadTask::Paused;
    // One task counts, at 40 of 100. The paused one is further along, at 90, but must not enter
    // the name, the speed or the progress.
    QTest::newRow("one active") << QList<TaskSetup>{{P, "Idle", "", 100, 90, 0}, {D, "Alpha", "a.zip", 100, 40, 2048}}
                                << QStringLiteral("Downloading: Alpha") << qint64(2048) << 0.4;
    // Connecting counts as active, so three of the five do. The first of them has no game name and
    // is called by its file. Their fractions 0, 0.5 and 1 average 0.5, where adding up bytes would
    // give 250 of 400, or 0.625; the speeds add up to 4000.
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
    auto *summaryLabel = bar.findChild<QLabel *>(QStringLiteral("statusBarLabel"));
    auto *speedLabel = bar.findChild<QLabel *>(QStringLiteral("statusBarSpeed"));
    auto *progressStrip = bar.findChild<QWidget *>(QStringLiteral("statusBarProgress"));
    QVERIFY(summaryLabel && speedLabel && progressStrip);
    QCOMPARE(bar.objectName(), QStringLiteral("downloadStatusBar"));
    QCOMPARE(bar.height(), 36);
    QCOMPARE(summaryLabel->text(), QStringLiteral("No active downloads"));
    QCOMPARE(progressStrip->maximumWidth(), 200);
    // Hidden by hand, so that the check below shows that the bar brings itself back when something
    // is active.
    bar.hide();

    for (const TaskSetup &setup : tasks)
        addTask(setup);
    // addTask() sets the states without a signal, so the bar is asked to look again once all the
    // tasks are in place.
    bar.updateStatus();

    QVERIFY(!bar.isHidden());
    QCOMPARE(summaryLabel->text(), summary);
    QCOMPARE(speedLabel->text(), formatSpeed(double(speedSum)));
    // The strip is held as a plain QWidget, so its value is read through the property system.
    QCOMPARE(progressStrip->property("progress").toDouble(), progress);

    bar.resize(600, 36);
    // The bar was shown by updateStatus(); nothing here calls show().
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
}

void DownloadPageTest::statusBarHidesWhenNothingTransfers()
{
    DownloadStatusBar bar(queue.get());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Alpha is the only one transferring. The queued, completed and failed tasks are there to show
    // that they do not keep the bar open once Alpha is paused.
    DownloadTask *a = addTask({DownloadTask::Downloading, QStringLiteral("Alpha"), {}, 100, 50, 500});
    addTask({DownloadTask::Queued, QStringLiteral("Beta"), {}, 100, 0, 0});
    addTask({DownloadTask::Completed, QStringLiteral("Gamma"), {}, 100, 100, 0});
    addTask({DownloadTask::Failed, QStringLiteral("Delta"), {}, 100, 3, 0});
    bar.updateStatus();
    QVERIFY(bar.isVisible());
    auto *summaryLabel = bar.findChild<QLabel *>(QStringLiteral("statusBarLabel"));
    QVERIFY(summaryLabel);
    const QString shown = summaryLabel->text();

    // The task object is changed directly, so the bar reacts to the call that follows and not to a
    // signal.
    a->status = DownloadTask::Paused;
    bar.updateStatus();
    QVERIFY(bar.isHidden());
    // Hiding changes nothing else.
    QCOMPARE(summaryLabel->text(), shown);

    // The same task is resumed, and the bar must return without being made anew.
    a->status = DownloadTask::Downloading;
    bar.updateStatus();
    QVERIFY(bar.isVisible());
}

ORVANE_TEST_MAIN_WITH(QApplication, DownloadPageTest)
#include "tst_downloadpage.moc"
