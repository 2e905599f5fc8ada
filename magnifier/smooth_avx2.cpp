// The smoothing's row loop for processors with AVX2: eight pixels a step, the source values
// gathered by column. The same operations on floats in the same order as the plain loop
// (smooth_row.h), so the same bytes. This source is compiled with -mavx2 and is only called
// where the processor has AVX2, so it includes nothing but the intrinsics and the loops, whose
// functions are all its own.
#include "smooth_kernels.h"
#include "smooth_row.h"

#include <immintrin.h>

namespace magnifier::smooth {

namespace {

using V = __m256;
using I = __m256i;

// As least() and greatest() of smooth_row.h: min_ps(x, y) is x < y ? x : y.
inline V vleast(V a, V b) {
    return _mm256_min_ps(b, a);
}
inline V vgreatest(V a, V b) {
    return _mm256_max_ps(b, a);
}
inline V vclamped(V v, V lo, V hi) {
    return vleast(vgreatest(v, lo), hi);
}
inline V gather(const float* base, I index) {
    return _mm256_i32gather_ps(base, index, 4);
}
inline I channelOf(V v) {
    return _mm256_cvttps_epi32(vclamped(_mm256_add_ps(v, _mm256_set1_ps(0.5f)), _mm256_setzero_ps(),
                                        _mm256_set1_ps(255.0f)));
}

// wa a[i] + wb a[j] + wc b[i] + wd b[j], added in that order.
inline V interpolate(const float* upper, const float* lower, I i, I j, V wa, V wb, V wc, V wd) {
    V s = _mm256_add_ps(_mm256_mul_ps(wa, gather(upper, i)), _mm256_mul_ps(wb, gather(upper, j)));
    s = _mm256_add_ps(s, _mm256_mul_ps(wc, gather(lower, i)));
    return _mm256_add_ps(s, _mm256_mul_ps(wd, gather(lower, j)));
}

void rowAvx2(const RowInput& in, int n, std::uint32_t* dst) {
    const V one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    const V fy = _mm256_set1_ps(in.fy);
    const V gy = _mm256_sub_ps(one, fy);
    const V sharp1 = _mm256_set1_ps(in.sharpness - 1.0f);
    const V gentle = _mm256_set1_ps(kGentle);
    const V perLevel = _mm256_set1_ps(1.0f / (kFull - kGentle));
    const V tiny = _mm256_set1_ps(1e-3f);
    const V sign = _mm256_set1_ps(-0.0f);
    const I opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const auto* flat = reinterpret_cast<const int*>(in.flat);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const I k = _mm256_loadu_si256(reinterpret_cast<const I*>(in.cell + x));
        const I flatColour = _mm256_i32gather_epi32(flat, k, 4);
        const I isFlat = _mm256_xor_si256(_mm256_cmpeq_epi32(flatColour, _mm256_setzero_si256()),
                                          _mm256_set1_epi32(-1));
        if (_mm256_movemask_epi8(isFlat) == -1) {
            _mm256_storeu_si256(reinterpret_cast<I*>(dst + x), flatColour);
            continue;
        }
        const I i = _mm256_loadu_si256(reinterpret_cast<const I*>(in.x0 + x));
        const I j = _mm256_loadu_si256(reinterpret_cast<const I*>(in.x1 + x));
        const V fx = _mm256_loadu_ps(in.fx + x);
        const V gx = _mm256_sub_ps(one, fx);
        const V s = gather(in.diagonal, k);
        const V alongAD = _mm256_mul_ps(vleast(fx, fy), _mm256_sub_ps(one, vgreatest(fx, fy)));
        const V alongBC = vleast(_mm256_mul_ps(fx, fy), _mm256_mul_ps(gx, gy));
        const V h = _mm256_sub_ps(_mm256_mul_ps(vgreatest(s, zero), alongAD),
                                  _mm256_mul_ps(vgreatest(_mm256_xor_ps(s, sign), zero), alongBC));
        const V wa = _mm256_add_ps(_mm256_mul_ps(gx, gy), h);
        const V wb = _mm256_sub_ps(_mm256_mul_ps(fx, gy), h);
        const V wc = _mm256_sub_ps(_mm256_mul_ps(gx, fy), h);
        const V wd = _mm256_add_ps(_mm256_mul_ps(fx, fy), h);
        V plane[6];
        for (int p = 0; p < 6; ++p)
            plane[p] = interpolate(in.upper[p], in.lower[p], i, j, wa, wb, wc, wd);
        const V range = _mm256_sub_ps(plane[5], plane[4]);
        const V t = _mm256_div_ps(_mm256_sub_ps(plane[3], plane[4]), vgreatest(range, tiny));
        const V gate = vclamped(_mm256_mul_ps(_mm256_sub_ps(range, gentle), perLevel), zero, one);
        const V steep = _mm256_add_ps(one, _mm256_mul_ps(sharp1, gate));
        const V sharpened =
            vclamped(_mm256_add_ps(half, _mm256_mul_ps(_mm256_sub_ps(t, half), steep)), zero, one);
        const V gain = _mm256_mul_ps(_mm256_sub_ps(sharpened, t), range);
        const I r = channelOf(_mm256_add_ps(plane[0], _mm256_mul_ps(gain, gather(in.step[0], k))));
        const I g = channelOf(_mm256_add_ps(plane[1], _mm256_mul_ps(gain, gather(in.step[1], k))));
        const I b = channelOf(_mm256_add_ps(plane[2], _mm256_mul_ps(gain, gather(in.step[2], k))));
        const I smooth = _mm256_or_si256(_mm256_or_si256(opaque, _mm256_slli_epi32(r, 16)),
                                         _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256(reinterpret_cast<I*>(dst + x),
                            _mm256_blendv_epi8(smooth, flatColour, isFlat));
    }
    if (x < n) {
        RowInput rest = in;
        rest.x0 += x;
        rest.x1 += x;
        rest.cell += x;
        rest.fx += x;
        smoothRow(rest, n - x, dst + x);
    }
}

} // namespace

Kernel avx2Kernel() {
    return {nullptr, rowAvx2};
}

} // namespace magnifier::smooth
