#pragma once

// One row of the smoothed view. Each source of a kernel includes this header and compiles the
// loop for its own instruction set: everything here has internal linkage, so that no function
// compiled for one instruction set can stand in for another's.
//
// Per result pixel:
// - the cell's two triangles (split along the diagonal whose corners differ least, or none)
//   give the weights of its four corners: bilinear weights plus h on the diagonal's corners and
//   minus h on the others, h = min(fx, fy) (1 - max(fx, fy)) for the diagonal from a to d and
//   -min(fx fy, (1 - fx)(1 - fy)) for the one from b to c. All weights stay >= 0 and sum to 1;
// - the same weights interpolate the colour, its luma L and the neighbourhoods' least and
//   greatest luma (lo, hi), all continuous across cells;
// - t = (L - lo) / (hi - lo) is where the pixel lies between dark and bright; a strong edge
//   (hi - lo large) is steepened around t = 1/2, which keeps every line of equal luma where
//   the interpolation put it and only narrows the ramp across the edge;
// - the colour moves by the luma gained or lost along the cell's step from its darkest corner to
//   its brightest, so a picture of two colours keeps those two and their mixtures.

#include "smooth_kernels.h"

#include <cstdint>

namespace magnifier::smooth {
namespace {

// Luma differences below this many levels are left as interpolated, above kFull steepened fully.
constexpr float kGentle = 24.0f;
constexpr float kFull = 72.0f;

// Our own, not the standard library's: those are shared between the kernels' sources.
inline float least(float a, float b) {
    return b < a ? b : a;
}
inline float greatest(float a, float b) {
    return a < b ? b : a;
}
inline float clamped(float v, float lo, float hi) {
    return least(greatest(v, lo), hi);
}
inline std::uint32_t channel(float v) {
    return static_cast<std::uint32_t>(clamped(v + 0.5f, 0.0f, 255.0f));
}

[[gnu::always_inline]] inline void smoothRow(const RowInput& in, int n, std::uint32_t* dst) {
    const float fy = in.fy;
    const float sharp1 = in.sharpness - 1.0f;
    const float* __restrict ur = in.upper[0];
    const float* __restrict ug = in.upper[1];
    const float* __restrict ub = in.upper[2];
    const float* __restrict uy = in.upper[3];
    const float* __restrict ulo = in.upper[4];
    const float* __restrict uhi = in.upper[5];
    const float* __restrict lr = in.lower[0];
    const float* __restrict lg = in.lower[1];
    const float* __restrict lb = in.lower[2];
    const float* __restrict ly = in.lower[3];
    const float* __restrict llo = in.lower[4];
    const float* __restrict lhi = in.lower[5];
    const float* __restrict diag = in.diagonal;
    const float* __restrict sr = in.step[0];
    const float* __restrict sg = in.step[1];
    const float* __restrict sb = in.step[2];
    const int* __restrict x0 = in.x0;
    const int* __restrict x1 = in.x1;
    const int* __restrict cell = in.cell;
    const float* __restrict fxs = in.fx;
    const std::uint32_t* __restrict flat = in.flat;
    for (int x = 0; x < n; ++x) {
        const int i = x0[x], j = x1[x], k = cell[x];
        if (flat[k] != 0) {
            dst[x] = flat[k]; // the interpolation of four equal corners, exactly
            continue;
        }
        const float fx = fxs[x];
        const float gx = 1.0f - fx, gy = 1.0f - fy;
        const float s = diag[k];
        const float alongAD = least(fx, fy) * (1.0f - greatest(fx, fy));
        const float alongBC = least(fx * fy, gx * gy);
        const float h = greatest(s, 0.0f) * alongAD - greatest(-s, 0.0f) * alongBC;
        const float wa = gx * gy + h, wb = fx * gy - h, wc = gx * fy - h, wd = fx * fy + h;
        const float r = wa * ur[i] + wb * ur[j] + wc * lr[i] + wd * lr[j];
        const float g = wa * ug[i] + wb * ug[j] + wc * lg[i] + wd * lg[j];
        const float b = wa * ub[i] + wb * ub[j] + wc * lb[i] + wd * lb[j];
        const float l = wa * uy[i] + wb * uy[j] + wc * ly[i] + wd * ly[j];
        const float lo = wa * ulo[i] + wb * ulo[j] + wc * llo[i] + wd * llo[j];
        const float hi = wa * uhi[i] + wb * uhi[j] + wc * lhi[i] + wd * lhi[j];
        const float range = hi - lo;
        const float t = (l - lo) / greatest(range, 1e-3f);
        const float gate = clamped((range - kGentle) * (1.0f / (kFull - kGentle)), 0.0f, 1.0f);
        const float steep = 1.0f + sharp1 * gate;
        const float sharpened = clamped(0.5f + (t - 0.5f) * steep, 0.0f, 1.0f);
        const float gain = (sharpened - t) * range;
        dst[x] = 0xFF000000u | channel(r + gain * sr[k]) << 16 | channel(g + gain * sg[k]) << 8 |
                 channel(b + gain * sb[k]);
    }
}

} // namespace
} // namespace magnifier::smooth
