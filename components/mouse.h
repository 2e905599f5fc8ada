#pragma once

#include <QPoint>
#include <Qt>

// The library's mouse object.
namespace Mouse {
// The pointer's position in screen coordinates; raises Exception when it cannot be read.
QPoint CursorPos();
// The buttons held as the pointer events delivered so far report them; within a pointer event's
// handler, that event's buttons. Asks the window system nothing.
Qt::MouseButtons EventButtons();
} // namespace Mouse
