// The smoothing's row loop for processors with AVX2: the same loop as the plain one, compiled
// with -mavx2, eight pixels a step. It is only called where the processor has AVX2, so it
// includes nothing but the loop, whose functions are all its own.
#include "smooth_kernels.h"
#include "smooth_row.h"

namespace magnifier::smooth {

namespace {

void rowAvx2(const RowInput& in, int n, std::uint32_t* dst) {
    smoothRow(in, n, dst);
}

} // namespace

Kernel avx2Kernel() {
    return {"avx2", rowAvx2};
}

} // namespace magnifier::smooth
