/*
 * Exercises the title bar and its game icons from outside: children are found by object name,
 * tooltip or accessible name, games are added, and the tests then read layout, signals, selection
 * marks and painted pixels. The test object owns the game records that bars and icons point to, so
 * cleanup runs pending widget deletions before it frees the records. Work that finishes later,
 * such as building icons for a shown bar, decoding covers or deleting widgets, is awaited with
 * retrying macros or flushDeletes, while results due within the call are checked at once. The
 * toolbar glyphs are probed at chosen points.
 */
#include "games/gameinfo.h"
#include "ui/imagecache.h"
#include "testprofile.h"
#include "ui/gameiconwidget.h"
#include "ui/palette.h"
#include "ui/titlebar.h"
#include "ui/toolbarglyphs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtMath>
#include <QtTest>

namespace {

// Reads the pixmap's own pixels. On a pixmap with a device pixel ratio of 2 the centre of a
// 36-pixel tile is therefore at 36 and not at 18.
QColor pixel(const QPixmap &pixmap, int x, int y)
{
    return pixmap.toImage().pixelColor(x, y);
}

// Renders the widget together with its children, so for an icon the result includes the image
// label and the selection marker.
QColor pixel(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

// Close enough to tell painted colours apart after antialiasing.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    // Alpha is compared as well, so a transparent pixel does not pass for an opaque one with the
    // same red, green and blue.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

// processEvents() alone leaves objects waiting after deleteLater() from the same event loop level,
// so their deletion events are sent explicitly. The events that follow from the deletions are then
// processed.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Writes a 64 by 64 image in one colour and returns its path. Scaling leaves a uniform colour as
// it is, so a test can recognise the cover by a single pixel in the middle of the tile.
QString solidImage(const QString &name, const QColor &colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = TestProfile::freshDir(name) + QStringLiteral("/cover.png");
    image.save(path);
    return path;
}

// An event filter that counts the paint events of the object on which it is installed.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event continue to the widget, which paints as usual while being
        // counted.
        return false;
    }
};

// Records the presses that travel past a child.
class PressRecorder : public QWidget
{
public:
    int presses = 0;

protected:
    // Counts without calling the base class, which would ignore the event and send it further up.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A label or button of the bar as a user finds it: by object name, or by the
// tooltip or accessible name it offers.
QPushButton *buttonNamed(QWidget &bar, const QString &text)
{
    // The text must match exactly, and the first match wins. "All Downloads" is found by its
    // accessible name, because its tooltip also carries the shortcut: "All Downloads (Ctrl+3)".
    // Without a match the result is null.
    const QList<QPushButton *> buttons = bar.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->toolTip() == text || button->accessibleName() == text)
            return button;
    }
    return nullptr;
}

// Looks up the bar's children once, at construction. The pointers are not owned and hold only as
// long as the bar lives. A part that is not found stays null, so a test checks complete() before
// it uses them.
struct BarParts
{
    explicit BarParts(TitleBar &bar)
        : logoLabel(bar.findChild<QLabel *>(QStringLiteral("titleBarLogo")))
        , titleLabel(bar.findChild<QLabel *>(QStringLiteral("titleBarTitle")))
        , userLabel(bar.findChild<QLabel *>(QStringLiteral("titleBarUser")))
        , scrollArea(bar.findChild<QScrollArea *>(QStringLiteral("gameScrollArea")))
        , iconsContainer(bar.findChild<QWidget *>(QStringLiteral("gameIconsContainer")))
        , iconsLayout(iconsContainer ? qobject_cast<QHBoxLayout *>(iconsContainer->layout()) : nullptr)
        , downloadsButton(buttonNamed(bar, QStringLiteral("All Downloads")))
        , libraryButton(buttonNamed(bar, QStringLiteral("Library")))
        , addDownloadButton(buttonNamed(bar, QStringLiteral("Add a Download")))
        , settingsButton(buttonNamed(bar, QStringLiteral("Settings")))
        , friendsButton(buttonNamed(bar, QStringLiteral("Friends")))
        , minimizeButton(buttonNamed(bar, QStringLiteral("Minimize")))
        , maximizeButton(buttonNamed(bar, QStringLiteral("Maximize")))
        , closeButton(buttonNamed(bar, QStringLiteral("Close")))
    {
    }

    // Every part above was found.
    bool complete() const
    {
        return logoLabel && titleLabel && userLabel && scrollArea && iconsContainer && iconsLayout
            && downloadsButton && libraryButton && addDownloadButton && settingsButton && friendsButton
            && minimizeButton && maximizeButton && closeButton;
    }

    QLabel *logoLabel;
    QLabel *titleLabel;
    QLabel *userLabel;
    QScrollArea *scrollArea;
    QWidget *iconsContainer;
    // Must stay declared after iconsContainer. Members are initialised in declaration order, and
    // the lookup of the layout reads the container pointer.
    QHBoxLayout *iconsLayout;
    QPushButton *downloadsButton;
    QPushButton *libraryButton;
    QPushButton *addDownloadButton;
    QPushButton *settingsButton;
    QPushButton *friendsButton;
    QPushButton *minimizeButton;
    QPushButton *maximizeButton;
    QPushButton *closeButton;
};

// The image and the name of a game icon.
QLabel *imageOf(QWidget *icon)
{
    // Accepts null, so the result of a lookup that found no icon can be passed straight in.
    return icon ? icon->findChild<QLabel *>(QStringLiteral("gameIconImage")) : nullptr;
}

QLabel *nameOf(QWidget *icon)
{
    return icon ? icon->findChild<QLabel *>(QStringLiteral("gameIconName")) : nullptr;
}

} // namespace

// QtTest calls init before and cleanup after each test function, and does so for each data row
// too, so every run starts with an empty list of games.
class TitleBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void buttonsEmit_data();
    void buttonsEmit();
    void addGameAppendsCompactIcons();
    void clickSelectsBeforeGameSelected();
    void setSelectedGameWithUnknownId();
    void removeGame();
    void manyGamesScrollWithoutBars();
    void wheelScrollsTheGameRow_data();
    void wheelScrollsTheGameRow();
    void compactIconNamesItsGame();

    void placeholderTile_data();
    void placeholderTile();
    void coverImage();
    void coverIsSharpAtTheScreenRatio();
    void coverFromImageCache();
    void compactAndWideForms();
    void selectionMarker_data();
    void selectionMarker();
    void setSelectedTwiceRepaintsOnce();
    void pressTravelsOn();

    void glyphs();
    void gearHasTeeth_data();
    void gearHasTeeth();

    void crowdedRowKeepsControlsAndSelectionInView();
    void batchOnAShownBarIsBuiltByTheEventLoop();
    void coversAreReadOnlyNearTheView();
    void coverArrivalReachesOnlyItsIcons();
    void findGameByName_data();
    void findGameByName();
    void downloadsButtonUnmarksTheGame();
    void setRowKeepsIconsAndOrder();
    void arrowsOnlyWhenTheRowOverflows();
    void searchListIsWideAndCoversEveryGame();

private:
    // Creates a record that belongs to the fixture. Callers pass the pointer to bars and icons and
    // do not delete it.
    GameInfo *makeGame(const QString &id, const QString &name);
    bool showCrowdedBar(TitleBar &bar);
    // Owns the records made during the current test, in the order of their creation. cleanup
    // deletes them.
    QList<GameInfo *> games;
};

void TitleBarTest::initTestCase()
{
    // Lets the signal spies store GameInfo pointers as signal arguments, which some tests read
    // back with value<GameInfo *>().
    qRegisterMetaType<GameInfo *>();
}

void TitleBarTest::init()
{
    games.clear();
}

void TitleBarTest::cleanup()
{
    // Icons waiting for deletion may still point to their games, so they go first. Bars local to a
    // test function are already destroyed by the time cleanup runs.
    flushDeletes();
    qDeleteAll(games);
    games.clear();
}

GameInfo *TitleBarTest::makeGame(const QString &id, const QString &name)
{
    auto *game = new GameInfo;
    game->id = id;
    game->name = name;
    games.append(game);
    return game;
}

// Far more games than an 800-pixel row holds (ids g0..g39), shown and exposed.
bool TitleBarTest::showCrowdedBar(TitleBar &bar)
{
    // Forty icons of 44 pixels with 39 gaps of 4 need 1916 pixels, more than twice the width of
    // the bar.
    for (int i = 0; i < 40; ++i)
        bar.addGame(makeGame(QStringLiteral("g%1").arg(i), QStringLiteral("Game %1").arg(i)));
    bar.resize(800, 56);
    bar.show();
    // Failure is reported through the return value, so the QVERIFY in the calling test ends that
    // test. A QVERIFY in here would only leave the helper.
    if (!QTest::qWaitForWindowExposed(&bar))
        return false;
    QCoreApplication::processEvents();
    return true;
}

void TitleBarTest::construction()
{
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    QCOMPARE(bar.objectName(), QStringLiteral("titleBar"));
    // Equal minimum and maximum make the height fixed, whatever the window or the row contains.
    QCOMPARE(bar.minimumHeight(), 56);
    QCOMPARE(bar.maximumHeight(), 56);

    QCOMPARE(parts.titleLabel->text(), QStringLiteral("Orvane"));
    QCOMPARE(parts.logoLabel->pixmap().size(), QSize(28, 28));
    QCOMPARE(parts.logoLabel->parentWidget()->maximumWidth(), 160);
    QCOMPARE(parts.userLabel->text(), QStringLiteral("Player"));

    QVERIFY(parts.scrollArea->widgetResizable());
    QCOMPARE(parts.scrollArea->frameShape(), QFrame::NoFrame);
    QCOMPARE(parts.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(parts.scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The container has to be the scroll area's own widget, since that is what moves when the row
    // scrolls.
    QCOMPARE(parts.scrollArea->widget(), parts.iconsContainer);
    QCOMPARE(parts.iconsLayout->spacing(), 4);
    QCOMPARE(parts.iconsLayout->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // "All Downloads" stands outside the scrolling row, so no number of
    // games can push it out of view.
    QVERIFY(!parts.scrollArea->isAncestorOf(parts.downloadsButton));

    // The array order is the expected order from left to right. The three window buttons have
    // empty tooltips, so buttonNamed found them by accessible name. For maximize the expected icon
    // size is the default of a plain button, asked from Qt at run time instead of written as a
    // number.
    const struct {
        QPushButton *button;
        const char *name;
        QSize size;
        QSize iconSize;
        const char *tip;
    } expected[] = {
        {parts.downloadsButton, "topBarBtn", {44, 44}, {22, 22}, "All Downloads (Ctrl+3)"},
        {parts.libraryButton, "topBarBtn", {44, 44}, {22, 22}, "Library (Ctrl+1)"},
        {parts.addDownloadButton, "topBarAddBtn", {36, 36}, {20, 20}, "Add a Download (Ctrl+N)"},
        {parts.settingsButton, "topBarBtn", {36, 36}, {20, 20}, "Settings (Ctrl+,)"},
        {parts.friendsButton, "topBarBtn", {36, 36}, {20, 20}, "Friends"},
        {parts.minimizeButton, "titleBarBtn", {46, 36}, {16, 16}, ""},
        {parts.maximizeButton, "titleBarBtn", {46, 36}, QPushButton().iconSize(), ""},
        {parts.closeButton, "titleBarCloseBtn", {46, 36}, {16, 16}, ""},
    };
    bar.resize(1200, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Starts at -1 so that a first button at column 0 would pass too.
    int previousX = -1;
    for (const auto &e : expected) {
        QVERIFY(e.button);
        QCOMPARE(e.button->objectName(), QLatin1String(e.name));
        QCOMPARE(e.button->size(), e.size);
        QCOMPARE(e.button->iconSize(), e.iconSize);
        QCOMPARE(e.button->toolTip(), QLatin1String(e.tip));
        QVERIFY(!e.button->icon().isNull());
        const int x = e.button->mapTo(&bar, QPoint(0, 0)).x();
        // Strictly increasing positions prove the order, including for buttons that sit in
        // different child containers, because they are all mapped to bar coordinates.
        QVERIFY2(x > previousX, e.tip);
        previousX = x;
    }
    // The window buttons close the row at the right edge; the user label
    // comes before the bar's own buttons.
    QCOMPARE(parts.closeButton->mapTo(&bar, QPoint(parts.closeButton->width() - 1, 0)).x(),
             bar.width() - 1);
    // Compares left edges in bar coordinates, since the two widgets need not share a parent.
    QVERIFY(parts.userLabel->mapTo(&bar, QPoint(0, 0)).x()
            < parts.addDownloadButton->mapTo(&bar, QPoint(0, 0)).x());
}

void TitleBarTest::buttonsEmit_data()
{
    QTest::addColumn<QString>("button");
    // The signal is stored as the text that SIGNAL() produces. The test builds its list with the
    // same macro, so the two can be compared byte by byte.
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("minimize") << "minimize" << QByteArray(SIGNAL(minimizeClicked()));
    QTest::newRow("maximize") << "maximize" << QByteArray(SIGNAL(maximizeClicked()));
    QTest::newRow("close") << "close" << QByteArray(SIGNAL(closeClicked()));
    QTest::newRow("all downloads") << "downloads" << QByteArray(SIGNAL(showDownloads()));
    QTest::newRow("library") << "library" << QByteArray(SIGNAL(showLibrary()));
    QTest::newRow("friends") << "friends" << QByteArray(SIGNAL(showFriends()));
    QTest::newRow("add download") << "add" << QByteArray(SIGNAL(addDownloadClicked()));
    QTest::newRow("settings") << "settings" << QByteArray(SIGNAL(settingsClicked()));
}

void TitleBarTest::buttonsEmit()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    // Translates the short names in the data rows into buttons of the bar that was just created,
    // as the table function runs before any bar exists.
    const QHash<QString, QPushButton *> buttons = {
        {QStringLiteral("minimize"), parts.minimizeButton},
        {QStringLiteral("maximize"), parts.maximizeButton},
        {QStringLiteral("close"), parts.closeButton},
        {QStringLiteral("downloads"), parts.downloadsButton},
        {QStringLiteral("library"), parts.libraryButton},
        {QStringLiteral("friends"), parts.friendsButton},
        {QStringLiteral("add"), parts.addDownloadButton},
        {QStringLiteral("settings"), parts.settingsButton},
    };
    // Lists the signals of all eight buttons, so that a click can be checked for what it must not
    // emit as well as for what it must.
    const char *all[] = {SIGNAL(minimizeClicked()), SIGNAL(maximizeClicked()), SIGNAL(closeClicked()),
                         SIGNAL(settingsClicked()), SIGNAL(addDownloadClicked()),
                         SIGNAL(showDownloads()), SIGNAL(showFriends()), SIGNAL(showLibrary())};
    QList<QSignalSpy *> spies;
    for (const char *s : all)
        spies.append(new QSignalSpy(&bar, s));
    QSignalSpy selected(&bar, &TitleBar::gameSelected);

    buttons.value(button)->click();
    // Spy i watches signal i, so the same index gives the expected count: 1 for the signal of the
    // row and 0 for the other seven.
    for (int i = 0; i < spies.size(); ++i)
        QCOMPARE(spies.at(i)->count(), QByteArray(all[i]) == signal ? 1 : 0);
    // Pressing a button of the bar is not a choice of game.
    QCOMPARE(selected.count(), 0);
    // The spies were created without a parent and are freed here.
    qDeleteAll(spies);
}

void TitleBarTest::addGameAppendsCompactIcons()
{
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    GameInfo *first = makeGame(QStringLiteral("a"), QStringLiteral("Alpha"));
    GameInfo *second = makeGame(QStringLiteral("b"), QStringLiteral("Beta"));
    bar.addGame(first);
    bar.addGame(second);

    QVERIFY(bar.iconFor(QStringLiteral("a")) && bar.iconFor(QStringLiteral("b")));
    QVERIFY(bar.iconFor(QStringLiteral("a")) != bar.iconFor(QStringLiteral("b")));
    QCOMPARE(parts.iconsLayout->count(), 2);
    // The layout order has to follow the order of the addGame calls.
    QCOMPARE(parts.iconsLayout->itemAt(0)->widget(), bar.iconFor(QStringLiteral("a")));
    QCOMPARE(parts.iconsLayout->itemAt(1)->widget(), bar.iconFor(QStringLiteral("b")));
    GameIconWidget *icon = bar.iconFor(QStringLiteral("a"));
    QCOMPARE(icon->parentWidget(), parts.iconsContainer);
    QVERIFY(icon->isCompact());
    QCOMPARE(icon->size(), QSize(44, 44));
    QVERIFY(!icon->isHidden());
    QCOMPARE(icon->gameInfo(), first);

    // A second icon for the same id replaces the table entry only.
    bar.addGame(first);
    // The layout now holds a, b and a again. iconFor returns the newest icon for a, at index 2,
    // while the one at index 0 remains in the row without an entry.
    QCOMPARE(parts.iconsLayout->count(), 3);
    QCOMPARE(bar.iconFor(QStringLiteral("a")), parts.iconsLayout->itemAt(2)->widget());
    QCOMPARE(bar.iconFor(QStringLiteral("b")), parts.iconsLayout->itemAt(1)->widget());
    // The untracked first icon is left alone by selection.
    bar.setSelectedGame(QStringLiteral("a"));
    QVERIFY(!qobject_cast<GameIconWidget *>(parts.iconsLayout->itemAt(0)->widget())->isSelected());
}

void TitleBarTest::clickSelectsBeforeGameSelected()
{
    TitleBar bar;
    const QStringList ids = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (const QString &id : ids)
        bar.addGame(makeGame(id, id.toUpper()));
    // Marks another game first, so the click has to move the mark and not just set one.
    bar.setSelectedGame(QStringLiteral("a"));

    QStringList seenSelected;
    GameInfo *reported = nullptr;
    // The slot runs inside the emission, because sender and receiver share a thread. It therefore
    // records the marks as a listener sees them when the signal arrives, not as they are after the
    // click has been handled.
    connect(&bar, &TitleBar::gameSelected, this, [&](GameInfo *game) {
        reported = game;
        for (const QString &id : ids) {
            if (bar.iconFor(id)->isSelected())
                seenSelected.append(id);
        }
    });
    QTest::mouseClick(bar.iconFor(QStringLiteral("b")), Qt::LeftButton);
    // The games were made in the order a, b, c, so index 1 is the record of b.
    QCOMPARE(reported, games.at(1));
    // Exactly one id means both that b was already marked and that a had already lost its mark
    // when the signal went out.
    QCOMPARE(seenSelected, QStringList{QStringLiteral("b")});

    // Only the left button selects.
    reported = nullptr;
    QTest::mouseClick(bar.iconFor(QStringLiteral("c")), Qt::RightButton);
    QVERIFY(!reported);
    // The right click leaves the earlier choice in place as well as staying silent.
    QVERIFY(bar.iconFor(QStringLiteral("b"))->isSelected());
}

void TitleBarTest::setSelectedGameWithUnknownId()
{
    TitleBar bar;
    bar.addGame(makeGame(QStringLiteral("a"), QStringLiteral("A")));
    bar.addGame(makeGame(QStringLiteral("b"), QStringLiteral("B")));
    bar.setSelectedGame(QStringLiteral("b"));
    QVERIFY(bar.iconFor(QStringLiteral("b"))->isSelected());
    QVERIFY(!bar.iconFor(QStringLiteral("a"))->isSelected());

    // An id without a game clears the selection instead of keeping the previous one.
    bar.setSelectedGame(QStringLiteral("nope"));
    const QList<GameIconWidget *> icons = bar.findChildren<GameIconWidget *>();
    // Makes sure that the loop below has icons to look at, as it would pass on an empty list.
    QCOMPARE(icons.size(), 2);
    for (GameIconWidget *icon : icons)
        QVERIFY(!icon->isSelected());
}

void TitleBarTest::removeGame()
{
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    bar.addGame(makeGame(QStringLiteral("a"), QStringLiteral("A")));
    bar.addGame(makeGame(QStringLiteral("b"), QStringLiteral("B")));

    // Removing an id that the bar does not hold changes nothing.
    bar.removeGame(QStringLiteral("unknown"));
    QVERIFY(bar.iconFor(QStringLiteral("a")) && bar.iconFor(QStringLiteral("b")));
    QCOMPARE(parts.iconsLayout->count(), 2);

    // A QPointer becomes null when its widget is destroyed, which makes the moment of deletion
    // observable.
    QPointer<GameIconWidget> icon = bar.iconFor(QStringLiteral("a"));
    bar.removeGame(QStringLiteral("a"));
    QVERIFY(!bar.iconFor(QStringLiteral("a")));
    QVERIFY(bar.iconFor(QStringLiteral("b")));
    // The icon has left the table and the layout as soon as the call returns, even though the
    // widget itself still exists.
    QCOMPARE(parts.iconsLayout->count(), 1);
    QCOMPARE(parts.iconsLayout->indexOf(icon.data()), -1);
    QVERIFY(icon); // deleted later, not at once
    flushDeletes();
    QVERIFY(!icon);
}

void TitleBarTest::manyGamesScrollWithoutBars()
{
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    QVERIFY(showCrowdedBar(bar));

    QScrollBar *horizontal = parts.scrollArea->horizontalScrollBar();
    // A maximum above 0 shows that the row is wider than its viewport. Scrolling remains possible
    // although both scroll bars are hidden.
    QVERIFY(horizontal->maximum() > 0);
    QVERIFY(!horizontal->isVisible());
    QVERIFY(!parts.scrollArea->verticalScrollBar()->isVisible());
    QCOMPARE(bar.height(), 56);
    // Icons keep their size instead of being squeezed into the row.
    QCOMPARE(bar.iconFor(QStringLiteral("g39"))->size(), QSize(44, 44));
    horizontal->setValue(horizontal->maximum());
    // The scroll bar clamps its value, so this confirms that the far end can be reached while the
    // bar is invisible.
    QCOMPARE(horizontal->value(), horizontal->maximum());
}

void TitleBarTest::wheelScrollsTheGameRow_data()
{
    // An angle of 120 is one notch of a common wheel. Negative values turn towards the user or to
    // the right, and both must move the row forward.
    QTest::addColumn<QPoint>("angle");
    QTest::newRow("vertical wheel") << QPoint(0, -120);
    QTest::newRow("horizontal wheel") << QPoint(-120, 0);
}

void TitleBarTest::wheelScrollsTheGameRow()
{
    QFETCH(QPoint, angle);
    TitleBar bar;
    const BarParts parts(bar);
    QVERIFY(parts.complete());
    QVERIFY(showCrowdedBar(bar));
    QScrollBar *horizontal = parts.scrollArea->horizontalScrollBar();
    QCOMPARE(horizontal->value(), 0);

    // A turn over an icon reaches the row's viewport, because the icons do
    // not take wheel events; a sent event does not travel up, so it goes
    // to the viewport directly.
    QWidget *viewport = parts.scrollArea->viewport();
    // The middle of the viewport, given to the event both locally and in global coordinates.
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    const auto turn = [&](const QPoint &delta) {
        QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    turn(angle);
    const int once = horizontal->value();
    // Any advance will do, since the step size is not fixed by this test.
    QVERIFY(once > 0);
    turn(angle);
    QVERIFY(horizontal->value() > once);
    turn(-angle);
    turn(-angle);
    // Two turns back undo two turns forward exactly, so both directions use the same step. If the
    // row had hit its end on the way, the distances would differ.
    QCOMPARE(horizontal->value(), 0);

    // Far enough, the last game comes into view.
    for (int i = 0; i < 60; ++i)
        turn(angle);
    // Sixty turns are more than the row needs, so the value must have stopped at the maximum.
    QCOMPARE(horizontal->value(), horizontal->maximum());
}

void TitleBarTest::compactIconNamesItsGame()
{
    TitleBar bar;
    bar.addGame(makeGame(QStringLiteral("e1"), QStringLiteral("Extra One")));
    bar.addGame(makeGame(QStringLiteral("e2"), QStringLiteral("Extra Two")));
    // Same initial, no cover: only the name tells the tiles apart.
    QCOMPARE(bar.iconFor(QStringLiteral("e1"))->toolTip(), QStringLiteral("Extra One"));
    QCOMPARE(bar.iconFor(QStringLiteral("e2"))->toolTip(), QStringLiteral("Extra Two"));
}

void TitleBarTest::placeholderTile_data()
{
    QTest::addColumn<QString>("name");
    // Names a second game whose tile must look the same. It consists of just the expected letter,
    // which shows that the tile uses the first character in upper case.
    QTest::addColumn<QString>("sameAs");
    QTest::newRow("lower-case initial") << "nebula drift" << "N";
    QTest::newRow("upper-case initial") << "Nebula" << "N";
    QTest::newRow("single character") << "q" << "Q";
}

void TitleBarTest::placeholderTile()
{
    QFETCH(QString, name);
    QFETCH(QString, sameAs);
    GameIconWidget icon(makeGame(QStringLiteral("x"), name));
    GameIconWidget reference(makeGame(QStringLiteral("y"), sameAs));
    // A different letter as a counter-check: without it, tiles that all came out blank would pass
    // the comparison with the reference.
    GameIconWidget other(makeGame(QStringLiteral("z"), QStringLiteral("W")));
    GameIconWidget empty(makeGame(QStringLiteral("e"), QString()));
    for (GameIconWidget *w : {&icon, &reference, &other, &empty})
        w->setCompact(true);

    const QImage image = imageOf(&icon)->pixmap().toImage();
    QCOMPARE(image.size(), QSize(36, 36));
    // Compares the complete images, so the letter, its position and the background must all agree.
    QCOMPARE(image, imageOf(&reference)->pixmap().toImage());
    QVERIFY(image != imageOf(&other)->pixmap().toImage());
    // Rounded tile: transparent corner, tile colour at the rim.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    // Column 18 of row 2 is the middle of the upper rim, above the letter, where just the tile
    // colour is expected.
    QVERIFY(near(image.pixelColor(18, 2), QColor(QStringLiteral("#2a3040"))));

    // An empty name leaves the tile without a letter.
    const QImage blank = imageOf(&empty)->pixmap().toImage();
    // Checks the inner square from 6 to 29, where a letter would be drawn. The rounded corners lie
    // outside it.
    for (int y = 6; y < 30; ++y)
        for (int x = 6; x < 30; ++x)
            QCOMPARE(blank.pixelColor(x, y), QColor(QStringLiteral("#2a3040")));
    QVERIFY(blank != image);

    // The wide form draws a 40-pixel tile and shows the name.
    icon.setCompact(false);
    // Switching the form redraws the tile in its new size and does not merely enlarge the label
    // around it.
    QCOMPARE(imageOf(&icon)->pixmap().size(), QSize(40, 40));
    QCOMPARE(nameOf(&icon)->text(), name);
}

void TitleBarTest::coverImage()
{
    GameInfo *game = makeGame(QStringLiteral("c"), QStringLiteral("Cover"));
    // Set before the icon is created, so the icon finds the cover path on its own without a call
    // to updateIcon().
    game->localCoverPath = solidImage(QStringLiteral("cover"), QColor(200, 40, 40));
    GameIconWidget icon(game);
    icon.setCompact(true);
    // Decoded off the window's thread: the tile stands in meanwhile.
    QTRY_VERIFY(near(pixel(imageOf(&icon)->pixmap(), 18, 18), QColor(200, 40, 40)));
    const QPixmap pixmap = imageOf(&icon)->pixmap();
    QCOMPARE(pixmap.size(), QSize(36, 36));
    QCOMPARE(pixel(pixmap, 0, 0).alpha(), 0); // clipped to the rounded square

    // A path that does not load falls back to the letter tile.
    game->localCoverPath = TestProfile::root() + QStringLiteral("/missing.png");
    // The record is a plain struct that cannot announce a change, so the icon is told to look
    // again.
    icon.updateIcon();
    // The red cover would also fill the point at (18, 2), so finding the tile colour there proves
    // that the old picture is gone.
    QVERIFY(near(pixel(imageOf(&icon)->pixmap(), 18, 2), QColor(QStringLiteral("#2a3040"))));
}

// A cover and a letter tile have as many pixels as the screen shows: at 2x
// (TitleBarScaledTest runs this case with QT_SCALE_FACTOR=2) a 36-pixel tile
// is 72 device pixels, not 36 stretched.
void TitleBarTest::coverIsSharpAtTheScreenRatio()
{
    GameInfo *game = makeGame(QStringLiteral("sharp"), QStringLiteral("Sharp"));
    GameIconWidget icon(game);
    icon.setCompact(true);
    const qreal ratio = icon.devicePixelRatioF();
    // Guards the scaled run: had the factor not taken effect, the checks below would pass at ratio
    // 1 without having tested anything sharper.
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2)
        QCOMPARE(ratio, 2.0);
    // Rounds up, so a fractional ratio never leaves the tile short of a pixel. A ratio of 1.25
    // gives 45, a ratio of 1.1 gives 40 from 39.6, and a ratio of 2 gives 72.
    const int side = qCeil(36 * ratio);
    QCOMPARE(imageOf(&icon)->pixmap().devicePixelRatio(), ratio);
    QCOMPARE(imageOf(&icon)->pixmap().size(), QSize(side, side));

    game->localCoverPath = solidImage(QStringLiteral("sharp-cover"), QColor(200, 40, 40));
    icon.updateIcon();
    // The sample point is half of the device size, since pixel() reads the pixmap's own pixels.
    QTRY_VERIFY(near(pixel(imageOf(&icon)->pixmap(), side / 2, side / 2), QColor(200, 40, 40)));
    const QPixmap cover = imageOf(&icon)->pixmap();
    QCOMPARE(cover.devicePixelRatio(), ratio);
    QCOMPARE(cover.size(), QSize(side, side));
    // Divided by its ratio, the pixmap still takes up 36 by 36 units in the layout. More pixels
    // must not make the icon larger.
    QCOMPARE(cover.deviceIndependentSize(), QSizeF(36, 36));
}

void TitleBarTest::coverFromImageCache()
{
    TitleBar bar;
    // A local cover address passes through the cache unchanged.
    GameInfo *local = makeGame(QStringLiteral("l"), QStringLiteral("Local"));
    // Here the file goes into coverUrl and localCoverPath stays empty, so the bar has to fill in
    // the path by way of the cache.
    local->coverUrl = solidImage(QStringLiteral("local-cover"), QColor(40, 200, 40));
    bar.addGame(local);
    // Covers are looked up for icons in view, once the bar is on screen.
    bar.resize(800, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Waits for the path first and for the painted cover second, because decoding starts after the
    // path is known.
    QTRY_COMPARE(local->localCoverPath, local->coverUrl);
    QTRY_VERIFY(near(pixel(imageOf(bar.iconFor(QStringLiteral("l")))->pixmap(), 18, 18),
                     QColor(40, 200, 40)));

    // A remote cover shows the tile until the cache reports the file.
    GameInfo *remote = makeGame(QStringLiteral("r"), QStringLiteral("Remote"));
    // A loopback address, so the test does not depend on an outside network. The picture is
    // supplied by hand further down.
    remote->coverUrl = QStringLiteral("http://127.0.0.1:9/cover-for-test.png");
    bar.addGame(remote);
    QCoreApplication::processEvents();
    QVERIFY(remote->localCoverPath.isEmpty());
    GameIconWidget *icon = bar.iconFor(QStringLiteral("r"));
    QVERIFY(near(pixel(imageOf(icon)->pixmap(), 18, 2), QColor(QStringLiteral("#2a3040"))));

    const QString file = solidImage(QStringLiteral("remote-cover"), QColor(40, 40, 200));
    // Emits the cache's own signal in place of a finished download, with the game's address and a
    // file that exists.
    emit ImageCache::instance()->imageReady(remote->coverUrl, file);
    // The path is stored within the emission and can be compared at once. The picture is decoded
    // afterwards, so the next check has to wait for it.
    QCOMPARE(remote->localCoverPath, file);
    QTRY_VERIFY(near(pixel(imageOf(icon)->pixmap(), 18, 18), QColor(40, 40, 200)));
}

void TitleBarTest::compactAndWideForms()
{
    GameIconWidget icon(makeGame(QStringLiteral("w"), QStringLiteral("Wide Game")));
    // A new icon starts in the wide form, so a caller that wants a tile has to ask for it.
    QVERIFY(!icon.isCompact());
    QVERIFY(!nameOf(&icon)->wordWrap());
    QCOMPARE(icon.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(icon.minimumHeight(), 56);
    QCOMPARE(icon.maximumHeight(), 56);
    QCOMPARE(icon.layout()->contentsMargins(), QMargins(12, 6, 12, 6));
    QCOMPARE(icon.layout()->spacing(), 10);
    QCOMPARE(imageOf(&icon)->size(), QSize(40, 40));
    QCOMPARE(imageOf(&icon)->alignment(), Qt::AlignCenter);

    // Minimum and maximum size coincide in the compact form, so a layout can neither stretch nor
    // squeeze the tile.
    icon.setCompact(true);
    QVERIFY(nameOf(&icon)->isHidden());
    QCOMPARE(icon.minimumSize(), QSize(44, 44));
    QCOMPARE(icon.maximumSize(), QSize(44, 44));
    QCOMPARE(icon.layout()->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(imageOf(&icon)->size(), QSize(36, 36));

    icon.setCompact(false);
    QVERIFY(!nameOf(&icon)->isHidden());
    QCOMPARE(icon.minimumHeight(), 56);
    QCOMPARE(icon.maximumHeight(), 56);
    // Going back must lift the fixed width of 44 again. Otherwise the wide form would have no room
    // for its name.
    QCOMPARE(icon.minimumWidth(), 0);
    QCOMPARE(icon.maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(icon.layout()->contentsMargins(), QMargins(12, 6, 12, 6));
    QCOMPARE(imageOf(&icon)->size(), QSize(40, 40));
}

void TitleBarTest::selectionMarker_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QPoint>("marker");
    // A point that must stay free of the accent. In the compact case the marker covers rows 41 to
    // 43 and columns 4 to 39, so (22, 42) is inside and (2, 42) is to the left of it. In the wide
    // case it covers columns 0 to 2, so column 1 is inside and column 4 is outside.
    QTest::addColumn<QPoint>("outsideMarker");
    // Compact 44 x 44: a bar 3 high along the bottom, inset 4 at each side.
    QTest::newRow("compact") << true << QPoint(22, 42) << QPoint(2, 42);
    // Wide: a bar 3 wide along the left edge, full height.
    QTest::newRow("wide") << false << QPoint(1, 28) << QPoint(4, 28);
}

void TitleBarTest::selectionMarker()
{
    QFETCH(bool, compact);
    QFETCH(QPoint, marker);
    QFETCH(QPoint, outsideMarker);
    QWidget host;
    // A plain black surrounding keeps the accent out of the picture until the marker is drawn.
    host.setStyleSheet(QStringLiteral("background-color: #000000;"));
    auto *layout = new QHBoxLayout(&host);
    auto *icon = new GameIconWidget(makeGame(QStringLiteral("s"), QStringLiteral("Sel")), &host);
    icon->setCompact(compact);
    icon->resize(compact ? QSize(44, 44) : QSize(200, 56));
    layout->addWidget(icon);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QColor accent(Palette::Accent);
    // Checked before selecting, so that the accent found afterwards can be put down to the
    // selection.
    QVERIFY(!near(pixel(icon, marker.x(), marker.y()), accent));
    icon->setSelected(true);
    QVERIFY(near(pixel(icon, marker.x(), marker.y()), accent));
    // The marker must be a bar of limited size and not a fill of the whole icon.
    QVERIFY(!near(pixel(icon, outsideMarker.x(), outsideMarker.y()), accent));
}

void TitleBarTest::setSelectedTwiceRepaintsOnce()
{
    GameIconWidget icon(makeGame(QStringLiteral("p"), QStringLiteral("Paint")));
    icon.setCompact(true);
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    // Lets the paints caused by showing the window run out before counting starts, as they would
    // otherwise be added to the first result.
    QTest::qWait(20);
    PaintCounter counter;
    icon.installEventFilter(&counter);

    icon.setSelected(true);
    QTRY_COMPARE(counter.paints, 1);
    // Setting the state that the icon already has must not schedule another paint.
    icon.setSelected(true);
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // repaint time to arrive.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 1);
    icon.setSelected(false);
    // A real change is painted again, which shows that the count stayed at 1 because of the
    // unchanged state and not because painting had stopped.
    QTRY_COMPARE(counter.paints, 2);
}

// The icon has to react to a press and still let it through. Qt hands a mouse press that a child
// ignores to its parent, where the recorder counts it.
void TitleBarTest::pressTravelsOn()
{
    PressRecorder host;
    auto *layout = new QHBoxLayout(&host);
    auto *icon = new GameIconWidget(makeGame(QStringLiteral("t"), QStringLiteral("T")), &host);
    layout->addWidget(icon);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(icon, &GameIconWidget::clicked);

    QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    // One press at the host next to one click at the icon: the event was neither swallowed nor
    // delivered twice.
    QCOMPARE(host.presses, 1);
}

void TitleBarTest::glyphs()
{
    const QPixmap logo = makeLogoIcon(28);
    QCOMPARE(logo.size(), QSize(28, 28));
    QCOMPARE(pixel(logo, 0, 0).alpha(), 0);
    // The middle of the logo falls halfway through the gradient, so the expected colour is a blend
    // and the tolerance is wider than usual.
    QVERIFY(near(pixel(logo, 14, 14), QColor(0, 0x8a, 0xe6), 20)); // gradient dot, halfway
    QVERIFY(near(pixel(logo, 14, 7), QColor(QStringLiteral("#0a0d12"))));  // dark ring inside
    QVERIFY(pixel(logo, 14, 1).blue() > 150);                            // outer ring

    // Drawn at 100 pixels, so the sample coordinates can be read as percentages of the glyph.
    const QPixmap list = makeListIcon(100);
    QVERIFY(near(pixel(list, 50, 23), Qt::white));
    QVERIFY(near(pixel(list, 10, 20), QColor(Palette::Accent)));
    // A point between the rows has to stay transparent, since the glyph is laid over the bar's
    // background.
    QCOMPARE(pixel(list, 50, 35).alpha(), 0);

    const QPixmap friends = makeFriendsIcon(100);
    QVERIFY(near(pixel(friends, 35, 30), Qt::white)); // first head
    QVERIFY(near(pixel(friends, 35, 65), Qt::white)); // first body
    QVERIFY(near(pixel(friends, 70, 25), Qt::white)); // second head
    QCOMPARE(pixel(friends, 5, 5).alpha(), 0);

    const QPixmap gear = makeGearIcon(20);
    QCOMPARE(gear.size(), QSize(20, 20));
    QCOMPARE(pixel(gear, 10, 10).alpha(), 0); // the hole
    QCOMPARE(pixel(gear, 0, 0).alpha(), 0);

    const QPixmap add = makeAddIcon(20);
    // The two strokes of the plus cross in the centre, while the corner at (3, 3) touches neither.
    QVERIFY(near(pixel(add, 10, 10), Qt::white));
    QCOMPARE(pixel(add, 3, 3).alpha(), 0);
}

void TitleBarTest::gearHasTeeth_data()
{
    // Sample points by distance from the centre: (94, 50) and (81, 81) are about 44 away, where a
    // tooth is hit. The gaps at (90, 67) and (33, 90) are equally far out but lie between two
    // teeth. (78, 62) has nearly the angle of the first gap, but at a distance of about 30 it
    // meets the body. As y grows downwards, 90 degrees points down.
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("opaque");
    // A 100-pixel gear centred at (50, 50), teeth every 45 degrees from 0.
    QTest::newRow("tooth at 0 degrees") << QPoint(94, 50) << true;
    QTest::newRow("tooth at 90 degrees") << QPoint(50, 94) << true;
    QTest::newRow("tooth at 45 degrees") << QPoint(81, 81) << true;
    QTest::newRow("gap at 22.5 degrees") << QPoint(90, 67) << false;
    QTest::newRow("gap at 112.5 degrees") << QPoint(33, 90) << false;
    QTest::newRow("body between teeth") << QPoint(78, 62) << true;
    QTest::newRow("hole") << QPoint(50, 50) << false;
    QTest::newRow("corner") << QPoint(2, 2) << false;
}

void TitleBarTest::gearHasTeeth()
{
    QFETCH(QPoint, at);
    QFETCH(bool, opaque);
    const QPixmap gear = makeGearIcon(100);
    const QColor colour = pixel(gear, at.x(), at.y());
    if (opaque)
        QVERIFY2(near(colour, Qt::white), qPrintable(colour.name(QColor::HexArgb)));
    else
        QCOMPARE(colour.alpha(), 0);
}

namespace {

// Returns the visible window onto the row, against which icons are tested for being in view. The
// result is null if the scroll area is not found.
QWidget *rowViewport(TitleBar &bar)
{
    auto *area = bar.findChild<QScrollArea *>(QStringLiteral("gameScrollArea"));
    return area ? area->viewport() : nullptr;
}

// True when the inner widget lies completely within the outer one, so an icon cut off at the edge
// does not count as in view. The inner widget must be a descendant of the outer one, as mapTo()
// requires.
bool inside(QWidget *outer, QWidget *inner)
{
    const QRect placed(inner->mapTo(outer, QPoint(0, 0)), inner->size());
    return outer->rect().contains(placed);
}

} // namespace

void TitleBarTest::crowdedRowKeepsControlsAndSelectionInView()
{
    TitleBar bar;
    QList<GameInfo *> batch;
    for (int i = 0; i < 2000; ++i)
        batch.append(makeGame(QStringLiteral("g%1").arg(i), QStringLiteral("Game %1").arg(i)));
    // Added before the bar is shown. The 2000 icons need 95,996 pixels of row, about a hundred
    // times the width of the window.
    bar.addGames(batch);
    bar.resize(960, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();

    QPushButton *downloads = buttonNamed(bar, QStringLiteral("All Downloads"));
    QVERIFY(downloads);
    QVERIFY(downloads->isVisible());
    // Visible is not enough, since a widget pushed past the window's edge also counts as visible.
    // The position is therefore checked as well.
    QVERIFY(inside(&bar, downloads));
    auto *search = bar.findChild<QLineEdit *>(QStringLiteral("gameSearchEdit"));
    QVERIFY(search && search->isVisible());
    QVERIFY(inside(&bar, search));

    QWidget *viewport = rowViewport(bar);
    QVERIFY(viewport);
    // Jumps to the last, a middle and the first game, so the row has to scroll in both directions
    // and to both ends.
    for (const QString &id : {QStringLiteral("g1999"), QStringLiteral("g1000"), QStringLiteral("g0")}) {
        bar.setSelectedGame(id);
        GameIconWidget *icon = bar.iconFor(id);
        QVERIFY(icon && icon->isSelected());
        // Checked without waiting: the icon must have been scrolled into view by the time
        // setSelectedGame returns.
        QVERIFY2(inside(viewport, icon), qPrintable(id));
        QVERIFY(inside(&bar, downloads));
    }
}

void TitleBarTest::batchOnAShownBarIsBuiltByTheEventLoop()
{
    TitleBar bar;
    bar.resize(960, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QList<GameInfo *> batch;
    for (int i = 0; i < 600; ++i)
        batch.append(makeGame(QStringLiteral("b%1").arg(i), QStringLiteral("Batch %1").arg(i)));
    // The bar is already on screen here, so the icons are built by later passes of the event loop
    // and not all within this call.
    bar.addGames(batch);
    // Marked before its icon exists; a game removed before its icon exists
    // never gets one.
    bar.setSelectedGame(QStringLiteral("b599"));
    bar.removeGame(QStringLiteral("b300"));

    // The loop turns while this retries, until 599 icons are there: the 600 of the batch less the
    // one that was removed.
    QTRY_COMPARE(bar.findChildren<GameIconWidget *>().size(), 599);
    QVERIFY(!bar.iconFor(QStringLiteral("b300")));
    GameIconWidget *last = bar.iconFor(QStringLiteral("b599"));
    QVERIFY(last && last->isSelected());
    // The scroll to the marked game may have to wait until its icon has a place in the layout.
    QTRY_VERIFY(inside(rowViewport(bar), last));
    int selected = 0;
    // Counts over all icons, so a mark left on any other game would show up as a total above 1.
    for (GameIconWidget *icon : bar.findChildren<GameIconWidget *>())
        selected += icon->isSelected();
    QCOMPARE(selected, 1);
    // Row order is the order of the batch.
    QVERIFY(bar.iconFor(QStringLiteral("b10"))->x() < bar.iconFor(QStringLiteral("b11"))->x());
    // b299 and b301 became neighbours when b300 dropped out, and their order must survive the gap.
    QVERIFY(bar.iconFor(QStringLiteral("b299"))->x() < bar.iconFor(QStringLiteral("b301"))->x());
}

void TitleBarTest::coversAreReadOnlyNearTheView()
{
    // The 300 games share one picture. Which of them were looked up is seen from localCoverPath,
    // which is filled in per game.
    const QString cover = solidImage(QStringLiteral("lazy-cover"), QColor(200, 200, 40));
    TitleBar bar;
    QList<GameInfo *> batch;
    for (int i = 0; i < 300; ++i) {
        GameInfo *game = makeGame(QStringLiteral("c%1").arg(i), QStringLiteral("Cover %1").arg(i));
        game->coverUrl = cover;
        batch.append(game);
    }
    bar.addGames(batch);
    bar.resize(800, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QTRY_COMPARE(batch.first()->localCoverPath, cover);
    // Grabs the whole icon, whose middle at (22, 22) lies within the cover.
    QTRY_VERIFY(near(pixel(bar.iconFor(QStringLiteral("c0")), 22, 22), QColor(200, 200, 40)));
    // 300 icons are some 14,000 pixels of row: the far end is not read yet.
    QVERIFY(batch.last()->localCoverPath.isEmpty());

    bar.setSelectedGame(QStringLiteral("c299"));
    // Selecting the last game scrolls to it, and coming into view is what triggers the lookup.
    QTRY_COMPARE(batch.last()->localCoverPath, cover);
    // The game in the middle was passed over by the jump. It lies thousands of pixels from either
    // end and must still be without a path.
    QVERIFY(batch.at(150)->localCoverPath.isEmpty());
}

void TitleBarTest::coverArrivalReachesOnlyItsIcons()
{
    TitleBar bar;
    GameInfo *first = makeGame(QStringLiteral("a"), QStringLiteral("Alpha"));
    // Each game has an address of its own, which is how an arriving file is matched to its icons.
    first->coverUrl = QStringLiteral("http://127.0.0.1:9/alpha-cover.png");
    GameInfo *second = makeGame(QStringLiteral("b"), QStringLiteral("Beta"));
    second->coverUrl = QStringLiteral("http://127.0.0.1:9/beta-cover.png");
    bar.addGames({first, second});
    bar.resize(800, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();

    const QString file = solidImage(QStringLiteral("alpha-arrived"), QColor(40, 40, 200));
    emit ImageCache::instance()->imageReady(first->coverUrl, file);
    QCOMPARE(first->localCoverPath, file);
    // The second game waits for a different address, so the arrival of the first must leave it
    // untouched.
    QVERIFY(second->localCoverPath.isEmpty());
    QTRY_VERIFY(near(pixel(bar.iconFor(QStringLiteral("a")), 22, 22), QColor(40, 40, 200)));
}

void TitleBarTest::findGameByName_data()
{
    // The row holds "Nebula Drift" (d1), "Drift King" (d2) and "drift" (d3). "DRIFT" and "drift"
    // equal the whole name of d3 apart from case, so d3 wins although d1 and d2 also contain the
    // word. "rift k" occurs in d2 alone, and "ri" occurs in all three, so the first in the row is
    // taken.
    QTest::addColumn<QString>("text");
    // The id of the game that should be found. An empty string means that the search must find
    // nothing.
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact name beats an earlier partial one") << "DRIFT" << "d3";
    QTest::newRow("first partial match in row order") << "drift" << "d3";
    QTest::newRow("partial, any case") << "rift k" << "d2";
    QTest::newRow("partial, first in row") << "ri" << "d1";
    QTest::newRow("surrounding blanks ignored") << "  nebula drift " << "d1";
    QTest::newRow("no match") << "zzz" << "";
    QTest::newRow("blank") << "   " << "";
}

void TitleBarTest::findGameByName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TitleBar bar;
    bar.addGames({makeGame(QStringLiteral("d1"), QStringLiteral("Nebula Drift")),
                  makeGame(QStringLiteral("d2"), QStringLiteral("Drift King")),
                  makeGame(QStringLiteral("d3"), QStringLiteral("drift"))});
    // Another game is marked beforehand, so that a failed search can be shown to leave the mark
    // where it was.
    bar.setSelectedGame(QStringLiteral("d2"));
    QSignalSpy selected(&bar, &TitleBar::gameSelected);

    // The return value tells whether a game was found, and it must agree with the signal and the
    // mark checked below.
    QCOMPARE(bar.findGame(text), !expected.isEmpty());
    if (expected.isEmpty()) {
        QCOMPARE(selected.count(), 0);
        QVERIFY(bar.iconFor(QStringLiteral("d2"))->isSelected());
        return;
    }
    QCOMPARE(selected.count(), 1);
    // The first argument of the first emission, which is the reported game.
    QCOMPARE(selected.first().first().value<GameInfo *>()->id, expected);
    for (const QString &id : {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")})
        QCOMPARE(bar.iconFor(id)->isSelected(), id == expected);
}

void TitleBarTest::downloadsButtonUnmarksTheGame()
{
    TitleBar bar;
    bar.addGame(makeGame(QStringLiteral("a"), QStringLiteral("Alpha")));
    bar.setSelectedGame(QStringLiteral("a"));
    QSignalSpy downloads(&bar, &TitleBar::showDownloads);
    // Starts as true so that the final check fails if the signal does not arrive and the lambda
    // does not run.
    bool markedWhenShown = true;
    connect(&bar, &TitleBar::showDownloads, this,
            [&] { markedWhenShown = bar.iconFor(QStringLiteral("a"))->isSelected(); });

    // The mark has to be gone before the signal is emitted, so a listener that shows the downloads
    // page finds no game selected.
    buttonNamed(bar, QStringLiteral("All Downloads"))->click();
    QCOMPARE(downloads.count(), 1);
    QVERIFY(!markedWhenShown);
}

void TitleBarTest::setRowKeepsIconsAndOrder()
{
    TitleBar bar;
    const BarParts parts(bar);
    GameInfo *a = makeGame(QStringLiteral("a"), QStringLiteral("Alpha"));
    GameInfo *b = makeGame(QStringLiteral("b"), QStringLiteral("Beta"));
    GameInfo *c = makeGame(QStringLiteral("c"), QStringLiteral("Gamma"));
    // setRow describes the whole row. Games that are new get an icon, those left out lose theirs,
    // and the order is that of the list.
    bar.setRow({a, b});
    bar.setSelectedGame(QStringLiteral("b"));
    // Keeps hold of the widgets themselves, to tell a kept icon from a newly built one for the
    // same game.
    QPointer<GameIconWidget> iconB = bar.iconFor(QStringLiteral("b"));
    QPointer<GameIconWidget> iconA = bar.iconFor(QStringLiteral("a"));
    QVERIFY(iconA && iconB);

    bar.setRow({c, b});
    // A dropped icon is deleted through the event loop, so the deletion is carried out before the
    // pointer is tested.
    flushDeletes();
    QVERIFY(iconA.isNull());
    QVERIFY(!bar.iconFor(QStringLiteral("a")));
    // The kept icon is the same widget, still marked, now second.
    QCOMPARE(bar.iconFor(QStringLiteral("b")), iconB.data());
    // The mark belongs to the kept widget and must survive the move to another place in the row.
    QVERIFY(iconB->isSelected());
    QCOMPARE(parts.iconsLayout->count(), 2);
    QCOMPARE(parts.iconsLayout->itemAt(0)->widget(), bar.iconFor(QStringLiteral("c")));
    QCOMPARE(parts.iconsLayout->itemAt(1)->widget(), iconB.data());

    // Dropping the selected game's icon leaves nothing marked.
    bar.setRow({c});
    // The selection does not pass to the game that remains.
    QVERIFY(!bar.iconFor(QStringLiteral("c"))->isSelected());
    bar.setRow({});
    QCOMPARE(parts.iconsLayout->count(), 0);
}

void TitleBarTest::arrowsOnlyWhenTheRowOverflows()
{
    TitleBar bar;
    QList<GameInfo *> row;
    for (int i = 0; i < 16; ++i)
        row.append(makeGame(QStringLiteral("g%1").arg(i), QStringLiteral("Game %1").arg(i)));
    // Two icons need 92 pixels and fit easily. All sixteen need 764, which is more than the other
    // controls leave free in a 960-pixel bar.
    bar.setRow(row.mid(0, 2));
    bar.resize(960, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The arrows exist from the start and are merely hidden while the row fits.
    QCOMPARE(bar.findChildren<QPushButton *>(QStringLiteral("titleBarArrow")).size(), 2);
    QPushButton *left = buttonNamed(bar, QStringLiteral("Scroll the games left"));
    QPushButton *right = buttonNamed(bar, QStringLiteral("Scroll the games right"));
    QVERIFY(left && right);
    // Whether the row overflows is known only after layout, so the visibility is awaited here and
    // after each change of the row.
    QTRY_VERIFY(!left->isVisible() && !right->isVisible());

    bar.setRow(row);
    QTRY_VERIFY(left->isVisible() && right->isVisible());
    QWidget *viewport = rowViewport(bar);
    QVERIFY(inside(&bar, left) && inside(&bar, right));
    // Compares the arrow's right edge with the viewport's left edge in bar coordinates. The arrows
    // must stand beside the row and not cover icons.
    QTRY_VERIFY(left->mapTo(&bar, QPoint(left->width(), 0)).x() <= viewport->mapTo(&bar, QPoint(0, 0)).x());
    QVERIFY(right->mapTo(&bar, QPoint(0, 0)).x() >= viewport->mapTo(&bar, QPoint(viewport->width(), 0)).x());
    // The row starts at its left end, where there is nothing to scroll to on that side.
    QVERIFY(!left->isEnabled());
    QVERIFY(right->isEnabled());
    QVERIFY(!inside(viewport, bar.iconFor(QStringLiteral("g15"))));

    // Clicks walk to the far end, where the right arrow gives out.
    for (int i = 0; i < 20 && right->isEnabled(); ++i)
        QTest::mouseClick(right, Qt::LeftButton);
    // The loop is limited to 20 clicks, so an arrow that stays enabled leads to a failure here and
    // not to an endless run.
    QVERIFY(!right->isEnabled());
    QVERIFY(left->isEnabled());
    QVERIFY(inside(viewport, bar.iconFor(QStringLiteral("g15"))));
    QTest::mouseClick(left, Qt::LeftButton);
    // One step back is enough to make the way to the right available again.
    QVERIFY(right->isEnabled());

    bar.setRow(row.mid(0, 3));
    // Shrinking the row has to hide both arrows again, although the row had been scrolled before.
    QTRY_VERIFY(!left->isVisible() && !right->isVisible());
}

void TitleBarTest::searchListIsWideAndCoversEveryGame()
{
    TitleBar bar;
    QList<GameInfo *> all;
    // The number is padded to four digits, so game 299 is called "Generated Game 0299 of the Long
    // Series" and the text 0299 occurs in exactly one name.
    for (int i = 0; i < 300; ++i)
        all.append(makeGame(QStringLiteral("g%1").arg(i),
                            QStringLiteral("Generated Game %1 of the Long Series").arg(i, 4, 10, QLatin1Char('0'))));
    bar.setRow(all.mid(0, 3));
    // The search has its own list of games. The row shows three of them, yet all 300 can be found.
    bar.setSearchableGames(all);
    bar.resize(1200, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *search = bar.findChild<QLineEdit *>(QStringLiteral("gameSearchEdit"));
    QVERIFY(search);
    QSignalSpy selected(&bar, &TitleBar::gameSelected);
    // Other tests on the same display take the focus at will: the window is
    // made active in Qt's eyes for the moment it needs it.
    QApplication::setActiveWindow(&bar);
    bar.focusSearch();
    QVERIFY(search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("0299"));
    // Looks under the field first and then anywhere in the bar, so the test does not depend on
    // which of the two is the completer's parent.
    auto *completer = search->findChild<QCompleter *>();
    if (!completer)
        completer = bar.findChild<QCompleter *>();
    QVERIFY(completer);
    QAbstractItemView *list = completer->popup();
    QTRY_VERIFY(list->isVisible());
    // The whole name fits, and the list opens into the window from the
    // field's right edge.
    const QString name = all.last()->name;
    // A popup is by default as wide as its field, which would cut off these long names.
    QVERIFY(list->width() > search->width());
    QVERIFY(list->width() >= list->fontMetrics().horizontalAdvance(name));
    // Right edges are compared in global coordinates, because the popup is a window of its own. As
    // the list is wider than the field, it extends to the left.
    QCOMPARE(list->mapToGlobal(QPoint(list->width(), 0)).x(), search->mapToGlobal(QPoint(search->width(), 0)).x());
    QCOMPARE(completer->completionCount(), 1);

    // A game outside the row is found and reported.
    QTest::keyClick(list, Qt::Key_Down);
    // The keys go to the list, which is the window in front while it is open. Down picks the
    // single entry and Return accepts it.
    QTest::keyClick(list, Qt::Key_Return);
    // Accepting an entry must report the game once, although both the completer and the field
    // could react to Return.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().value<GameInfo *>(), all.last());
    QVERIFY(!list->isVisible());

    // A removed game leaves the search list with its icon.
    bar.removeGame(QStringLiteral("g299"));
    // Game 299 had no icon in the row, so its removal has to reach the search list by itself.
    QVERIFY(!bar.findGame(name));
    // The neighbouring game is still found by part of its name, so just the one entry was removed.
    QVERIFY(bar.findGame(QStringLiteral("Game 0298")));
}

// Widgets and pixmaps need a full QApplication. The moc output included below belongs to the test
// class, which is defined in this source file.
ORVANE_TEST_MAIN_WITH(QApplication, TitleBarTest)
#include "tst_titlebar.moc"
