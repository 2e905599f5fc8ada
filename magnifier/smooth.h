#pragma once

#include <QImage>
#include <QSize>

namespace magnifier {

// Enlarges `src` to `to` with smooth edges, for reading: the edge-directed interpolation of
// text and line art, steepened on strong edges.
// - Each source pixel's colour sits at the centre of the block that the plain stretch gives it,
//   so the picture does not move against the plain one (nor against the pointer's marker).
// - Each cell between four source pixels is split into two triangles along the diagonal across
//   which the picture changes least (its own two corners first, the 4 x 4 pixels around it on a
//   tie, and no split at all when those tie too), so diagonal edges and lines of single pixels
//   stay straight and connected instead of becoming staircases or beads.
// - The ramp across a strong edge is narrowed to about two pixels of the result, leaving every
//   line of equal brightness where the interpolation put it; weak contrasts (shading, photos) are
//   left as interpolated.
// - Colours of flat areas are kept exactly; a picture of two colours (text) keeps those two and
//   their mixtures, greys stay grey; no pixel goes beyond the brightness range of the 5 x 5
//   neighbourhoods of its four nearest source pixels (no halos); the result of a mirrored picture
//   is the mirrored result.
// The result is 32-bit RGB. At the source's own size it is a copy of the source. `out` is
// written over when it has the size and format and shares its pixels with no other image.
void smoothStretch(const QImage& src, QSize to, QImage& out);
[[nodiscard]] QImage smoothStretch(const QImage& src, QSize to);

namespace smooth {
struct Kernel;
// A strong edge is narrowed to about this many pixels of the result.
inline constexpr float kEdgeWidth = 1.5f;
// The same with a given kernel and edge width (for the tests and the benchmark); an edge width of
// at least the zoom leaves the interpolation as it is.
void stretchWith(const Kernel& kernel, const QImage& src, QSize to, QImage& out,
                 float edgeWidth = kEdgeWidth);
} // namespace smooth

} // namespace magnifier
