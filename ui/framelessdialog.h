#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Base of the program's dialogs: no system frame, a 40-pixel title bar of
// its own (title and a close button; minimise and maximise only where asked)
// that moves the dialog, and a content layout below it, all inside a 1-pixel
// border: without a system frame a dark dialog over the dark window would
// have no visible edge. Dialogs have no resize band. GUI thread only.
//
// The title bar's buttons take no keyboard focus: Tab starts on the first
// field of the content, and a dialog shown without a parent still stands
// over the active window (no task-bar entry of its own).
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

    // Which buttons the title bar carries: a small dialog only closes.
    enum class TitleButtons { CloseOnly, MinimizeMaximizeClose };

protected:
    void setupTitleBar(TitleButtons buttons = TitleButtons::CloseOnly);
    // A button of a QDialogButtonBox in the dark theme's form: `text`, no
    // stock icon, and the primary look when `primary`.
    static void styleBoxButton(QPushButton *button, const QString &text, bool primary = false);

    void showEvent(QShowEvent *event) override;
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
