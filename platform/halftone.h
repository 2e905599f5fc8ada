#pragma once

#include <QImage>
#include <QVector>

namespace platform {

// The platform's fixed 256-colour halftone palette: the 6 x 6 x 6 colour cube with the channel
// levels 0, 51, 102, 153, 204, 255 at index 36 r + 6 g + b (216 colours), followed by the 40 greys
// round(17 k / 3) for k = 1 ... 44 that the cube lacks (k not a multiple of 9). Together with the
// six greys of the cube that makes 46 evenly spaced greys from black to white, about 5.7 levels
// apart, so a grey picture keeps its shades after the reduction.
const QVector<QRgb>& halftonePalette();

// Reduces an RGB image to 8-bit indices into the halftone palette, each pixel taking the nearest
// palette colour by Euclidean distance in RGB (the lower index on a tie). Returns a null image
// when the pixels cannot be had.
QImage reduceToHalftone(const QImage& src);

// A new 8-bit image whose colour table is `colors`, each pixel the entry nearest (Euclidean
// distance in RGB, lower index on a tie) to the colour it had in the 8-bit `src`. Returns a null
// image when the pixels cannot be had.
QImage remapToPalette(const QImage& src, const QVector<QRgb>& colors);

} // namespace platform
