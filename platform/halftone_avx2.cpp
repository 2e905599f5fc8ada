// The halftone kernels for processors with AVX2: 32 pixels a step. This source is compiled with
// -mavx2 and is only called where the processor has AVX2, so it includes nothing but the
// intrinsics and the vector code, whose functions are all its own.
#include "halftone_kernels.h"
#include "halftone_simd.h"

#include <immintrin.h>

namespace platform::halftone {

namespace {

// Supplies the vector operations that the shared loops in lanes::reduce and lanes::remap are built
// from, here on 256-bit registers. For the reduction, split() widens pixels to one channel per
// sixteen-bit lane, the arithmetic runs on those lanes, and storeIndices() packs two results into
// 32 bytes; the mapping stays in bytes throughout. Many of these instructions treat the two
// 128-bit halves separately, so tables are repeated in both halves and pixels are regrouped to
// come out in order.
struct Avx2 {
    using V = __m256i;
    static constexpr int kLanes = 16;

    static V set1(short v) {
        V r = _mm256_set1_epi16(v);
        asm("" : "+x"(r)); // keeps multiplications as such: shifts and adds cost more here
        return r;
    }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // The high half of the product is the division: a channel sum of 765 times 3856, shifted right
    // by 16, gives 45.
    static V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V abs(V a) { return _mm256_abs_epi16(a); }
    static V min(V a, V b) { return _mm256_min_epi16(a, b); }
    // The comparison is signed, which suits the distances: the largest, 3 * 100 * 100 = 30000,
    // still fits.
    static V cmpgt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V cmpeq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    // Takes b where the top bit of a mask byte is set, so a mask need not be all ones.
    static V blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
    static V shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
    // Bits shifted out of a lane's low byte land at the bottom of its high byte, where blend()
    // does not look.
    static V shiftLeft1(V a) { return _mm256_slli_epi16(a, 1); }
    static V shiftLeft2(V a) { return _mm256_slli_epi16(a, 2); }
    static V shiftLeft3(V a) { return _mm256_slli_epi16(a, 3); }
    static V table16(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                     char a8, char a9, char a10, char a11, char a12, char a13, char a14, char a15) {
        return _mm256_broadcastsi128_si256(
            _mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
    }
    static V broadcast16(const std::uint8_t* p) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadBytes(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    static void storeBytes(std::uint8_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
    }
    static V load(const std::uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    // 32 pixels each.
    static bool samePixels(const std::uint32_t* a, const std::uint32_t* b) {
        V eq = _mm256_cmpeq_epi32(load(a), load(b));
        for (int i = 8; i < 32; i += 8)
            eq = _mm256_and_si256(eq, _mm256_cmpeq_epi32(load(a + i), load(b + i)));
        // The mask has one bit per byte, so -1 means all 32 pixels match, top bytes included.
        return _mm256_movemask_epi8(eq) == -1;
    }
    static void copyBytes(std::uint8_t* to, const std::uint8_t* from) {
        storeBytes(to, loadBytes(from));
    }
    // The channels of 16 pixels, in pixel order, one per lane.
    static void split(const std::uint32_t* p, V& R, V& G, V& B) {
        const V in0 = load(p), in1 = load(p + 8);
        // The unpacks below interleave within each half, so pixels 0-3 must sit beside 8-11 for
        // lanes to end up as 0-7, then 8-15.
        const V first = _mm256_permute2x128_si256(in0, in1, 0x20);  // pixels 0-3, 8-11
        const V second = _mm256_permute2x128_si256(in0, in1, 0x31); // pixels 4-7, 12-15
        // Per 128 bits: the four blues, greens, reds, then zeros.
        const V order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1, 0,
                                         4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1);
        const V a = _mm256_shuffle_epi8(first, order), b = _mm256_shuffle_epi8(second, order);
        const V blueGreen = _mm256_unpacklo_epi32(a, b), red = _mm256_unpackhi_epi32(a, b);
        const V zero = _mm256_setzero_si256();
        B = _mm256_unpacklo_epi8(blueGreen, zero);
        G = _mm256_unpackhi_epi8(blueGreen, zero);
        R = _mm256_unpacklo_epi8(red, zero);
    }
    static void storeIndices(std::uint8_t* p, V first, V second) {
        // Packing leaves the quarters as first, second, first, second; 0xD8 swaps the middle two
        // to restore pixel order.
        storeBytes(p, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
    }
};

void reduceAvx2(const std::uint32_t* src, std::uint8_t* dst, int n) {
    lanes::reduce<Avx2>(src, dst, n);
}

// All 256 bytes of `map` are read, whatever indices occur in `src`.
void remapAvx2(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint8_t* map) {
    lanes::remap<Avx2>(src, dst, n, map);
}

} // namespace

Kernel avx2Kernel() {
    // The block is 32 pixels; the loops have no step for a remainder.
    return {nullptr, 2 * Avx2::kLanes, reduceAvx2, remapAvx2};
}

} // namespace platform::halftone
