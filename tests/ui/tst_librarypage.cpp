/*
 * Checks the game library's model and page against a real GameLibrary and DownloadQueue that share
 * one database. init() builds five known games before each test and cleanup() takes everything
 * down again, so tests can change the library freely. Changes made to the library or the queue
 * reach the model partly at once and partly gathered, which is why some checks wait with
 * QTRY_COMPARE or call flush() first. The page tests then drive search, filter, sorting and
 * opening by mouse and keyboard, and the last test follows covers from file to pixmap.
 */
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamelibrary.h"
#include "ui/librarymodel.h"
#include "ui/librarypage.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Lists the names in row order, so one comparison checks both which games are shown and how they
// are sorted.
QStringList namesOf(const LibraryModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.gameAt(row)->name;
    return names;
}

// The filter buttons share one object name, so the text picks the button. Returns null if no
// button has that text.
QPushButton *filterButton(LibraryPage &page, const QString &text)
{
    for (QPushButton *button : page.findChildren<QPushButton *>(QStringLiteral("libraryFilterBtn"))) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Writes a PNG whose left half is orange and right half blue, so that a scaled copy can be checked
// for content and not just for size. Returns the path for direct use as a cover address.
QString writeImage(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#3d7bff")));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(QStringLiteral("#ff8a3d")));
    // The painter has to finish before the image it paints on is saved.
    painter.end();
    image.save(path, "PNG");
    return path;
}

} // namespace

// The library page and its model over a real library and a real queue.
class LibraryPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No task may start: the model only reads the statuses set here.
        Config::instance()->setMaxConcurrent(0);
    }

    // Runs before every test and every data row. The database is opened first, because the queue
    // and the library are both constructed on it.
    void init()
    {
        QVERIFY(Database::instance()->open(TestProfile::freshDir(QTest::currentTestFunction()) + "/orvane.db"));
        queue = new DownloadQueue(*Database::instance());
        library = new GameLibrary(*Database::instance());
        const QString dir = TestProfile::freshDir(QStringLiteral("files-") + QTest::currentTestFunction());
        // The values are picked for the sorting and filter checks: "beta Racer" in lower case
        // shows whether case matters, all sizes differ so the size order has no ties, and two
        // games are installed.
        const struct { const char *id; const char *name; qint64 size; bool installed; } games[] = {
            {"quest", "Alpha Quest", 300, true},
            {"racer", "beta Racer", 900, false},
            {"gamma", "Gamma Quest", 600, false},
            {"delta", "Delta", 50, true},
            {"echo", "Echo", 10, false},
        };
        for (const auto &g : games) {
            auto *game = new GameInfo;
            game->id = QLatin1String(g.id);
            game->name = QLatin1String(g.name);
            game->fileSize = g.size;
            // The address ends in the game's id, as in "gamma.zip"; downloadingFollowsTheQueue()
            // gives its task the same address to tie it to Gamma Quest.
            game->downloadUrl = QStringLiteral("http://127.0.0.1:9/%1.zip").arg(game->id);
            // An installed game has a file path with a file behind it. Opening for writing is
            // enough to create that file, and it may stay empty.
            if (g.installed) {
                game->filePath = dir + QLatin1Char('/') + game->id;
                QFile file(game->filePath);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            // The library takes the game over: nothing here deletes it, and removeGame() destroys
            // it.
            library->addGame(game);
        }
    }

    // The library and the queue hold on to the database, so they go before it is closed. Models
    // and pages are locals of the tests and are already gone by now.
    void cleanup()
    {
        delete library;
        delete queue;
        library = nullptr;
        queue = nullptr;
        Database::instance()->close();
    }

    void modelFollowsTheLibrary()
    {
        LibraryModel model(library, queue);
        // Case is ignored in the order; a plain comparison would put "beta Racer" after all the
        // capitalised names.
        QCOMPARE(namesOf(model), (QStringList{"Alpha Quest", "beta Racer", "Delta", "Echo", "Gamma Quest"}));

        auto *added = new GameInfo;
        added->id = QStringLiteral("cobalt");
        added->name = QStringLiteral("Cobalt");
        library->addGame(added);
        // The new game need not show up at once, so the check lets the event loop run until it
        // does.
        QTRY_COMPARE(model.rowCount(), 6);
        // Cobalt sorts in after Alpha Quest (0) and beta Racer (1).
        QCOMPARE(model.rowOf(QStringLiteral("cobalt")), 2);

        // The game is deleted right after its removal is reported: the model
        // lets go of it at once, not on a later turn of the loop.
        QPointer<GameInfo> going = library->game(QStringLiteral("delta"));
        library->removeGame(QStringLiteral("delta"));
        // QPointer turns null when its object is destroyed, so this proves that the game is gone
        // before the model is read again. A row still pointing to it would make namesOf() read
        // freed memory.
        QVERIFY(going.isNull());
        QCOMPARE(namesOf(model), (QStringList{"Alpha Quest", "beta Racer", "Cobalt", "Echo", "Gamma Quest"}));

        // A rename moves the game once the burst of updates is over.
        GameInfo *echo = library->game(QStringLiteral("echo"));
        echo->name = QStringLiteral("Aardvark");
        library->updateGame(echo);
        // Applies the gathered changes now instead of waiting for the event loop.
        model.flush();
        QCOMPARE(model.rowOf(QStringLiteral("echo")), 0);
        // Five games at the start, one added and one removed.
        QCOMPARE(model.totalCount(), 5);
    }

    // A queued task counts as downloading while it runs and while it is paused, but no longer once
    // it has failed. The statuses are set by hand, as the queue starts nothing here.
    void downloadingFollowsTheQueue()
    {
        LibraryModel model(library, queue);
        model.setFilter(LibraryQuery::Filter::Downloading);
        QCOMPARE(model.rowCount(), 0);

        auto *task = new DownloadTask;
        task->id = QStringLiteral("some-task");
        // A game's task is known by its address as well as by its id.
        task->url = QStringLiteral("http://127.0.0.1:9/gamma.zip");
        task->fileName = QStringLiteral("gamma.zip");
        task->savePath = TestProfile::freshDir(QStringLiteral("downloads"));
        task->fileSize = 1000;
        queue->addTask(task);
        task->status = DownloadTask::Downloading;
        // Writing the status field notifies nobody, so the signal that tells the model is emitted
        // by hand.
        emit queue->taskUpdated(task);
        QTRY_COMPARE(namesOf(model), QStringList{"Gamma Quest"});
        QVERIFY(model.data(model.index(0), LibraryModel::DownloadingRole).toBool());

        task->status = DownloadTask::Paused;
        emit queue->taskUpdated(task);
        // Without the flush the list could still be the one from before the pause, and the
        // comparison would pass without showing anything.
        model.flush();
        QCOMPARE(namesOf(model), QStringList{"Gamma Quest"});

        task->status = DownloadTask::Failed;
        emit queue->taskUpdated(task);
        QTRY_COMPARE(model.rowCount(), 0);
    }

    // The steps build on one another: search text, filter and sort order stay in force until
    // changed, so each expected list is the result of all three together.
    void pageSearchFilterAndSort()
    {
        LibraryPage page(library, queue);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        LibraryModel *model = page.model();
        auto *count = page.findChild<QLabel *>(QStringLiteral("libraryCount"));
        auto *empty = page.findChild<QLabel *>(QStringLiteral("libraryEmpty"));
        auto *sort = page.findChild<QComboBox *>(QStringLiteral("librarySort"));
        QVERIFY(count && empty && sort);
        // The count names the total alone while all games are shown and "2 of 5" once a search or
        // filter hides some.
        QCOMPARE(count->text(), QStringLiteral("5 games"));

        // Each key narrows the grid as it is typed.
        QTest::keyClicks(page.searchField(), QStringLiteral("ques"));
        // The search ignores case, as "ques" finds "Quest", and its result is there without
        // waiting.
        QCOMPARE(namesOf(*model), (QStringList{"Alpha Quest", "Gamma Quest"}));
        QCOMPARE(count->text(), QStringLiteral("2 of 5 games"));

        QPushButton *installed = filterButton(page, QStringLiteral("Installed"));
        QVERIFY(installed);
        QTest::mouseClick(installed, Qt::LeftButton);
        // The search still applies, and of the two Quest games only Alpha Quest is installed.
        QCOMPARE(namesOf(*model), QStringList{"Alpha Quest"});

        // Nothing found: a sentence in place of an empty grid.
        QTest::keyClicks(page.searchField(), QStringLiteral("zzz"));
        // The keys were added to the earlier text, so the search is now "queszzz".
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(empty->isVisible());
        QVERIFY(!page.view()->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No game matches this search and filter."));

        page.searchField()->clear();
        QTest::mouseClick(filterButton(page, QStringLiteral("Not installed")), Qt::LeftButton);
        // Size sorts the largest first: 900, 600 and 10 for the games that are not installed.
        sort->setCurrentIndex(sort->findText(QStringLiteral("Size")));
        QCOMPARE(namesOf(*model), (QStringList{"beta Racer", "Gamma Quest", "Echo"}));
        QVERIFY(page.view()->isVisible());
        QVERIFY(!empty->isVisible());
        QTest::mouseClick(filterButton(page, QStringLiteral("All")), Qt::LeftButton);
        // All five by size: 900, 600, 300, 50, 10.
        QCOMPARE(namesOf(*model), (QStringList{"beta Racer", "Gamma Quest", "Alpha Quest", "Delta", "Echo"}));
    }

    void clickOrEnterOpensTheGame()
    {
        LibraryPage page(library, queue);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy opened(&page, &LibraryPage::gameActivated);

        const QModelIndex second = page.model()->index(1);
        // The view lays its items out after being shown, and until then there is no rectangle to
        // click in.
        QTRY_VERIFY(page.view()->visualRect(second).isValid());
        // Item views take mouse events on their viewport, and visualRect() is given in the
        // viewport's coordinates.
        QTest::mouseClick(page.view()->viewport(), Qt::LeftButton, {}, page.view()->visualRect(second).center());
        QCOMPARE(opened.count(), 1);
        // takeFirst() empties the spy again, so every later count starts from zero.
        QCOMPARE(opened.takeFirst().first().value<GameInfo *>()->id, QStringLiteral("racer"));

        // Down from the search field goes into the grid, where Enter opens
        // the current game.
        QTest::keyClick(page.searchField(), Qt::Key_Down);
        // Entering the grid selects row 0, and Right then moves to row 1, the same game the mouse
        // opened.
        QCOMPARE(page.view()->currentIndex().row(), 0);
        QTest::keyClick(page.view(), Qt::Key_Right);
        QTest::keyClick(page.view(), Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.takeFirst().first().value<GameInfo *>()->id, QStringLiteral("racer"));

        // Enter in the search field opens the first game found.
        QTest::keyClicks(page.searchField(), QStringLiteral("gamma"));
        QTest::keyClick(page.searchField(), Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.takeFirst().first().value<GameInfo *>()->id, QStringLiteral("gamma"));
    }

    void coversAtTheScreensScale_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }

    // Loads one good and one broken cover at a given screen scale and checks size, scale, content
    // and change reports.
    void coversAtTheScreensScale()
    {
        QFETCH(qreal, ratio);
        const QString dir = TestProfile::freshDir(QStringLiteral("covers"));
        GameInfo *game = library->game(QStringLiteral("quest"));
        // 600 x 800 has the same 3:4 shape as the 150 x 200 cover, so scaling keeps both colour
        // halves whole.
        game->coverUrl = writeImage(dir + QStringLiteral("/quest.png"), QSize(600, 800));
        GameInfo *broken = library->game(QStringLiteral("racer"));
        broken->coverUrl = dir + QStringLiteral("/not-an-image.png");
        QFile junk(broken->coverUrl);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no picture here");
        // Closing writes the buffered text out before the model gets to read the file.
        junk.close();

        LibraryModel model(library, queue);
        const QSize logical(150, 200);
        // The size is passed in device pixels: at a ratio of 2 the 150 x 200 cover becomes 300 x
        // 400.
        model.setCoverSize(logical * ratio, ratio);
        const QModelIndex questRow = model.index(model.rowOf(QStringLiteral("quest")));
        const QModelIndex brokenRow = model.index(model.rowOf(QStringLiteral("racer")));
        // Asked for, not there yet: the delegate paints the tile meanwhile.
        QVERIFY(model.data(questRow, LibraryModel::CoverRole).value<QPixmap>().isNull());
        // No events are processed between the first request and this line, so a report that
        // arrives through the event loop is still recorded.
        QSignalSpy changed(&model, &LibraryModel::dataChanged);
        // The value is dropped on purpose; asking for the cover is what makes the model try the
        // file.
        model.data(brokenRow, LibraryModel::CoverRole);
        QTRY_VERIFY(!model.data(questRow, LibraryModel::CoverRole).value<QPixmap>().isNull());
        const QPixmap cover = model.data(questRow, LibraryModel::CoverRole).value<QPixmap>();
        QCOMPARE(cover.size(), logical * ratio);
        QCOMPARE(cover.devicePixelRatio(), ratio);
        // The left half of the picture is orange, the right blue.
        const QImage image = cover.toImage();
        // Sampled in the middle of each half, away from the seam: x is 75 and 225 in a cover 300
        // wide. Orange has a red value of 255 and blue one of 61, and the reverse holds for the
        // blue channel, so 200 separates them clearly.
        QVERIFY(image.pixelColor(image.width() / 4, image.height() / 2).red() > 200);
        QVERIFY(image.pixelColor(3 * image.width() / 4, image.height() / 2).blue() > 200);

        // A file that is no picture leaves the tile; only the good cover
        // was reported.
        QTest::qWait(100);
        // The pause before this gives the broken file time to be handled, so that a wrong report
        // would have arrived.
        QVERIFY(model.data(brokenRow, LibraryModel::CoverRole).value<QPixmap>().isNull());
        for (const QList<QVariant> &report : std::as_const(changed))
            QCOMPARE(report.at(0).toModelIndex(), questRow);
    }

private:
    // Both are created in init() and deleted in cleanup(); models and pages just borrow them.
    DownloadQueue *queue = nullptr;
    GameLibrary *library = nullptr;
};

ORVANE_TEST_MAIN_WITH(QApplication, LibraryPageTest)
#include "tst_librarypage.moc"
