#pragma once

#include <QPoint>

// The library's mouse object.
namespace Mouse {
// The pointer's position in screen coordinates; raises Exception when it cannot be read.
QPoint CursorPos();
} // namespace Mouse
