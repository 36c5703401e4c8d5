#pragma once

#include <QWidget>

class GameInfo;
class QLabel;

// One game's entry in a game row: its cover image (or a rounded tile with the
// game's initial) and, in the wide form, its name. The title bar uses the
// compact, icon-only form.
class GameIconWidget : public QWidget
{
    Q_OBJECT

public:
    // `game` is not owned; whoever removes the game removes the icon first.
    explicit GameIconWidget(GameInfo *game, QWidget *parent = nullptr);

    GameInfo *gameInfo() const { return game; }
    bool isSelected() const { return selected; }
    bool isCompact() const { return compact; }

    // Repaints only when the state changes.
    void setSelected(bool on);
    // Compact: 44 x 44, icon only. Wide: 56 high with the name beside the icon.
    void setCompact(bool on);
    // Re-renders the icon from the game's localCoverPath and name.
    void updateIcon();

signals:
    // A left-button press; the press still travels on to the window.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    GameInfo *game = nullptr;
    bool selected = false;
    bool compact = false;
    QLabel *iconLabel = nullptr;
    QLabel *nameLabel = nullptr;
};
