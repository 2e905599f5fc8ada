#pragma once

#include <cstdint>
#include <vector>

// The loops of the halftone reduction and of the palette mapping, once for each instruction set
// the processor offers (platform/simd.h). All of them give the same bytes; the fastest is used.
namespace platform::halftone {

struct Kernel {
    const char* name; // the instruction set's
    // Each function takes a pixel count that is a multiple of `block`.
    int block;
    // Halftone index of each of n 32-bit pixels (the top byte is ignored).
    void (*reduce)(const std::uint32_t* src, std::uint8_t* dst, int n);
    // dst[i] = map[src[i]] for n bytes.
    void (*remap)(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint8_t* map);
};

// The kernels this processor runs, the fastest first; the last one is plain C++.
const std::vector<Kernel>& kernels();

#if defined(LUPE_SIMD_X86)
Kernel avx2Kernel();
Kernel sse41Kernel();
#endif

} // namespace platform::halftone
