#include "base/config.h"
#include "data/database.h"
#include "base/textutils.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "ui/imagecache.h"
#include "testprofile.h"
#include "ui/elidedlabel.h"
#include "ui/gamedetailpage.h"
#include "ui/newscardwidget.h"
#include "ui/palette.h"
#include "ui/playbutton.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Compares channel by channel and ignores alpha. The tolerance is inclusive: with the default of
// 6, a red of 106 is near 100 and 107 is not. It absorbs the rounding of blending and gradients.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Renders the widget anew on each call, which also works for one that was never shown. Tests that
// read many points of one picture grab it once instead.
QColor pixel(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

// Source colour `over` drawn with `alpha` onto `under`.
QColor blend(const QColor &under, const QColor &over, int alpha)
{
    // Integer division rounds down. Red under (14, 18, 23) at alpha 80 gives (14 * 80 + 255 * 175)
    // / 255 = 179 for the red channel, 5 for green and 7 for blue.
    const auto mix = [alpha](int u, int o) { return (o * alpha + u * (255 - alpha)) / 255; };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

// Left half red, right half blue.
QString splitBanner(const QString &path)
{
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, 50, 50, Qt::red);
    // Painting has to end before the image is saved.
    painter.end();
    // The target may be a path inside the image cache whose folder does not exist yet, and saving
    // does not create folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "PNG");
    return path;
}

// Runs `pick` on the next popup menu that opens while `owner` lives; `pick`
// returns the entry to choose, or an empty text to dismiss the menu.
void onNextMenu(QObject *owner, std::function<QString(QMenu *)> pick, QStringList *entries)
{
    // A timer is used because an open menu can hold up the caller in its own event loop, where
    // timers still fire. The timer belongs to the owner and ends with it. The entries list and
    // whatever pick captures by reference must stay alive for as long as the timer can fire.
    auto *timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, pick, entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the menu is touched, since choosing an entry can run further events and
        // must not start a second round. It is deleted later because this code runs inside the
        // timer's own signal.
        timer->stop();
        timer->deleteLater();
        entries->clear();
        for (QAction *action : menu->actions())
            entries->append(action->text());
        const QString choice = pick(menu);
        // Entries are matched by their exact text. If the choice is not in the menu, the loop ends
        // without a match and Escape closes the menu, so a wrong expectation fails the test rather
        // than leaving it stuck.
        for (QAction *action : menu->actions()) {
            if (!choice.isEmpty() && action->text() == choice) {
                // Return triggers whichever entry is active, so the chosen one has to be made
                // active first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    timer->start();
}

// The page's controls, found by object name as the style sheet finds them.
// Version and size share one name; their texts tell them apart.
struct PageParts
{
    // Must run while the labels still begin with "Version: " and "Size: ", as they do on a new
    // page. The pointers are kept, so later changes of text are seen through the same struct.
    explicit PageParts(QWidget *page)
    {
        scrollArea = page->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        contentWidget = page->findChild<QWidget *>(QStringLiteral("detailContent"));
        titleLabel = page->findChild<QLabel *>(QStringLiteral("detailTitle"));
        statusLabel = page->findChild<QLabel *>(QStringLiteral("detailStatus"));
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("detailMeta"))) {
            if (label->text().startsWith(QLatin1String("Version: ")))
                versionLabel = label;
            else if (label->text().startsWith(QLatin1String("Size: ")))
                sizeLabel = label;
        }
        // Found by its type alone, so the page must hold just one PlayButton for this to be
        // unambiguous.
        playButton = page->findChild<PlayButton *>();
        optionsButton = page->findChild<QPushButton *>(QStringLiteral("detailSettingsBtn"));
    }
    // One check for every pointer. Tests call it right after construction and can then use the
    // parts without checking each one.
    bool found() const
    {
        return scrollArea && contentWidget && titleLabel && statusLabel && versionLabel && sizeLabel && playButton
            && optionsButton;
    }

    QScrollArea *scrollArea = nullptr;
    QWidget *contentWidget = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    PlayButton *playButton = nullptr;
    QPushButton *optionsButton = nullptr;
};

// Red on the left and blue on the right of x, a few pixels either side.
bool splitAt(const QImage &image, int x, int y)
{
    // Sampling four pixels away from the seam skips the mixed colours that scaling leaves there.
    // The limits allow for the dark overlay: at alpha 155, midway between its 80 at the top and
    // 230 at the bottom, pure red still measures 108 and its blue only 13.
    const QColor left = image.pixelColor(x - 4, y);
    const QColor right = image.pixelColor(x + 4, y);
    return left.red() > 100 && left.blue() < 40 && right.blue() > 100 && right.red() < 40;
}

// Counts the paint events of a widget that cover one of its points.
class PaintCounter : public QObject
{
public:
    PaintCounter(QWidget *target, QPoint point, int *count)
        : point(point)
        , count(count)
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->region().contains(point))
            ++*count;
        return false;
    }

private:
    QPoint point;
    int *count;
};

} // namespace

// Drives the page and its play button through their public calls, real
// clicks, the signals they emit and what they paint.
class GameDetailPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void stateTable_data();
    void stateTable();
    void metaLines();
    void descriptionAndNews();
    void playButtonKeepsItsPlace();
    void longNameKeepsTheButtonsInView();
    void installFailureIsShownOnThePage();
    void installDetailRefreshRules();
    void updateForTaskOnlyForItsGame();
    void playEmitsForShownGame();
    void optionsMenu_data();
    void optionsMenu();
    void optionsMenuDismissed();

    void gradientWithoutBanner();
    void localBannerCroppedEvenly();
    void remoteBannerAppearsOnceCached();
    void imageReportAfterShownGameDeleted();

    void playButtonClicks();
    void playButtonPainting_data();
    void playButtonPainting();
    void playButtonHover();

private:
    // The game returned stays owned by the test and is deleted in cleanup().
    GameInfo *makeGame(const QString &id);
    DownloadTask *addTask(const QString &id, int status, double progress);

    // New for each test and each data row. Pages are local to the test functions, so they are gone
    // before cleanup() deletes the queue they were given.
    DownloadQueue *queue = nullptr;
    // Holds the games made by makeGame(). A game that a test deletes itself must not be in this
    // list, or cleanup() would delete it twice.
    QList<GameInfo *> games;
};

void GameDetailPageTest::initTestCase()
{
    // Lets QSignalSpy store the GameInfo pointers that the page's signals carry, which the tests
    // read back with value<GameInfo *>().
    qRegisterMetaType<GameInfo *>();
    // No task may start: the page only reads the statuses set here.
    Config::instance()->setMaxConcurrent(0);
}

void GameDetailPageTest::init()
{
    queue = new DownloadQueue(*Database::instance());
}

void GameDetailPageTest::cleanup()
{
    delete queue;
    queue = nullptr;
    qDeleteAll(games);
    games.clear();
}

// The game has no filePath, version, accent or image yet: it counts as not installed, and a test
// sets only the fields it is about.
GameInfo *GameDetailPageTest::makeGame(const QString &id)
{
    auto *game = new GameInfo;
    game->id = id;
    game->name = QStringLiteral("Game ") + id;
    game->fileSize = 1536LL * 1024 * 1024;
    games.append(game);
    return game;
}

DownloadTask *GameDetailPageTest::addTask(const QString &id, int status, double progress)
{
    auto *task = new DownloadTask;
    task->id = id;
    task->url = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".zip");
    task->fileName = id + QStringLiteral(".zip");
    task->savePath = TestProfile::freshDir(QStringLiteral("dl-") + id);
    task->fileSize = 1000;
    queue->addTask(task);
    task->status = DownloadTask::Status(status);
    task->downloadedBytes = qint64(progress * 1000);
    return task;
}

void GameDetailPageTest::layout()
{
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    QCOMPARE(page.objectName(), QStringLiteral("gameDetailPage"));
    QVERIFY(!page.currentGame());
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("Game Title"));
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Not Installed"));
    QCOMPARE(ui.versionLabel->text(), QStringLiteral("Version: --"));
    QCOMPARE(ui.sizeLabel->text(), QStringLiteral("Size: --"));
    QCOMPARE(ui.contentWidget->objectName(), QStringLiteral("detailContent"));
    QCOMPARE(ui.titleLabel->objectName(), QStringLiteral("detailTitle"));
    QCOMPARE(ui.statusLabel->objectName(), QStringLiteral("detailStatus"));
    QCOMPARE(ui.versionLabel->objectName(), QStringLiteral("detailMeta"));
    QCOMPARE(ui.sizeLabel->objectName(), QStringLiteral("detailMeta"));
    QCOMPARE(ui.optionsButton->objectName(), QStringLiteral("detailSettingsBtn"));
    QCOMPARE(ui.optionsButton->size(), QSize(48, 48));
    QCOMPARE(ui.optionsButton->iconSize(), QSize(20, 20));
    QCOMPARE(ui.optionsButton->toolTip(), QStringLiteral("Options"));
    QCOMPARE(ui.playButton->size(), QSize(200, 48));
    QVERIFY(ui.scrollArea->widgetResizable());
    QCOMPARE(ui.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(ui.scrollArea->widget(), ui.contentWidget);
    QVERIFY(page.findChild<QWidget *>(QStringLiteral("detailInfo")));
    auto *newsHeader = page.findChild<QLabel *>(QStringLiteral("newsHeader"));
    QVERIFY(newsHeader);
    QCOMPARE(newsHeader->text(), QStringLiteral("Latest News"));
    // No news yet: the section holds its header and nothing else, and is
    // not shown (no heading over nothing).
    auto *news = page.findChild<QWidget *>(QStringLiteral("newsSection"));
    QVERIFY(news);
    QCOMPARE(news->findChildren<QWidget *>(), QList<QWidget *>{newsHeader});
    QVERIFY(news->isHidden());

    // The info block starts below the 320-pixel gap through which the banner shows.
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(ui.titleLabel->mapTo(&page, QPoint(0, 0)).x(), 48);
    QVERIFY(ui.titleLabel->mapTo(&page, QPoint(0, 0)).y() >= 320 + 24);
}

// The catalogue's description shows as given (a "<" is a character), only
// for a game that has one; the news section only while there is news.
void GameDetailPageTest::descriptionAndNews()
{
    GameDetailPage page(queue);
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *description = page.findChild<QLabel *>(QStringLiteral("detailDescription"));
    auto *news = page.findChild<QWidget *>(QStringLiteral("newsSection"));
    QVERIFY(description && news);

    GameInfo *told = makeGame(QStringLiteral("told"));
    told->description = QStringLiteral("  A lighthouse keeper's <b>long</b> night.\nSecond line.  ");
    GameInfo *silent = makeGame(QStringLiteral("silent"));
    silent->description.clear();

    page.setGame(told);
    QVERIFY(description->isVisible());
    QCOMPARE(description->text(), QStringLiteral("A lighthouse keeper's <b>long</b> night.\nSecond line."));
    QCOMPARE(description->textFormat(), Qt::PlainText);
    QVERIFY(!news->isVisible());

    page.setNews({{QStringLiteral("Patch 1.1"), QStringLiteral("Fixes the <lamp>."), QStringLiteral("2026-12-01")},
                  {QStringLiteral("Launch"), QStringLiteral("Out now."), QStringLiteral("2026-11-20")}});
    QVERIFY(news->isVisible());
    const QList<NewsCardWidget *> cards = news->findChildren<NewsCardWidget *>();
    QCOMPARE(cards.size(), 2);
    auto *summary = cards.first()->findChild<QLabel *>(QStringLiteral("newsCardSummary"));
    QVERIFY(summary);
    QCOMPARE(summary->textFormat(), Qt::PlainText);

    // Another game: its own description (none) and no news of the last one.
    page.setGame(silent);
    QVERIFY(!description->isVisible());
    QVERIFY(!news->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(news->findChildren<NewsCardWidget *>().isEmpty());

    page.setGame(told);
    QVERIFY(description->isVisible());
    page.setNews({});
    QVERIFY(!news->isVisible());
}

void GameDetailPageTest::stateTable_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("taskStatus"); // -1: no task
    QTest::addColumn<double>("taskProgress");
    QTest::addColumn<int>("install");    // install percent, -1: none
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<bool>("options");
    QTest::addColumn<QString>("installType");

    const QString grey = Palette::Muted;
    const QString blue = Palette::Accent;
    QTest::newRow("installing with detail") << false << -1 << 0.0 << 45 << "Unpacking data.pak"
        << "Installing... 45% - Unpacking data.pak" << blue << "INSTALLING" << 0.45 << false << false << "archive";
    QTest::newRow("installing without detail") << false << -1 << 0.0 << 45 << ""
        << "Installing... 45%" << blue << "INSTALLING" << 0.45 << false << false << "archive";
    QTest::newRow("installing wins over installed") << true << int(DownloadTask::Completed) << 1.0 << 0 << ""
        << "Installing... 0%" << blue << "INSTALLING" << 0.0 << false << false << "archive";
    QTest::newRow("installed") << true << -1 << 0.0 << -1 << ""
        << "Installed" << Palette::Success << "PLAY" << -1.0 << true << true << "archive";
    QTest::newRow("installed with a finished task") << true << int(DownloadTask::Completed) << 1.0 << -1 << ""
        << "Installed" << Palette::Success << "PLAY" << -1.0 << true << true << "archive";
    QTest::newRow("queued") << false << int(DownloadTask::Queued) << 0.0 << -1 << ""
        << "Queued" << grey << "QUEUED" << 0.0 << false << false << "archive";
    QTest::newRow("connecting") << false << int(DownloadTask::Connecting) << 0.0 << -1 << ""
        << "Downloading..." << blue << "DOWNLOADING" << 0.0 << false << false << "archive";
    QTest::newRow("downloading") << false << int(DownloadTask::Downloading) << 0.6 << -1 << ""
        << "Downloading..." << blue << "DOWNLOADING" << 0.6 << false << false << "archive";
    QTest::newRow("paused at 30 %") << false << int(DownloadTask::Paused) << 0.3 << -1 << ""
        << "Paused" << Palette::Warning << "RESUME" << 0.3 << true << false << "archive";
    QTest::newRow("failed") << false << int(DownloadTask::Failed) << 0.2 << -1 << ""
        << "Download Failed" << Palette::Danger << "RETRY" << -1.0 << true << true << "archive";
    QTest::newRow("task installing") << false << int(DownloadTask::Installing) << 1.0 << -1 << ""
        << "Installing..." << blue << "INSTALLING" << -1.0 << false << false << "archive";
    // Its install was cut short or its folder deleted: pressing installs again.
    QTest::newRow("completed, not yet installed") << false << int(DownloadTask::Completed) << 1.0 << -1 << ""
        << "Not Installed" << grey << "INSTALL" << -1.0 << true << false << "archive";
    QTest::newRow("completed, no install step") << false << int(DownloadTask::Completed) << 1.0 << -1 << ""
        << "Not Installed" << grey << "INSTALL" << -1.0 << false << false << "";
    QTest::newRow("merging") << false << int(DownloadTask::Merging) << 1.0 << -1 << ""
        << "Not Installed" << grey << "INSTALL" << -1.0 << false << false << "archive";
    QTest::newRow("no task") << false << -1 << 0.0 << -1 << ""
        << "Not Installed" << grey << "INSTALL" << -1.0 << true << true << "archive";
}

// Sets up one row, then checks label, colour, button, cursor and options together, so that the
// parts cannot drift apart for the same state.
void GameDetailPageTest::stateTable()
{
    QFETCH(bool, installed);
    QFETCH(int, taskStatus);
    QFETCH(double, taskProgress);
    QFETCH(int, install);
    QFETCH(QString, detail);
    QFETCH(QString, status);
    QFETCH(QString, colour);
    QFETCH(QString, caption);
    QFETCH(double, progress);
    QFETCH(bool, clickable);
    QFETCH(bool, options);
    QFETCH(QString, installType);

    GameInfo *game = makeGame(QStringLiteral("g"));
    game->installType = installType;
    if (installed)
        game->filePath = TestProfile::freshDir(QStringLiteral("installed"));
    // Another game's task comes first in the queue and must not count.
    addTask(QStringLiteral("other"), DownloadTask::Failed, 0.5);
    // Only -1 means no task. Every other value is a real status, including one that may be 0, so
    // the test is for >= 0.
    if (taskStatus >= 0)
        addTask(game->id, taskStatus, taskProgress);

    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.setGame(game);
    // Comes after setGame(), which ends any installation display; set earlier, the percent would
    // be lost.
    if (install >= 0) {
        page.setInstallProgress(install);
        page.setInstallDetail(detail);
    }

    QCOMPARE(ui.statusLabel->text(), status);
    QCOMPARE(ui.statusLabel->styleSheet(),
             QStringLiteral("color: %1; font-size: 14px;").arg(colour));
    QCOMPARE(ui.playButton->currentText(), caption);
    // A percent of 45 has to arrive as the fraction 0.45. QCOMPARE allows for the tiny rounding
    // errors of doubles.
    QCOMPARE(ui.playButton->currentProgress(), progress);
    QCOMPARE(ui.playButton->cursor().shape(),
             clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The page is never shown here, so isVisible() would be false for every child. isHidden()
    // tells whether the button itself was hidden.
    QCOMPARE(!ui.optionsButton->isHidden(), options);
    QSignalSpy play(&page, &GameDetailPage::playClicked);
    // The click has to agree with the cursor: a button that shows the hand must emit the signal,
    // and one with the arrow must not.
    QTest::mouseClick(ui.playButton, Qt::LeftButton);
    QCOMPARE(play.count(), clickable ? 1 : 0);

    // Ending the installation returns to the state of the game and its task.
    if (install >= 0) {
        page.setInstallProgress(-1);
        // The trailing space matters: a task that is installing reads "Installing..." without a
        // percent and may still be shown after this.
        QVERIFY(!ui.statusLabel->text().startsWith(QStringLiteral("Installing... ")));
    }
}

void GameDetailPageTest::metaLines()
{
    GameInfo *game = makeGame(QStringLiteral("m"));
    game->accentColor = QStringLiteral("#8e44ad");
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.setGame(game);
    QCOMPARE(page.currentGame(), game);
    QCOMPARE(ui.titleLabel->text(), game->name);
    // A version the catalogue does not give is not shown (no made-up 1.0.0).
    QVERIFY(ui.versionLabel->isHidden());
    QCOMPARE(ui.sizeLabel->text(), QStringLiteral("Size: ") + formatSize(game->fileSize));
    // The button fills with the game's accent, away from its caption.
    QVERIFY(near(pixel(ui.playButton, 20, 10), QColor(QStringLiteral("#8e44ad"))));

    game->version = QStringLiteral("2.4.1");
    game->accentColor.clear();
    page.refresh();
    QCOMPARE(ui.versionLabel->text(), QStringLiteral("Version: 2.4.1"));
    QVERIFY(near(pixel(ui.playButton, 20, 10), QColor(Palette::Accent)));
}

void GameDetailPageTest::longNameKeepsTheButtonsInView()
{
    GameInfo *game = makeGame(QStringLiteral("long"));
    // Two hundred wide letters cannot fit in any title line of a 960-pixel page, whatever the
    // font.
    game->name = QString(200, QLatin1Char('W'));
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    // The window's minimum width.
    page.resize(960, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setGame(game);
    // The new text changes the layout in later events; the wait lets the label reach its final
    // width before it is measured.
    QTest::qWait(50);

    // The cast gives null if the title is an ordinary QLabel, which could not shorten its text.
    auto *title = qobject_cast<ElidedLabel *>(page.findChild<QLabel *>(QStringLiteral("detailTitle")));
    QVERIFY(title);
    // text() and the tooltip keep the full name; only shownText() is cut, and it ends in the
    // single ellipsis character U+2026.
    QCOMPARE(title->text(), game->name);
    QCOMPARE(title->toolTip(), game->name);
    QVERIFY(title->isElided());
    QVERIFY(title->shownText().endsWith(QChar(0x2026)));

    const QList<QWidget *> buttons = {page.findChild<PlayButton *>(),
                                      page.findChild<QPushButton *>(QStringLiteral("detailSettingsBtn"))};
    for (QWidget *button : buttons) {
        QVERIFY(button && button->isVisible());
        // Mapped to page coordinates so that the whole button, not only its corner, has to lie
        // inside the page. On failure the message gives its left and right ends.
        const QRect inPage(button->mapTo(&page, QPoint(0, 0)), button->size());
        QVERIFY2(page.rect().contains(inPage),
                 qPrintable(QStringLiteral("%1 at %2..%3").arg(button->metaObject()->className())
                                .arg(inPage.left()).arg(inPage.right())));
    }
}

// The download is complete, at 1.0, yet the task has failed: it is the installation that went
// wrong. The reason passed to setInstallState() has to turn the "Download Failed" of the state
// table into "Install Failed".
void GameDetailPageTest::installFailureIsShownOnThePage()
{
    GameInfo *game = makeGame(QStringLiteral("f"));
    game->installType = QStringLiteral("archive");
    DownloadTask *task = addTask(game->id, DownloadTask::Failed, 1.0);
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.setGame(game);
    auto *error = page.findChild<QLabel *>(QStringLiteral("detailError"));
    QVERIFY(error);
    QVERIFY(error->isHidden());

    const QString reason = QStringLiteral("Zip extraction failed: truncated archive");
    task->errorMessage = reason;
    // A percent of -1 says that no installation is running any more; the third argument gives the
    // reason it ended.
    page.setInstallState(-1, QString(), reason);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("detailStatus"))->text(), QStringLiteral("Install Failed"));
    QVERIFY(!error->isHidden());
    QCOMPARE(error->text(), reason);
    // The page must stay usable after a failure: pressing the button has to ask for another
    // attempt.
    QSignalSpy play(&page, &GameDetailPage::playClicked);
    QTest::mouseClick(page.findChild<PlayButton *>(), Qt::LeftButton);
    QCOMPARE(play.size(), 1);

    // A new installation clears it.
    page.setInstallState(10, QString(), QString());
    QVERIFY(error->isHidden());
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("detailStatus"))->text(), QStringLiteral("Installing... 10%"));
}

// Measures the play button while the options button is shown and again once it is hidden, and
// expects no shift at all.
void GameDetailPageTest::playButtonKeepsItsPlace()
{
    GameInfo *game = makeGame(QStringLiteral("p"));
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.resize(1000, 700);
    page.setGame(game);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!ui.optionsButton->isHidden());
    const QPoint before = ui.playButton->mapTo(&page, QPoint(0, 0));

    // Starting the download hides the options button; the button the user
    // just pressed stays under the pointer.
    DownloadTask *task = addTask(game->id, DownloadTask::Downloading, 0.1);
    page.updateForTask(task);
    QVERIFY(ui.optionsButton->isHidden());
    // Hiding a widget only requests a new layout. Without handling that event the button could not
    // have moved yet and the comparison would prove nothing.
    QApplication::processEvents();
    QCOMPARE(ui.playButton->mapTo(&page, QPoint(0, 0)), before);
}

// Percent and detail are kept apart: the percent decides whether the installing text appears at
// all, and the detail is only added to it. setGame() resets both, even when it is given the same
// game again.
void GameDetailPageTest::installDetailRefreshRules()
{
    GameInfo *game = makeGame(QStringLiteral("d"));
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());

    // Without a game nothing is shown.
    page.setInstallProgress(10);
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("Game Title"));

    page.setGame(game);
    // setGame ends the installing display.
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Not Installed"));
    // A detail alone does not start the installing display.
    page.setInstallDetail(QStringLiteral("early"));
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Not Installed"));
    // The detail is kept and shows once the installation reports progress.
    page.setInstallProgress(5);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Installing... 5% - early"));
    page.setInstallDetail(QStringLiteral("later"));
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Installing... 5% - later"));

    page.setGame(game);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Not Installed"));
    // ... and drops the detail: the next installation starts without it.
    page.setInstallProgress(7);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Installing... 7%"));
}

void GameDetailPageTest::updateForTaskOnlyForItsGame()
{
    GameInfo *game = makeGame(QStringLiteral("u"));
    DownloadTask *own = addTask(game->id, DownloadTask::Queued, 0);
    DownloadTask *other = addTask(QStringLiteral("x"), DownloadTask::Queued, 0);
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.setGame(game);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Queued"));

    own->status = DownloadTask::Downloading;
    // The game's own task has already changed, so a page that refreshed for any task would show
    // "Downloading..." here. The unchanged text proves that the other task was ignored.
    page.updateForTask(other);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Queued"));
    page.updateForTask(own);
    QCOMPARE(ui.statusLabel->text(), QStringLiteral("Downloading..."));
}

void GameDetailPageTest::playEmitsForShownGame()
{
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    QSignalSpy play(&page, &GameDetailPage::playClicked);
    // The button is clickable on a new page, so it is the page that has to hold back the signal
    // while it has no game.
    QTest::mouseClick(ui.playButton, Qt::LeftButton);
    QCOMPARE(play.count(), 0); // no game shown

    GameInfo *game = makeGame(QStringLiteral("p"));
    page.setGame(game);
    QTest::mouseClick(ui.playButton, Qt::LeftButton);
    QCOMPARE(play.count(), 1);
    QCOMPARE(play.at(0).at(0).value<GameInfo *>(), game);

    // A grey button does not react.
    addTask(game->id, DownloadTask::Downloading, 0.5);
    // addTask() does not notify the page, so without this refresh the button would still be in its
    // earlier, clickable state.
    page.refresh();
    QTest::mouseClick(ui.playButton, Qt::LeftButton);
    QCOMPARE(play.count(), 1);
}

// Each row gives the state, the entries expected in their exact order, the one to pick and the
// signal it must cause. The two rows without a menu expect no entry and no signal.
void GameDetailPageTest::optionsMenu_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("taskStatus");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("signal");

    const QStringList installedEntries = {QStringLiteral("Open Folder"), QStringLiteral("Reinstall"),
                                          QStringLiteral("Uninstall")};
    QTest::newRow("installed: open folder") << true << -1 << installedEntries << "Open Folder"
                                            << QByteArray(SIGNAL(openFolderClicked(GameInfo *)));
    QTest::newRow("installed: reinstall") << true << -1 << installedEntries << "Reinstall"
                                          << QByteArray(SIGNAL(reinstallClicked(GameInfo *)));
    QTest::newRow("installed: uninstall") << true << -1 << installedEntries << "Uninstall"
                                          << QByteArray(SIGNAL(uninstallClicked(GameInfo *)));
    QTest::newRow("failed download") << false << int(DownloadTask::Failed)
                                     << QStringList{QStringLiteral("Redownload")} << "Redownload"
                                     << QByteArray(SIGNAL(redownloadClicked(GameInfo *)));
    QTest::newRow("no task") << false << -1 << QStringList{QStringLiteral("Redownload")}
                             << "Redownload" << QByteArray(SIGNAL(redownloadClicked(GameInfo *)));
    QTest::newRow("paused: no menu") << false << int(DownloadTask::Paused) << QStringList()
                                     << "" << QByteArray();
    QTest::newRow("queued: no menu") << false << int(DownloadTask::Queued) << QStringList()
                                     << "" << QByteArray();
}

// Opens the menu of one state, picks an entry through onNextMenu() and checks the entries, the
// place of the menu and that the expected signal, and none of the others, went out with the shown
// game.
void GameDetailPageTest::optionsMenu()
{
    QFETCH(bool, installed);
    QFETCH(int, taskStatus);
    QFETCH(QStringList, entries);
    QFETCH(QString, choice);
    QFETCH(QByteArray, signal);

    GameInfo *game = makeGame(QStringLiteral("o"));
    if (installed)
        game->filePath = TestProfile::freshDir(QStringLiteral("installed-o"));
    if (taskStatus >= 0)
        addTask(game->id, taskStatus, 0.3);
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    // Small enough that the menu fits below the button on any test screen.
    page.setGeometry(0, 0, 600, 440);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setGame(game);
    // New texts re-lay the page out later; let the button reach its place.
    QTest::qWait(50);

    // Written with the same SIGNAL() macro as the table, so the strings can be compared directly
    // later on. playClicked is included because no menu entry may start the game.
    const char *all[] = {SIGNAL(openFolderClicked(GameInfo *)), SIGNAL(uninstallClicked(GameInfo *)),
                         SIGNAL(reinstallClicked(GameInfo *)), SIGNAL(redownloadClicked(GameInfo *)),
                         SIGNAL(playClicked(GameInfo *))};
    QList<QSignalSpy *> spies;
    for (const char *s : all)
        spies.append(new QSignalSpy(&page, s));

    QStringList seen;
    // Kept apart from the list of entries, so that a menu that opens without entries is not taken
    // for no menu.
    bool menuShown = false;
    QPoint menuPos;
    // Installed for every row, so a menu that should not appear fails the
    // test instead of blocking it.
    onNextMenu(&page, [&](QMenu *menu) {
        menuShown = true;
        // Read while the menu is still open; it is closed as soon as this function returns.
        menuPos = menu->pos();
        return choice;
    }, &seen);
    // The paused and queued rows hide the button; the menu rules hold anyway
    // for a click that reaches it.
    if (ui.optionsButton->isVisible())
        QTest::mouseClick(ui.optionsButton, Qt::LeftButton);
    else
        emit ui.optionsButton->clicked();
    QCoreApplication::processEvents();

    QCOMPARE(seen, entries);
    QCOMPARE(menuShown, !entries.isEmpty());
    if (menuShown) {
        // bottomLeft() is the last row inside the button, (0, 47) for a height of 48. A menu
        // placed directly below at (0, 48) is therefore one pixel off, within the two allowed.
        const QPoint corner = ui.optionsButton->mapToGlobal(ui.optionsButton->rect().bottomLeft());
        QVERIFY2((menuPos - corner).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2, corner %3,%4, page at %5,%6")
                                .arg(menuPos.x()).arg(menuPos.y()).arg(corner.x()).arg(corner.y())
                                .arg(page.x()).arg(page.y())));
    }
    for (int i = 0; i < spies.size(); ++i) {
        // In the rows without a menu nothing matches, so every spy has to stay at 0.
        const bool expected = QByteArray(all[i]) == signal;
        QCOMPARE(spies.at(i)->count(), expected ? 1 : 0);
        if (expected)
            QCOMPARE(spies.at(i)->at(0).at(0).value<GameInfo *>(), game);
    }
    qDeleteAll(spies);
}

void GameDetailPageTest::optionsMenuDismissed()
{
    GameInfo *game = makeGame(QStringLiteral("e"));
    game->filePath = TestProfile::freshDir(QStringLiteral("installed-e"));
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setGame(game);
    QSignalSpy open(&page, &GameDetailPage::openFolderClicked);
    QSignalSpy reinstall(&page, &GameDetailPage::reinstallClicked);
    QSignalSpy uninstall(&page, &GameDetailPage::uninstallClicked);
    QStringList seen;
    onNextMenu(&page, [](QMenu *) { return QString(); }, &seen);
    QTest::mouseClick(ui.optionsButton, Qt::LeftButton);
    // Proves that the menu did open with its entries; without this the zero count below would also
    // hold if the click had done nothing.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(open.count() + reinstall.count() + uninstall.count(), 0);
}

void GameDetailPageTest::gradientWithoutBanner()
{
    GameInfo *game = makeGame(QStringLiteral("grad"));
    game->name = QStringLiteral("WWWWWW");
    game->accentColor = QStringLiteral("#ff0000");
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.resize(800, 600);
    page.setGame(game);
    const QImage image = page.grab().toImage();

    // Top: the accent darkened by 400; middle: #1a1f29; bottom: #0e1217.
    QVERIFY(near(image.pixelColor(5, 0), QColor(QStringLiteral("#ff0000")).darker(400), 8));
    QVERIFY(near(image.pixelColor(5, 300), QColor(QStringLiteral("#1a1f29")), 8));
    QVERIFY(near(image.pixelColor(5, 599), QColor(QStringLiteral("#0e1217")), 8));

    // The name sits in large translucent letters centred in the banner's
    // gap above the details (320 pixels): the band around y = 160 is
    // brighter than the gradient, and the title's line below it is clear of
    // them, whatever the page's height.
    const auto brighterAt = [](const QImage &shot, int y, int fromX, int toX) {
        int brighter = 0;
        for (int x = fromX; x < toX; ++x) {
            const QColor c = shot.pixelColor(x, y);
            const QColor ref = shot.pixelColor(5, y);
            if (c.red() > ref.red() + 10 && c.green() > ref.green() + 10)
                ++brighter;
        }
        return brighter;
    };
    QVERIFY(brighterAt(image, 160, 200, 600) > 20);
    // Full HD: the title's line (the middle of the page, away from the
    // title's own short text and the buttons) shows no letter of the name.
    page.resize(1920, 1080);
    const QImage tall = page.grab().toImage();
    QVERIFY(brighterAt(tall, 160, 700, 1200) > 20);
    const int titleTop = ui.titleLabel->mapTo(&page, QPoint(0, 0)).y();
    for (int y = titleTop; y < titleTop + ui.titleLabel->height(); ++y)
        QCOMPARE(brighterAt(tall, y, 700, 1200), 0);
    for (int x = 200; x < 600; ++x)
        QVERIFY(!near(image.pixelColor(x, 450), Qt::white, 100));

    // Another game without a banner is painted again at once: the old
    // name must not stay on screen under the new game's page.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    int paints = 0;
    // Where the large name is drawn, away from the page's labels.
    PaintCounter counter(&page, QPoint(400, 210), &paints);
    GameInfo *next = makeGame(QStringLiteral("grad2"));
    next->name = QStringLiteral("Other name");
    page.setGame(next);
    QTRY_VERIFY(paints > 0);
    QVERIFY(page.grab().toImage() != image);

    // No game: the default accent.
    GameDetailPage empty(queue);
    empty.resize(200, 200);
    QVERIFY(near(empty.grab().toImage().pixelColor(5, 0), QColor(Palette::Accent).darker(400), 8));
}

void GameDetailPageTest::localBannerCroppedEvenly()
{
    GameInfo *game = makeGame(QStringLiteral("banner"));
    game->coverUrl = splitBanner(TestProfile::freshDir(QStringLiteral("banner")) + QStringLiteral("/b.png"));
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setGame(game);
    // Decoded off the window's thread: the gradient stands in meanwhile.
    QTRY_VERIFY(splitAt(page.grab().toImage(), 200, 150));
    // 100 x 50 expanded to cover 400 x 300 is 600 x 300, cropped 100 at each
    // side: the red and blue halves meet in the middle of the page.
    const QImage image = page.grab().toImage();
    const QColor left = image.pixelColor(50, 150);
    const QColor right = image.pixelColor(350, 150);
    QVERIFY(left.red() > 100 && left.blue() < 40);
    QVERIFY(right.blue() > 100 && right.red() < 40);
    QVERIFY(splitAt(image, 200, 150));
    // The dark overlay: 80 at the top, 230 at the bottom.
    QVERIFY(near(image.pixelColor(50, 0), blend(Qt::red, QColor(14, 18, 23), 80), 8));
    QVERIFY(near(image.pixelColor(50, 299), blend(Qt::red, QColor(14, 18, 23), 230), 8));

    // Resizing rescales: 200 x 300 is covered by 600 x 300 as well, cropped
    // 200 at each side.
    page.resize(200, 300);
    QTRY_COMPARE(page.size(), QSize(200, 300));
    QVERIFY(splitAt(page.grab().toImage(), 100, 150));
    // Another game whose banner file is missing shows its own gradient,
    // never the banner of the game before it.
    GameInfo *other = makeGame(QStringLiteral("other"));
    other->accentColor = QStringLiteral("#00ff00");
    other->bannerUrl = TestProfile::root() + QStringLiteral("/missing.png");
    page.setGame(other);
    QVERIFY(!splitAt(page.grab().toImage(), 100, 150));
    QVERIFY(near(page.grab().toImage().pixelColor(5, 0), QColor(QStringLiteral("#00ff00")).darker(400), 8));
    page.setGame(game);
    QVERIFY(splitAt(page.grab().toImage(), 100, 150));
    // The same for the shown game's own banner when its file goes.
    game->bannerUrl = TestProfile::root() + QStringLiteral("/missing.png");
    page.refresh();
    QVERIFY(!splitAt(page.grab().toImage(), 100, 150));
    game->bannerUrl.clear();
    page.refresh();
    QVERIFY(splitAt(page.grab().toImage(), 100, 150));
    // No source at all drops it, and no later resize brings it back.
    game->bannerUrl.clear();
    game->coverUrl.clear();
    page.refresh();
    const QColor gradientTop = QColor(Palette::Accent).darker(400);
    QVERIFY(near(page.grab().toImage().pixelColor(5, 0), gradientTop, 8));
    page.resize(400, 300);
    QTRY_COMPARE(page.size(), QSize(400, 300));
    const QImage dropped = page.grab().toImage();
    QVERIFY(near(dropped.pixelColor(5, 0), gradientTop, 8));
    QVERIFY(!splitAt(dropped, 200, 150));
}

void GameDetailPageTest::remoteBannerAppearsOnceCached()
{
    GameInfo *game = makeGame(QStringLiteral("remote"));
    game->bannerUrl = QStringLiteral("http://127.0.0.1:9/banner-for-detail-test.png");
    game->coverUrl = QStringLiteral("http://127.0.0.1:9/cover-is-not-used.png");
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setGame(game);
    // Not cached yet: the gradient stands in.
    const QColor gradientTop = QColor(Palette::Accent).darker(400);
    QVERIFY(near(page.grab().toImage().pixelColor(5, 0), gradientTop, 8));
    QVERIFY(!splitAt(page.grab().toImage(), 200, 150));

    // The cache gets the file; its report brings the banner in, cropped as
    // a local one.
    ImageCache *cache = ImageCache::instance();
    const QString file = splitBanner(cache->cacheFilePath(game->bannerUrl));
    emit cache->imageReady(game->bannerUrl, file);
    QTRY_VERIFY(splitAt(page.grab().toImage(), 200, 150));
    QFile::remove(file);
}

void GameDetailPageTest::imageReportAfterShownGameDeleted()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/banner-of-a-deleted-game.png");
    auto *game = new GameInfo;
    game->id = QStringLiteral("gone");
    game->name = QStringLiteral("Gone Game");
    game->bannerUrl = url;
    GameDetailPage page(queue);
    const PageParts ui(&page);
    QVERIFY(ui.found());
    page.setGame(game);
    const QString status = ui.statusLabel->text();
    delete game;
    // The window has not moved the page on yet; the late report is ignored.
    // The image really is in the cache, so a page that took the report up
    // would read the deleted game to load it (a crash under a memory checker).
    ImageCache *cache = ImageCache::instance();
    const QString file = splitBanner(cache->cacheFilePath(url));
    emit cache->imageReady(url, file);
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("Gone Game"));
    QCOMPARE(ui.statusLabel->text(), status);

    // The page is still good for the next game, which gets the cached image.
    GameInfo *next = makeGame(QStringLiteral("next"));
    next->bannerUrl = url;
    page.resize(400, 300);
    page.setGame(next);
    QTRY_VERIFY(splitAt(page.grab().toImage(), 200, 150));
    QFile::remove(file);
}

void GameDetailPageTest::playButtonClicks()
{
    PlayButton button;
    QCOMPARE(button.currentText(), QStringLiteral("PLAY"));
    QCOMPARE(button.currentProgress(), -1.0);
    // Not hovered, in the default accent, away from the caption.
    QVERIFY(near(pixel(&button, 20, 10), QColor(Palette::Accent)));
    QCOMPARE(button.size(), QSize(200, 48));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy clicked(&button, &PlayButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QTest::mousePress(&button, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);

    button.setClickable(false);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    button.setClickable(true);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);

    // The press stays with the button.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    press.ignore();
    QApplication::sendEvent(&button, &press);
    QVERIFY(press.isAccepted());

    button.setProgress(1.7);
    QCOMPARE(button.currentProgress(), 1.7); // stored as given
}

void GameDetailPageTest::playButtonPainting_data()
{
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("leftColour");  // at x = 20, inside the left 30 %
    QTest::addColumn<QString>("rightColour"); // at x = 180

    const QString accent = QStringLiteral("#3366cc");
    const QString lit = blend(QColor(accent), Qt::white, 40).name();
    QTest::newRow("clickable, no progress") << true << -1.0 << accent << accent;
    QTest::newRow("clickable at 30 %") << true << 0.3 << lit << accent;
    QTest::newRow("clickable, progress 1 shows no bar") << true << 1.0 << accent << accent;
    QTest::newRow("clickable at 0") << true << 0.0 << accent << accent;
    QTest::newRow("grey, progress never drawn") << false << 0.3 << Palette::Track << Palette::Track;
}

void GameDetailPageTest::playButtonPainting()
{
    QFETCH(bool, clickable);
    QFETCH(double, progress);
    QFETCH(QString, leftColour);
    QFETCH(QString, rightColour);
    PlayButton button;
    button.setAccentColor(QColor(QStringLiteral("#3366cc")));
    button.setText(QString()); // keep the caption out of the sampled pixels
    button.setClickable(clickable);
    button.setProgress(progress);
    QVERIFY(near(pixel(&button, 20, 10), QColor(leftColour)));
    QVERIFY(near(pixel(&button, 180, 10), QColor(rightColour)));
    // The corner is cut off by the rounding, so its pixel must not have the button's colour.
    QVERIFY(!near(pixel(&button, 0, 0), QColor(rightColour))); // rounded corner
}

void GameDetailPageTest::playButtonHover()
{
    PlayButton button;
    button.setText(QString());
    const QColor accent(QStringLiteral("#3366cc"));
    button.setAccentColor(accent);
    // The event is sent by hand, so the result does not depend on where the real pointer happens
    // to be.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    // lighter(115) raises the brightness by 15 %, which takes the accent's blue from 204 to about
    // 234, far beyond the tolerance of near().
    QVERIFY(near(pixel(&button, 100, 10), accent.lighter(115)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // Leaving has to bring back the plain accent, so the lighter shade is not left behind.
    QVERIFY(near(pixel(&button, 100, 10), accent));
}

ORVANE_TEST_MAIN_WITH(QApplication, GameDetailPageTest)
#include "tst_gamedetailpage.moc"
