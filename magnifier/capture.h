#pragma once

#include "zoom.h"

#include "platform/platform.h"

#include <QImage>
#include <QRect>

namespace magnifier {

// Copies the screen rectangle `rect` into `bitmap` at (0, 0) with the raster operation: obtains
// the screen's device context, copies, and gives the context back on every path. Where the copy
// fails the bitmap keeps its pixels; the result says whether it landed.
bool copyScreen(platform::Platform& p, QImage& bitmap, const QRect& rect, platform::RasterOp rop);

// The copy rectangle for a view shown at `ratio` device pixels to one of its own pixels (the
// screen's device pixel ratio; the pointer and the rectangle are in device pixels): it covers as
// many screen pixels as the view has device pixels, divided by the zoom, so that at 100 % the
// view is a copy of the screen one to one. The pointer lies trunc(offset * ratio) device pixels
// right of and below its corner, so the marker, placed from `offset` in the view's own pixels,
// keeps its place relative to the pointer. At ratio 1 this is captureRect(z, p).
[[nodiscard]] Capture deviceCaptureRect(float z, QPoint p, qreal ratio);

// The view's size in device pixels at `ratio`.
[[nodiscard]] QSize deviceViewSize(qreal ratio);

// Everything the view's picture is made of besides the screen's pixels: two ticks with equal
// inputs over an unchanged screen make the same picture.
struct PictureInputs {
    QRect rect;
    float z = 0.0f;
    bool invert = false;
    bool greys = false;
    bool pickUp = false;
    bool compact = false;
    QImage::Format format = QImage::Format_Invalid;

    bool operator==(const PictureInputs&) const = default;
};

} // namespace magnifier
