#pragma once

#include <QPoint>
#include <Qt>

class QWindow;

// The library's mouse object.
namespace Mouse {
// The pointer's position in screen coordinates; raises Exception when it cannot be read.
QPoint CursorPos();
// The buttons held as the pointer events delivered so far report them; within a pointer event's
// handler, that event's buttons. Asks the window system nothing.
Qt::MouseButtons EventButtons();
// A motion over a window's free area or view with a button held moves the window as if dragged
// by its caption: the capture ends and the window system's move starts. A motion without a
// button held asks the window system nothing.
void DragWindow(QWindow* window);
} // namespace Mouse
