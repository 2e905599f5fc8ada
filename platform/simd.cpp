/*
 * Gives each instruction set its printed name and asks the processor at run time whether it has
 * that set.
 */
#include "simd.h"

namespace platform::simd {

const char* name(Isa isa) {
    switch (isa) {
    case Isa::Avx2:
        return "avx2";
    case Isa::Sse41:
        return "sse4.1";
    case Isa::Plain:
        break;
    }
    return "c++";
}

bool runs(Isa isa) {
#if defined(LUPE_SIMD_X86)
    __builtin_cpu_init();
    switch (isa) {
    case Isa::Avx2:
        return __builtin_cpu_supports("avx2");
    case Isa::Sse41:
        return __builtin_cpu_supports("sse4.1");
    case Isa::Plain:
        break;
    }
#endif
    // Without LUPE_SIMD_X86 the x86 sets come straight here and give false.
    return isa == Isa::Plain;
}

} // namespace platform::simd
