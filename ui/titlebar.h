#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class GameIconWidget;
class GameInfo;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

// The 56-pixel bar across the top of the main window: logo and name, a
// scrolling row with "All Downloads" and one icon per game, the user label,
// the add-download, settings and friends buttons and the window buttons.
// It has no mouse handlers: presses on its empty parts reach FramelessWindow,
// which moves and maximises the window.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget *parent = nullptr);

    // Appends an icon for the game (not owned); an icon already shown for the
    // same id stays in the row but is no longer tracked.
    void addGame(GameInfo *game);
    // Removes and later deletes that game's icon; unknown ids are ignored.
    void removeGame(const QString &gameId);
    // Selects the icon of gameId and unselects every other one; an id without
    // an icon leaves all unselected.
    void setSelectedGame(const QString &gameId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();
    void settingsClicked();
    // Sent after the clicked icon became the only selected one.
    void gameSelected(GameInfo *game);
    void addDownloadClicked();
    void showDownloads();
    void showFriends();

private:
    friend class TitleBarTest;

    void onImageReady(const QString &url, const QString &localPath);

    QLabel *logoLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *iconsContainer = nullptr;
    QHBoxLayout *iconsLayout = nullptr;
    QPushButton *downloadsButton = nullptr;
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
};
