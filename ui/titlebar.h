#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class GameIconWidget;
class GameInfo;
class QCompleter;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStringListModel;

// The 56-pixel bar across the top of the main window: logo and name, the
// "All Downloads" and library buttons, a scrolling row with one icon per game
// it is given (the window gives it a short row) and arrows when that row is
// wider than its room, a field to find any game of the library by name with
// a list wide enough for whole names, the user label, the add-download,
// settings and friends buttons and the window buttons. It has no mouse handlers: presses
// on its empty parts reach FramelessWindow, which moves and maximises the
// window.
//
// GUI thread only. Games are not owned. It stays quick with thousands of
// games: icons are built in slices with one layout pass each, covers are
// read or fetched only for the icons in (or next to) the visible part of the
// row, and the selected icon is scrolled into view.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget *parent = nullptr);

    // Appends an icon for the game (not owned); an icon already shown for the
    // same id stays in the row but is no longer tracked.
    void addGame(GameInfo *game);
    // The same for many games. On a bar that is on screen a large batch is
    // built a slice at a time from the event loop; every call below treats
    // a game still waiting as if its icon were there.
    void addGames(const QList<GameInfo *> &games);
    // Removes and later deletes that game's icon; unknown ids are ignored.
    void removeGame(const QString &gameId);
    // Selects the icon of gameId, unselects every other one and scrolls it
    // into view; an id without an icon (an empty one, for the downloads page)
    // leaves all unselected.
    void setSelectedGame(const QString &gameId);
    // The icon shown for the game (built now if it was still waiting), or null.
    GameIconWidget *iconFor(const QString &gameId);
    // Makes the row show exactly these games, in this order (icons of games
    // already shown are kept).
    void setRow(const QList<GameInfo *> &games);
    // The games the search field looks through (not owned); until this is
    // called, the games of the row. A game removed with removeGame leaves
    // this list too.
    void setSearchableGames(const QList<GameInfo *> &games);
    // Selects and reports (gameSelected) the first searchable game whose
    // name equals text, or else contains it, ignoring case. False when none
    // matches.
    bool findGame(const QString &text);
    // Puts the cursor in the search field.
    void focusSearch();

    // Below this width the bar makes room for the icon row: the search
    // field narrows and the profile label goes.
    static constexpr int narrowWidth = 900;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();
    void settingsClicked();
    // Sent after the clicked icon became the only selected one.
    void gameSelected(GameInfo *game);
    void addDownloadClicked();
    // Sent after every icon was unselected.
    void showDownloads();
    // The same, for the library page.
    void showLibrary();
    void showFriends();

private:
    GameIconWidget *createIcon(GameInfo *game);
    // Takes the icon out of the row and deletes it later.
    void dropIcon(GameIconWidget *icon);
    // Builds waiting icons for about budgetMs, or all of them when negative.
    void createPendingIcons(int budgetMs);
    void scrollTo(GameIconWidget *icon);
    void onImageReady(const QString &url, const QString &localPath);
    void scheduleCoverLoad();
    void loadVisibleCovers();
    void refreshSearchNames();
    QList<GameInfo *> searchGames() const;
    void showSearchList(const QString &text);
    void updateArrows();
    void scrollRowBy(int pages);

    QLabel *logoLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *iconsContainer = nullptr;
    QHBoxLayout *iconsLayout = nullptr;
    QPushButton *downloadsButton = nullptr;
    QPushButton *libraryButton = nullptr;
    QPushButton *leftArrow = nullptr;
    QPushButton *rightArrow = nullptr;
    QHash<QString, GameIconWidget *> icons;
    QLabel *userLabel = nullptr;
    QPushButton *friendsButton = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *maximizeButton = nullptr;
    QPushButton *closeButton = nullptr;
    // Adding a download and opening the settings need a way in from the top
    // bar; they sit just before the friends button.
    QPushButton *addDownloadButton = nullptr;
    QPushButton *settingsButton = nullptr;
    QLineEdit *searchEdit = nullptr;
    QCompleter *searchCompleter = nullptr;
    QStringListModel *searchNames = nullptr;
    bool searchNamesStale = true;
    QList<GameInfo *> searchable;
    bool searchableSet = false;
    // Icons in row order, for the visible-range walk.
    QList<GameIconWidget *> rowOrder;
    // Cover URL -> icons waiting for that image.
    QHash<QString, QList<GameIconWidget *>> coverWaiters;
    QString selectedId;
    QList<GameInfo *> pendingGames;
    QSet<QString> pendingIds;
    bool pendingSliceQueued = false;
    bool coverLoadPending = false;
};
