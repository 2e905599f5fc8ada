// The halftone kernels for processors with SSE4.1: 16 pixels a step. This source is compiled
// with -msse4.1 and is only called where the processor has SSE4.1, so it includes nothing but
// the intrinsics and the vector code, whose functions are all its own.
#include "halftone_kernels.h"
#include "halftone_simd.h"

#include <smmintrin.h>

namespace platform::halftone {

namespace {

struct Sse41 {
    using V = __m128i;
    static constexpr int kLanes = 8;

    static V set1(short v) {
        V r = _mm_set1_epi16(v);
        asm("" : "+x"(r)); // keeps multiplications as such: shifts and adds cost more here
        return r;
    }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V abs(V a) { return _mm_abs_epi16(a); }
    static V min(V a, V b) { return _mm_min_epi16(a, b); }
    static V cmpgt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V cmpeq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V blend(V a, V b, V mask) { return _mm_blendv_epi8(a, b, mask); }
    static V shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
    static V shiftLeft1(V a) { return _mm_slli_epi16(a, 1); }
    static V shiftLeft2(V a) { return _mm_slli_epi16(a, 2); }
    static V shiftLeft3(V a) { return _mm_slli_epi16(a, 3); }
    static V table16(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                     char a8, char a9, char a10, char a11, char a12, char a13, char a14, char a15) {
        return _mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    }
    static V broadcast16(const std::uint8_t* p) { return loadBytes(p); }
    static V loadBytes(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const V*>(p));
    }
    static void storeBytes(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    // 16 pixels each.
    static bool samePixels(const std::uint32_t* a, const std::uint32_t* b) {
        V eq = _mm_cmpeq_epi32(load(a), load(b));
        for (int i = 4; i < 16; i += 4)
            eq = _mm_and_si128(eq, _mm_cmpeq_epi32(load(a + i), load(b + i)));
        return _mm_movemask_epi8(eq) == 0xFFFF;
    }
    static void copyBytes(std::uint8_t* to, const std::uint8_t* from) {
        storeBytes(to, loadBytes(from));
    }
    // The channels of 8 pixels, in pixel order, one per lane.
    static void split(const std::uint32_t* p, V& R, V& G, V& B) {
        // The four blues, greens, reds, then zeros.
        const V order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1);
        const V a = _mm_shuffle_epi8(load(p), order), b = _mm_shuffle_epi8(load(p + 4), order);
        const V blueGreen = _mm_unpacklo_epi32(a, b), red = _mm_unpackhi_epi32(a, b);
        const V zero = _mm_setzero_si128();
        B = _mm_unpacklo_epi8(blueGreen, zero);
        G = _mm_unpackhi_epi8(blueGreen, zero);
        R = _mm_unpacklo_epi8(red, zero);
    }
    static void storeIndices(std::uint8_t* p, V first, V second) {
        storeBytes(p, _mm_packus_epi16(first, second));
    }
};

void reduceSse41(const std::uint32_t* src, std::uint8_t* dst, int n) {
    lanes::reduce<Sse41>(src, dst, n);
}

void remapSse41(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint8_t* map) {
    lanes::remap<Sse41>(src, dst, n, map);
}

} // namespace

Kernel sse41Kernel() {
    return {nullptr, 2 * Sse41::kLanes, reduceSse41, remapSse41};
}

} // namespace platform::halftone
