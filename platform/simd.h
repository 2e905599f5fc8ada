#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

// Loops written for more than one instruction set: which of them this processor runs. Each
// instruction set's loop lives in a source of its own that is compiled for that set alone
// (lupe_simd_sources in the top CMakeLists.txt) and called only where the processor has it. The
// x86-64 sets are built where LUPE_SIMD_X86 is defined; the plain C++ loop everywhere.
namespace platform::simd {

enum class Isa { Avx2, Sse41, Plain };

// The name the tests and the benchmarks print: "avx2", "sse4.1", "c++".
const char* name(Isa isa);

// Whether this processor runs code compiled for `isa`; Plain always.
bool runs(Isa isa);

// The kernels that `candidates` make for the instruction sets this processor runs, in the order
// given (the fastest first, the plain one last), each named after its set. A Kernel has a member
// `const char* name`.
template <class Kernel>
std::vector<Kernel> usable(std::initializer_list<std::pair<Isa, Kernel (*)()>> candidates) {
    std::vector<Kernel> kernels;
    for (const auto& [isa, make] : candidates)
        if (runs(isa)) {
            kernels.push_back(make());
            kernels.back().name = name(isa);
        }
    return kernels;
}

} // namespace platform::simd
