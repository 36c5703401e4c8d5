#pragma once

#include "games/gamestate.h"
#include "ui/newscardwidget.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class DownloadQueue;
class DownloadTask;
class GameInfo;
class PlayButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The selected game's page: a full-page banner (or an accent gradient with
// the game's name), title, coloured status, version and size, the play button
// and an Options menu. The state shown is GameState's, computed from the game,
// its task in the queue and the install state that the main window pushes
// in. Every user action is a signal; the window acts.
class GameDetailPage : public QWidget
{
    Q_OBJECT

public:
    // `queue` is not owned and must outlive the page.
    explicit GameDetailPage(DownloadQueue *queue, QWidget *parent = nullptr);

    GameInfo *currentGame() const { return game; }

    // Tells the catalogue's games (Uninstall) from the user's own entries
    // (Remove from library); not owned. Without it every game counts as the
    // catalogue's.
    void setCatalogue(std::function<bool(const QString &gameId)> inCatalogue);

    // Shows `game` (not owned; may be null), ending any install display.
    void setGame(GameInfo *game);
    // 0..100 while installing; -1 ends the installing display.
    void setInstallProgress(int percent);
    // Text after the percent while installing.
    void setInstallDetail(const QString &info);
    // All of the install state at once: percent (-1 = not installing), the
    // detail text and the failure text of the last installation (empty when
    // it did not fail).
    void setInstallState(int percent, const QString &detail, const QString &error);
    // A line under the status that says what the last action did (what an
    // uninstall deleted); cleared when another game is shown.
    void setNotice(const QString &text);
    QString noticeText() const;
    // The news of the game shown, newest first; the "Latest News" section
    // shows only while there is some. Cleared when another game is shown.
    void setNews(const QList<NewsEntry> &entries);
    // Refreshes when the task belongs to the game shown.
    void updateForTask(DownloadTask *task);
    // Recomputes everything shown from the game, its task and the install state.
    void refresh();

signals:
    void playClicked(GameInfo *game);
    void openFolderClicked(GameInfo *game);
    void uninstallClicked(GameInfo *game);
    void reinstallClicked(GameInfo *game);
    void redownloadClicked(GameInfo *game);
    void removeFromLibraryClicked(GameInfo *game);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    DownloadTask *findTask() const;
    GameState currentState() const;
    void updateBanner();
    void rescaleBanner();
    void showOptionsMenu();

    DownloadQueue *queue = nullptr;
    GameInfo *game = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *contentWidget = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *errorLabel = nullptr;
    QLabel *noticeLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *descriptionLabel = nullptr;
    PlayButton *playButton = nullptr;
    QPushButton *optionsButton = nullptr;
    QWidget *newsSection = nullptr;
    QVBoxLayout *newsLayout = nullptr;
    QPixmap bannerSource;
    QPixmap bannerScaled;
    QString bannerPath;
    int installProgress = -1;
    QString installDetail;
    QString installError;
    // Follows `game` so that a late image report never touches a game that
    // was deleted while still shown.
    QPointer<GameInfo> shownGame;
    std::function<bool(const QString &)> catalogue;
};
