#pragma once

#include "ui/framelessdialog.h"

#include <QString>

class GameInfo;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks where a game goes before its first installation: the game's name and
// size, an editable folder with a browse button and the free space of the
// chosen volume (red when it is too small). Accepting creates the folder.
class InstallPathDialog : public FramelessDialog
{
    Q_OBJECT

public:
    // `game` may be null and is not owned.
    explicit InstallPathDialog(GameInfo *game, QWidget *parent = nullptr);

    // The chosen folder, absolute; read after exec() returned Accepted.
    QString installPath() const;

private slots:
    void onBrowseClicked();
    void onPathChanged(const QString &path);
    void onAcceptClicked();

private:
    void buildContent();
    void updateSpaceInfo();

    GameInfo *game = nullptr;
    QLineEdit *pathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QLabel *gameNameLabel = nullptr;
    QLabel *requiredLabel = nullptr;
    QLabel *spaceLabel = nullptr;
    QLabel *hintLabel = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QString defaultPath;
};
