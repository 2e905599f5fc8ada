#pragma once

#include "screen.h"

#include <QImage>
#include <QRect>
#include <QVector>

#include <functional>

namespace platform {

// Reads one piece of the screen that lies wholly on a monitor; returns an image of the piece's
// size in any RGB format (it may point into memory the reader owns until the next call), or a
// null image when the read failed.
using PieceReader = std::function<QImage(const QRect& piece)>;

// The screen copy shared by all backends. Copies the rectangle `src` (screen coordinates, taken
// as it is) into `dst` at `at`: every part that lies on one of `monitors` is read with `read`
// and stored with the raster operation; every part outside all monitors becomes black. A piece
// whose read fails leaves `dst` as it was there. Returns false when any read failed.
bool blitFromMonitors(QImage& dst, QPoint at, const QRect& src, const QVector<QRect>& monitors,
                      RasterOp rop, const PieceReader& read);

// Stores `piece` into `dst` at `at` with the raster operation, converting the pixel format where
// the two differ. NOTSRCCOPY inverts each colour channel within its own width in the
// destination's format.
void storePiece(const QImage& piece, QImage& dst, QPoint at, RasterOp rop);

} // namespace platform
