#pragma once

#include <cstdint>
#include <vector>

// The loop that makes one row of the smoothed view, once for each instruction set the processor
// offers (platform/simd.h). All of them give the same bytes (the same operations on floats, in the
// same order, none contracted); the fastest is used.
namespace magnifier::smooth {

// What one row of the result is made of. The picture is held in planes of floats, one value a
// pixel, in 0 ... 255: red, green, blue, luma, and the least and greatest luma of the pixel's
// 5 x 5 neighbourhood. Each result pixel lies in the cell between four source pixels: a and b on
// the upper source row (columns x0 and x1), c and d on the lower one.
struct RowInput {
    // The planes' rows above and below the result row: red, green, blue, luma, least, greatest.
    const float* upper[6];
    const float* lower[6];
    // The cells of this row: per cell, the diagonal its triangles share (+1 the one from a to d,
    // -1 the one from b to c, 0 none: the cell is interpolated bilinearly) and the colour step
    // per luma step from its darkest corner to its brightest (red, green, blue).
    const float* diagonal;
    const float* step[3];
    // Per cell: its colour where its four corners have one (0xFF000000 set), else 0.
    const std::uint32_t* flat;
    // Per result column: the source columns left and right of it, its cell, and how far it lies
    // from the left column towards the right one (0 ... 1).
    const int* x0;
    const int* x1;
    const int* cell;
    const float* fx;
    // How far this row lies from the upper source row towards the lower one (0 ... 1).
    float fy;
    // How much a strong edge is steepened: 1 leaves it as interpolated.
    float sharpness;
};

struct Kernel {
    const char* name; // the instruction set's
    // Writes n pixels of 32-bit RGB (the top byte 0xFF).
    void (*row)(const RowInput& in, int n, std::uint32_t* dst);
};

// The kernels this processor runs, the fastest first; the last one is plain C++ for any processor.
const std::vector<Kernel>& kernels();

#if defined(LUPE_SIMD_X86)
Kernel avx2Kernel();
#endif

} // namespace magnifier::smooth
