#pragma once

#include "platform/platform.h"

#include <QImage>

namespace magnifier {

// Writes the logical palette of the 256 greys into `buffer` (kLogPalette256Size bytes): version
// 0x0300, 256 entries (both in the host's byte order, as LogPalette holds them), entry i =
// (i, i, i, PC_NOCOLLAPSE).
void writeGreyPalette(void* buffer);

// Turns `bitmap` into greys: its pixel format becomes 8 bits (each pixel the nearest colour of
// the halftone palette), then it takes the palette of 256 greys (each pixel the nearest grey).
// A failure of the pixel format raises; everything after it is discarded on failure and leaves
// the bitmap in its 8-bit colours. The palette buffer is freed, and a palette the bitmap has not
// taken over is deleted, on every path.
void makeGreys(platform::Platform& p, QImage& bitmap);

} // namespace magnifier
