#pragma once

#include "ui/framelesswindow.h"

class QPushButton;
class QWidget;

// The program's single top-level window.
class MainWindow : public FramelessWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTitleArea(QWidget *central);
    void restoreWindowGeometry();
    void onMaximizeClicked();

    QWidget *titleBar = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *maximizeButton = nullptr;
    QPushButton *closeButton = nullptr;
};
