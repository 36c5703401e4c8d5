#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Base of the program's dialogs: no system frame, a 40-pixel title bar of
// its own (title, minimise, maximise, close) that moves the dialog, and a
// content layout below it, all inside a 1-pixel border: without a system
// frame a dark dialog over the dark window would have no visible edge.
// Dialogs have no resize band. GUI thread only.
//
// A subclass constructor calls setTitle, sets its object name, calls
// setupTitleBar and then adds its own layout to contentLayout.
class FramelessDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FramelessDialog(QWidget *parent = nullptr);

    // The text of the title bar; the window system's title is left alone.
    void setTitle(const QString &text);

protected:
    void setupTitleBar();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Draws the 1-pixel border that stands in for the missing system frame.
    void paintEvent(QPaintEvent *event) override;

    QWidget *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *maximizeButton = nullptr;
    QPushButton *closeButton = nullptr;
    QVBoxLayout *contentLayout = nullptr;
    QString title;
    bool dragging = false;
    QPoint dragStartPos;
    QRect dragStartFrame;

private:
    bool onTitleBar(const QPoint &pos) const;

    bool systemHandOverPending = false;
};
