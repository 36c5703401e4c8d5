#include "ui/framelesswindow.h"

#include "ui/windowplacement.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

FramelessWindow::FramelessWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    prepareNativeFrame(this);
}

FramelessWindow::ResizeEdge FramelessWindow::edgeAt(const QPoint &pos) const
{
    return ::edgeAt(pos, size(), borderWidth, resizable);
}

bool FramelessWindow::startSystemMoveOrResize(ResizeEdge edge)
{
#ifdef Q_OS_WIN
    // Windows moves and resizes through the native hit-test answers; a
    // press that reaches us is on the client area and drags the window.
    Q_UNUSED(edge);
    return false;
#else
    if (isMaximized() || isFullScreen())
        return false;
    QWindow *handle = windowHandle();
    if (!handle)
        return false;
    // The window system moves the window itself: on Wayland there is no
    // other way, and on X11 it keeps snapping and the compositor in charge.
    return edge == ResizeEdge::None ? handle->startSystemMove()
                                    : handle->startSystemResize(qtEdgesFor(edge));
#endif
}

void FramelessWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const ResizeEdge edge = edgeAt(event->position().toPoint());
        if (edge == ResizeEdge::None)
            dragging = true;
        else
            resizeEdge = edge;
        dragStartPos = event->globalPosition().toPoint();
        dragStartGeometry = geometry();
        systemHandOverPending = true;
    }
    QMainWindow::mousePressEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    resizeEdge = ResizeEdge::None;
    systemHandOverPending = false;
    QMainWindow::mouseReleaseEvent(event);
}

void FramelessWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (systemHandOverPending && (event->buttons() & Qt::LeftButton)) {
        systemHandOverPending = false;
        if ((dragging || resizeEdge != ResizeEdge::None) && startSystemMoveOrResize(resizeEdge)) {
            // The window system owns the pointer now and may never send us
            // the release.
            dragging = false;
            resizeEdge = ResizeEdge::None;
            QMainWindow::mouseMoveEvent(event);
            return;
        }
    }
    const QPoint global = event->globalPosition().toPoint();
    if (dragging) {
        move(dragStartGeometry.topLeft() + (global - dragStartPos));
    } else if (resizeEdge == ResizeEdge::None) {
        setCursor(cursorForEdge(edgeAt(event->position().toPoint())));
    } else {
        // Below the minimum the step is dropped rather than clamped, so the
        // opposite edge never starts to slide.
        const QRect target = resizedGeometry(dragStartGeometry, resizeEdge, global - dragStartPos);
        if (target.width() >= minimumSize().width() && target.height() >= minimumSize().height())
            setGeometry(target);
    }
    QMainWindow::mouseMoveEvent(event);
}

bool FramelessWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (handleNativeWindowMessage(eventType, message, result, borderWidth, resizable))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}

void FramelessWindow::restorePlacement(const QByteArray &saved, const QSize &fallback)
{
    const bool restored = !saved.isEmpty() && restoreGeometry(saved);
    if (restored && (isMaximized() || isFullScreen()))
        return; // the window system puts those on their screen
    // Saved bytes that do not restore keep the layout's size, centred.
    const QSize unplaced = saved.isEmpty() ? fallback : size();
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    setGeometry(WindowPlacement::place(restored ? geometry() : QRect(), screens, unplaced, minimumSize()));
}
