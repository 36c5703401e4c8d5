/*
 * Works out which edge or corner of a frameless window the pointer is on and what follows from it:
 * the cursor, the Qt edges and the dragged rectangle. Those parts are plain calculations on their
 * arguments and build everywhere. On Windows, prepareNativeFrame gives the window its sizing
 * styles, and handleNativeWindowMessage then hides the visible frame, places the maximised window
 * and answers hit tests with the same kind of band test. The message handler unpacks the Win32
 * structures and leaves the arithmetic to the plain functions. Elsewhere both native entry points
 * do nothing.
 */
#include "platform/nativewindow.h"

#include <QByteArray>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

ResizeEdge edgeAt(const QPoint &pos, const QSize &size, int borderWidth, bool resizable)
{
    if (!resizable)
        return ResizeEdge::None;
    // With a width of 100 and a border of 5, x from 0 to 4 is left and x from 96 up is right; 5
    // and 95 belong to neither.
    const int b = borderWidth;
    const bool left = pos.x() < b;
    const bool right = pos.x() > size.width() - b;
    const bool top = pos.y() < b;
    const bool bottom = pos.y() > size.height() - b;
    // Corners come before sides: a point at (2, 2) is both left and top, and a side test placed
    // first would hide the corner.
    if (left && top)
        return ResizeEdge::TopLeft;
    if (right && top)
        return ResizeEdge::TopRight;
    if (left && bottom)
        return ResizeEdge::BottomLeft;
    if (right && bottom)
        return ResizeEdge::BottomRight;
    if (left)
        return ResizeEdge::Left;
    if (right)
        return ResizeEdge::Right;
    if (top)
        return ResizeEdge::Top;
    if (bottom)
        return ResizeEdge::Bottom;
    return ResizeEdge::None;
}

Qt::CursorShape cursorForEdge(ResizeEdge edge)
{
    // Opposite corners share a cursor, since dragging either one moves along the same diagonal.
    switch (edge) {
    case ResizeEdge::Left:
    case ResizeEdge::Right:
        return Qt::SizeHorCursor;
    case ResizeEdge::Top:
    case ResizeEdge::Bottom:
        return Qt::SizeVerCursor;
    case ResizeEdge::TopLeft:
    case ResizeEdge::BottomRight:
        return Qt::SizeFDiagCursor;
    case ResizeEdge::TopRight:
    case ResizeEdge::BottomLeft:
        return Qt::SizeBDiagCursor;
    case ResizeEdge::None:
        break;
    }
    return Qt::ArrowCursor;
}

namespace {

bool movesLeft(ResizeEdge e)
{
    return e == ResizeEdge::Left || e == ResizeEdge::TopLeft || e == ResizeEdge::BottomLeft;
}

bool movesRight(ResizeEdge e)
{
    return e == ResizeEdge::Right || e == ResizeEdge::TopRight || e == ResizeEdge::BottomRight;
}

bool movesTop(ResizeEdge e)
{
    return e == ResizeEdge::Top || e == ResizeEdge::TopLeft || e == ResizeEdge::TopRight;
}

bool movesBottom(ResizeEdge e)
{
    return e == ResizeEdge::Bottom || e == ResizeEdge::BottomLeft || e == ResizeEdge::BottomRight;
}

} // namespace

Qt::Edges qtEdgesFor(ResizeEdge edge)
{
    // Starts empty, so None gives no edges and a corner collects two, such as LeftEdge and TopEdge
    // for TopLeft.
    Qt::Edges edges;
    if (movesLeft(edge))
        edges |= Qt::LeftEdge;
    if (movesRight(edge))
        edges |= Qt::RightEdge;
    if (movesTop(edge))
        edges |= Qt::TopEdge;
    if (movesBottom(edge))
        edges |= Qt::BottomEdge;
    return edges;
}

QRect resizedGeometry(const QRect &start, ResizeEdge edge, const QPoint &delta)
{
    // Each setter moves one side and leaves the opposite one in place: a left edge at 100 with a
    // width of 300, moved by 20, gives 120 and 280. The result is built from `start` alone, so
    // `delta` must be the whole movement since `start` was taken. No minimum size is applied here.
    QRect r = start;
    if (movesLeft(edge))
        r.setLeft(r.left() + delta.x());
    if (movesRight(edge))
        r.setRight(r.right() + delta.x());
    if (movesTop(edge))
        r.setTop(r.top() + delta.y());
    if (movesBottom(edge))
        r.setBottom(r.bottom() + delta.y());
    return r;
}

NativeHit nativeHitTest(int x, int y, const NativeRect &window, int borderWidth)
{
    // The same bands as in edgeAt, but measured from the window's own screen position, which may
    // be negative on a second monitor.
    const int b = borderWidth;
    const bool left = x < window.left + b;
    const bool right = x > window.right - b;
    const bool top = y < window.top + b;
    const bool bottom = y > window.bottom - b;
    if (left && top)
        return NativeHit::TopLeft;
    if (right && top)
        return NativeHit::TopRight;
    if (left && bottom)
        return NativeHit::BottomLeft;
    if (right && bottom)
        return NativeHit::BottomRight;
    if (left)
        return NativeHit::Left;
    if (right)
        return NativeHit::Right;
    if (top)
        return NativeHit::Top;
    if (bottom)
        return NativeHit::Bottom;
    return NativeHit::PassToBase;
}

QPoint pointFromLParam(qintptr lParam)
{
    // Only the low 32 bits count. For 0x0010FFF6 the low word FFF6 becomes -10 and the high word
    // 0010 becomes 16; without the signed 16-bit casts x would be 65526.
    const auto word = static_cast<quint32>(static_cast<quintptr>(lParam) & 0xffffffffu);
    const auto x = static_cast<qint16>(word & 0xffffu);
    const auto y = static_cast<qint16>((word >> 16) & 0xffffu);
    return QPoint(x, y);
}

void maximizedPlacement(const NativeRect &monitor, const NativeRect &work, QPoint *position, QSize *size)
{
    // A monitor from 1920 to 3840 with a task bar 40 wide on its left has a work area starting at
    // 1960, which gives x 40 and width 1880.
    if (position)
        *position = QPoint(work.left - monitor.left, work.top - monitor.top);
    if (size)
        *size = QSize(work.right - work.left, work.bottom - work.top);
}

#ifdef Q_OS_WIN

// The handler returns the enum value to Windows as it is, so a number that differs from the
// system's must stop the build.
static_assert(int(NativeHit::Left) == HTLEFT && int(NativeHit::Right) == HTRIGHT
                  && int(NativeHit::Top) == HTTOP && int(NativeHit::TopLeft) == HTTOPLEFT
                  && int(NativeHit::TopRight) == HTTOPRIGHT && int(NativeHit::Bottom) == HTBOTTOM
                  && int(NativeHit::BottomLeft) == HTBOTTOMLEFT
                  && int(NativeHit::BottomRight) == HTBOTTOMRIGHT,
              "NativeHit must carry Win32's HT codes");

namespace {

// Passed by pointer to the dwmapi function, so the order and type of the fields must match its
// MARGINS structure.
struct Margins
{
    int cxLeftWidth;
    int cxRightWidth;
    int cyTopHeight;
    int cyBottomHeight;
};
using DwmExtendFrameFn = HRESULT(WINAPI *)(HWND, const Margins *);

NativeRect fromRect(const RECT &r)
{
    return NativeRect{int(r.left), int(r.top), int(r.right), int(r.bottom)};
}

// dwmapi is looked up at run time so the program needs no import library
// for it and still starts where composition is missing.
void extendFrame(HWND hwnd)
{
    // The lookup runs once, on the first call. The library is never unloaded, so the stored
    // pointer stays valid; a null result is kept too and turns later calls into no-ops.
    static const DwmExtendFrameFn fn = []() -> DwmExtendFrameFn {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        if (!dwm)
            return nullptr;
        return reinterpret_cast<DwmExtendFrameFn>(
            reinterpret_cast<void *>(GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")));
    }();
    if (!fn)
        return;
    // One pixel at the bottom is extended into the client area, for the composition shadow.
    const Margins margins{0, 0, 0, 1};
    fn(hwnd, &margins);
}

} // namespace

void prepareNativeFrame(QWidget *window)
{
    // winId() creates the native window if there is none yet.
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (!hwnd)
        return;
    // The thick frame keeps native edge resizing and Aero snap; the frame
    // itself disappears because WM_NCCALCSIZE claims the whole rectangle.
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    SetWindowLongW(hwnd, GWL_STYLE, style | WS_CAPTION | WS_THICKFRAME);
    extendFrame(hwnd);
}

bool handleNativeWindowMessage(const QByteArray &eventType, void *message, qintptr *result,
                               int borderWidth, bool resizable)
{
    // Only for this event type does `message` point to a MSG, so the check must precede the cast.
    if (eventType != "windows_generic_MSG")
        return false;
    MSG *msg = static_cast<MSG *>(message);
    switch (msg->message) {
    case WM_GETMINMAXINFO: {
        HMONITOR monitor = MonitorFromWindow(msg->hwnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info;
        // GetMonitorInfoW needs the size filled in beforehand to know which structure it is given.
        info.cbSize = sizeof(MONITORINFO);
        GetMonitorInfoW(monitor, &info);
        QPoint position;
        QSize size;
        maximizedPlacement(fromRect(info.rcMonitor), fromRect(info.rcWork), &position, &size);
        auto *mmi = reinterpret_cast<MINMAXINFO *>(msg->lParam);
        mmi->ptMaxPosition.x = position.x();
        mmi->ptMaxPosition.y = position.y();
        mmi->ptMaxSize.x = size.width();
        mmi->ptMaxSize.y = size.height();
        *result = 0;
        return true;
    }
    case WM_NCCALCSIZE:
        // Answering 0 with the proposed rectangle untouched makes the client area as large as the
        // window, which leaves no visible frame.
        if (msg->wParam == TRUE) {
            *result = 0;
            return true;
        }
        return false;
    case WM_NCHITTEST: {
        if (!resizable)
            return false;
        RECT rect;
        GetWindowRect(msg->hwnd, &rect);
        // Both the pointer and the window rectangle are in screen coordinates, so they compare
        // directly.
        const QPoint p = pointFromLParam(msg->lParam);
        const NativeHit hit = nativeHitTest(p.x(), p.y(), fromRect(rect), borderWidth);
        // PassToBase is zero, which Windows would read as HTNOWHERE, so it is turned into "not
        // handled" and never stored as an answer.
        if (hit == NativeHit::PassToBase)
            return false;
        *result = int(hit);
        return true;
    }
    default:
        return false;
    }
}

#else

void prepareNativeFrame(QWidget *)
{
}

bool handleNativeWindowMessage(const QByteArray &, void *, qintptr *, int, bool)
{
    return false;
}

#endif
