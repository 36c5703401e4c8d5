#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

class QWidget;
class QByteArray;

// The edge or corner of a frameless window under the pointer. The numbers
// are stable: they are what the window keeps in its resize state.
enum class ResizeEdge : int {
    None = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    TopLeft = 5,
    TopRight = 6,
    BottomLeft = 7,
    BottomRight = 8,
};

// `pos` in window coordinates, `size` the window's size, `borderWidth` the
// width of the resize band. The band test is strict: a point exactly
// `borderWidth` pixels inside an edge is outside it.
ResizeEdge edgeAt(const QPoint &pos, const QSize &size, int borderWidth, bool resizable = true);

Qt::CursorShape cursorForEdge(ResizeEdge edge);
Qt::Edges qtEdgesFor(ResizeEdge edge);

// The rectangle a widget-level resize drag gives: `start` with the dragged
// edges moved by `delta`.
QRect resizedGeometry(const QRect &start, ResizeEdge edge, const QPoint &delta);

// A Win32 RECT: right and bottom lie just outside the rectangle.
struct NativeRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Answers of the frameless window to WM_NCHITTEST; the values are Win32's
// HT* codes. PassToBase means "client area, let Qt decide".
enum class NativeHit : int {
    PassToBase = 0,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// `x`, `y` in screen coordinates, `window` from GetWindowRect.
NativeHit nativeHitTest(int x, int y, const NativeRect &window, int borderWidth);

// The pointer position packed into a mouse message's lParam: signed 16-bit
// words, as screens left of or above the primary one have negative
// coordinates.
QPoint pointFromLParam(qintptr lParam);

// Where and how large a maximised window goes on a monitor so that it fills
// the work area and leaves the task bar visible. The position is relative to
// the monitor, as MINMAXINFO wants it.
void maximizedPlacement(const NativeRect &monitor, const NativeRect &work, QPoint *position, QSize *size);

// Gives a frameless top-level window back the native resize frame and the
// composition shadow (Windows); does nothing elsewhere.
void prepareNativeFrame(QWidget *window);

// The native message handling of the frameless main window. True when the
// message was handled and `*result` set; false leaves it to Qt. Always false
// outside Windows.
bool handleNativeWindowMessage(const QByteArray &eventType, void *message, qintptr *result,
                               int borderWidth, bool resizable);
