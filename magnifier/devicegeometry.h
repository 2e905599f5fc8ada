#pragma once

#include "zoom.h"

#include <QRect>
#include <QSize>

namespace magnifier {

// The copy rectangle for a view shown at `ratio` device pixels to one of its own pixels (the
// screen's device pixel ratio; the pointer and the rectangle are in device pixels): it covers as
// many screen pixels as the view has device pixels, divided by the zoom, so that at 100 % the
// view is a copy of the screen one to one. The pointer lies trunc(offset * ratio) device pixels
// right of and below its corner, so the marker, placed from `offset` in the view's own pixels,
// keeps its place relative to the pointer. At ratio 1 this is captureRect(z, p).
[[nodiscard]] Capture deviceCaptureRect(float z, QPoint p, qreal ratio);

// The view's size in device pixels at `ratio`.
[[nodiscard]] QSize deviceViewSize(qreal ratio);

} // namespace magnifier
