#include "testdatabase.h"
#include "testprofile.h"

#include "base/config.h"
#include "data/database.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "ui/adddownloaddialog.h"
#include "ui/downloadpage.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/gameiconwidget.h"
#include "ui/librarymodel.h"
#include "ui/librarypage.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/settingsdialog.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Stores `count` games named "Game 0000" ... in the library, in an order of
// their own so that nothing depends on the order rows come back in.
void storeGames(int count, const QString &installedDir = QString(), int played = -1)
{
    QList<GameInfo *> games;
    std::vector<std::unique_ptr<GameInfo>> owned;
    for (int i = count - 1; i >= 0; --i) {
        auto game = std::make_unique<GameInfo>();
        game->id = QStringLiteral("g%1").arg((i * 7919) % 100000);
        game->name = QStringLiteral("Game %1").arg(i, 4, 10, QLatin1Char('0'));
        game->addedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
        if (!installedDir.isEmpty() && i % 100 == 50) {
            game->filePath = installedDir + QLatin1Char('/') + game->id;
            QFile file(game->filePath);
            file.open(QIODevice::WriteOnly);
        }
        if (i == played)
            game->lastPlayedAt = QDateTime(QDate(2026, 2, 2), QTime(0, 0));
        games.append(game.get());
        owned.push_back(std::move(game));
    }
    QVERIFY(Database::instance()->saveGames(games));
}

QStringList rowNames(MainWindow &window)
{
    QList<GameIconWidget *> icons = window.findChild<TitleBar *>()->findChildren<GameIconWidget *>();
    std::sort(icons.begin(), icons.end(),
              [](const GameIconWidget *a, const GameIconWidget *b) { return a->x() < b->x(); });
    QStringList names;
    for (const GameIconWidget *icon : icons)
        names << icon->gameInfo()->name;
    return names;
}

QWidget *currentPage(MainWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("contentStack"))->currentWidget();
}

bool showAndActivate(MainWindow &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Window shortcuts answer only in the active window. Other tests on the same
// display take the focus at will, so the window is made active in Qt's eyes
// right before each key.
void press(MainWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, key, modifiers);
}

// Closes the next modal dialog of type T that opens, and says whether one did.
template <typename T>
void rejectNextDialog(bool *seen, int triesLeft = 100)
{
    QTimer::singleShot(50, [seen, triesLeft] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            *seen = true;
            dialog->reject();
        } else if (triesLeft > 0) {
            rejectNextDialog<T>(seen, triesLeft - 1);
        }
    });
}

} // namespace

// The window with a library larger than the title bar: where it starts, the
// short row, the order of games, and the keyboard.
class MainWindowLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Config *config = Config::instance();
        config->setMaxConcurrent(0);
        config->setManifestApiUrl(QString());
        config->setMinimizeToTray(false);
        QVERIFY(Database::instance()->open());
    }

    void init()
    {
        TestDatabase::clearLibraryAndQueue();
        Config::instance()->setWindowGeometry(QString());
        Config::instance()->setManifestApiUrl(QString());
    }

    void startPageFollowsTheLibrarySize_data()
    {
        QTest::addColumn<int>("games");
        QTest::addColumn<QString>("page");
        QTest::newRow("empty") << 0 << "DownloadPage";
        QTest::newRow("fits the bar") << 16 << "GameDetailPage";
        QTest::newRow("more than the bar") << 17 << "LibraryPage";
    }

    void startPageFollowsTheLibrarySize()
    {
        QFETCH(int, games);
        QFETCH(QString, page);
        storeGames(games);
        Session session;
        MainWindow window(session);
        QCOMPARE(QString::fromLatin1(currentPage(window)->metaObject()->className()), page);
        if (games > 0) {
            QCOMPARE(rowNames(window).size(), qMin(games, 16));
            QTRY_COMPARE(window.findChild<LibraryPage *>()->model()->rowCount(), games);
        }
    }

    void shortRowIsStableAndPutsPlayedAndInstalledFirst()
    {
        storeGames(300, TestProfile::freshDir(QStringLiteral("installed")), 123);
        QStringList first;
        {
            Session session;
            MainWindow window(session);
            first = rowNames(window);
        }
        // The played game, then the installed ones in name order, then the
        // rest in name order up to the row's length.
        QCOMPARE(first.size(), 16);
        QCOMPARE(first.mid(0, 4), (QStringList{"Game 0123", "Game 0050", "Game 0150", "Game 0250"}));
        QCOMPARE(first.mid(4, 3), (QStringList{"Game 0000", "Game 0001", "Game 0002"}));
        // The next start reads the rows in whatever order the file gives.
        Session againSession;
        MainWindow again(againSession);
        QCOMPARE(rowNames(again), first);
        LibraryPage *library = again.findChild<LibraryPage *>();
        library->model()->flush();
        QCOMPARE(library->model()->gameAt(0)->name, QStringLiteral("Game 0000"));
        QCOMPARE(library->model()->gameAt(299)->name, QStringLiteral("Game 0299"));
    }

    void libraryOpensTheGamesPage()
    {
        storeGames(40);
        Session session;
        MainWindow window(session);
        QVERIFY(showAndActivate(window));
        auto *library = window.findChild<LibraryPage *>();
        QCOMPARE(currentPage(window), library);
        QTest::keyClicks(library->searchField(), QStringLiteral("0033"));
        QCOMPARE(library->model()->rowCount(), 1);
        QTest::keyClick(library->searchField(), Qt::Key_Return);
        QCOMPARE(currentPage(window), window.findChild<GameDetailPage *>());
        // The page shows the game chosen, which is not in the bar's row.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Game 0033"));
    }

    void shortcuts()
    {
        storeGames(40);
        Session session;
        MainWindow window(session);
        QVERIFY(showAndActivate(window));
        auto *library = window.findChild<LibraryPage *>();
        auto *downloads = window.findChild<DownloadPage *>();
        auto *detail = window.findChild<GameDetailPage *>();
        auto *titleSearch = window.findChild<QLineEdit *>(QStringLiteral("gameSearchEdit"));
        QVERIFY(library && downloads && detail && titleSearch);

        press(window, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(currentPage(window), downloads);
        press(window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(titleSearch->hasFocus());
        press(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(currentPage(window), library);
        press(window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(library->searchField()->hasFocus());
        // Without a game shown yet, the library's first game.
        press(window, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(currentPage(window), detail);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Game 0000"));

        // Esc closes the friends panel, and otherwise is left to the focus.
        auto *friends = window.findChild<FriendsPanel *>();
        window.findChild<TitleBar *>()->showFriends();
        QVERIFY(friends->isVisible());
        press(window, Qt::Key_Escape);
        QVERIFY(!friends->isVisible());

        bool added = false;
        rejectNextDialog<AddDownloadDialog>(&added);
        press(window, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(added);
        bool settings = false;
        rejectNextDialog<SettingsDialog>(&settings);
        press(window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(settings);

        // F5 asks the catalogue again: an address nobody answers fails.
        Config::instance()->setManifestApiUrl(QStringLiteral("http://127.0.0.1:9/games.json"));
        QSignalSpy failed(session.catalogue(), &GameManifest::fetchFailed);
        press(window, Qt::Key_F5);
        QTRY_COMPARE(failed.count(), 1);
    }
};

ORVANE_TEST_MAIN_WITH(QApplication, MainWindowLibraryTest)
#include "tst_mainwindowlibrary.moc"
