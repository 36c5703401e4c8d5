#pragma once

#include "platform/nativewindow.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>

// Base of the main window: a top-level window without the system frame that
// still moves, resizes from its edges and maximises to the work area.
//
// On Windows the native non-client messages give edge resizing and the
// maximised size. Elsewhere a left drag that starts on any area no child
// widget claims is handed to the window system as a move (or, in the 6-pixel
// band along the edges, a resize), and done at widget level when the window
// system declines (no window manager, or one without the move/resize
// protocol). The hand-over waits for the first motion after the press, so a
// plain click or a double-click never starts a system move.
class FramelessWindow : public QMainWindow
{
    Q_OBJECT

public:
    using ResizeEdge = ::ResizeEdge;

    explicit FramelessWindow(QWidget *parent = nullptr);

    // Puts the window where `saved` (QWidget::saveGeometry bytes; empty on
    // a first start) left it when that place is on a screen there now,
    // else centres it on the primary screen at the saved size, at
    // `fallback` when nothing was saved, or at the layout's size when the
    // bytes do not restore.
    void restorePlacement(const QByteArray &saved, const QSize &fallback);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    ResizeEdge edgeAt(const QPoint &pos) const;
    // Whether the window system took over.
    bool startSystemMoveOrResize(ResizeEdge edge);

    bool resizable = true;
    int borderWidth = 6;
    bool dragging = false;
    QPoint dragStartPos;
    QRect dragStartGeometry;
    ResizeEdge resizeEdge = ResizeEdge::None;

    bool systemHandOverPending = false;
};
