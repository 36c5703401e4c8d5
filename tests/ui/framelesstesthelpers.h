#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

// Mouse and event-loop helpers shared by the frameless window and dialog
// tests, which drive the title bar and the edges by hand.
namespace FramelessTest {

inline void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, const QPoint &global,
                      Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Lets the X server answer and Qt catch up, without expecting any change.
inline void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

} // namespace FramelessTest
