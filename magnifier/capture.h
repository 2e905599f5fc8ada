#pragma once

#include "platform/platform.h"

#include <QImage>
#include <QRect>

namespace magnifier {

// Copies the screen rectangle `rect` into `bitmap` at (0, 0) with the raster operation: obtains
// the screen's device context, copies, and gives the context back on every path. The copy's
// result is not checked; where it fails the bitmap keeps its pixels.
void copyScreen(platform::Platform& p, QImage& bitmap, const QRect& rect, platform::RasterOp rop);

} // namespace magnifier
