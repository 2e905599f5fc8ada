#pragma once

// The halftone reduction and the palette mapping on vectors of sixteen-bit lanes. The source of
// each instruction set includes this header and supplies the operations as a struct `O`, so that
// every function here is compiled for that instruction set alone (nothing here may be a plain
// inline function shared between those sources).
//
// The reduction is the exact nearest colour of the halftone palette, in integers:
// - the cube: each channel c goes to the level q = round(c / 51), computed as
//   ((c + 25) * 1288) >> 16; the cube distance is the sum of (c - 51 q)^2 (at most 1875);
// - the greys: with s = r + g + b, the nearest of the 46 grey levels L(k) = round(17 k / 3) is
//   k0 = s / 17 or k0 + 1; which one depends on t = s - 17 k0 against a threshold given by
//   k0 mod 9 (the rounding of L repeats every three steps, the cube's greys every nine);
// - the grey wins when its distance is smaller, or equal with the lower index. A grey at more
//   than 43 levels from one channel cannot win (its distance exceeds 1875), so those differences
//   are capped at 100 to keep the sum in sixteen bits.
// Divisions by constants are high-half products: x / 17 = (x * 3856) >> 16 for x <= 765,
// x / 3 = (x * 21846) >> 16 for x <= 800, x / 9 = (x * 7282) >> 16 for x <= 46.

#include <cstdint>

namespace platform::halftone::lanes {

template <class O> struct Constants {
    using V = typename O::V;
    V c25 = O::set1(25), m51 = O::set1(1288), c51 = O::set1(51), c6 = O::set1(6);
    V c17 = O::set1(17), m17 = O::set1(3856), one = O::set1(1), m3 = O::set1(21846);
    V c9 = O::set1(9), m9 = O::set1(7282), c43 = O::set1(43), c215 = O::set1(215);
    V c100 = O::set1(100);
    // For k0 mod 9 + 1 (the entry 0 stays 0, see below): k0 + 1 is nearer from t > entry.
    V threshold = O::table16(0, 9, 8, 8, 9, 8, 8, 9, 8, 7, 0, 0, 0, 0, 0, 0);
};

// The halftone indices of the pixels whose channels are R, G, B.
template <class O>
[[gnu::always_inline]] inline typename O::V indices(const Constants<O>& K, typename O::V R,
                                                    typename O::V G, typename O::V B) {
    using V = typename O::V;
    const V qr = O::mulhi(O::add(R, K.c25), K.m51);
    const V qg = O::mulhi(O::add(G, K.c25), K.m51);
    const V qb = O::mulhi(O::add(B, K.c25), K.m51);
    const V er = O::sub(R, O::mullo(qr, K.c51));
    const V eg = O::sub(G, O::mullo(qg, K.c51));
    const V eb = O::sub(B, O::mullo(qb, K.c51));
    const V cubeDist = O::add(O::add(O::mullo(er, er), O::mullo(eg, eg)), O::mullo(eb, eb));
    const V cubeIndex = O::add(O::mullo(O::add(O::mullo(qr, K.c6), qg), K.c6), qb);

    const V s = O::add(O::add(R, G), B);
    const V k0 = O::mulhi(s, K.m17);
    const V t = O::sub(s, O::mullo(k0, K.c17));
    // k0 mod 9 + 1: the byte shuffle also looks up each lane's high byte (0), whose entry is 0.
    const V row = O::sub(O::add(k0, K.one), O::mullo(O::mulhi(k0, K.m9), K.c9));
    const V k = O::sub(k0, O::cmpgt(t, O::shuffle(K.threshold, row))); // true is -1
    const V v = O::mulhi(O::add(O::mullo(k, K.c17), K.one), K.m3);
    // The cube's greys (k a multiple of 9) have the index 43 k / 9, the others follow the cube.
    const V k9 = O::mulhi(k, K.m9);
    const V greyIndex = O::blend(O::add(O::sub(k, k9), K.c215), O::mullo(k9, K.c43),
                                 O::cmpeq(O::mullo(k9, K.c9), k));
    const V dr = O::min(O::abs(O::sub(R, v)), K.c100);
    const V dg = O::min(O::abs(O::sub(G, v)), K.c100);
    const V db = O::min(O::abs(O::sub(B, v)), K.c100);
    const V greyDist = O::add(O::add(O::mullo(dr, dr), O::mullo(dg, dg)), O::mullo(db, db));

    const V nearer = O::cmpgt(cubeDist, greyDist);
    const V tieLower = O::and_(O::cmpeq(cubeDist, greyDist), O::cmpgt(cubeIndex, greyIndex));
    return O::blend(cubeIndex, greyIndex, O::or_(nearer, tieLower));
}

// n a multiple of 2 O::kLanes. A block of pixels equal to the one before (flat areas of the
// screen) takes the indices of that one.
template <class O> void reduce(const std::uint32_t* src, std::uint8_t* dst, int n) {
    constexpr int step = 2 * O::kLanes;
    const Constants<O> K;
    for (int x = 0; x < n; x += step) {
        if (x > 0 && O::samePixels(src + x, src + x - step)) {
            O::copyBytes(dst + x, dst + x - step);
            continue;
        }
        typename O::V R, G, B;
        O::split(src + x, R, G, B);
        const typename O::V first = indices<O>(K, R, G, B);
        O::split(src + x + O::kLanes, R, G, B);
        O::storeIndices(dst + x, first, indices<O>(K, R, G, B));
    }
}

// n a multiple of 2 O::kLanes. Sixteen byte shuffles look up the low four bits in each sixteenth
// of the map; the four high bits then choose among them, one bit at a time.
template <class O>
void remap(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint8_t* map) {
    using V = typename O::V;
    V part[16];
    for (int j = 0; j < 16; ++j)
        part[j] = O::broadcast16(map + 16 * j);
    const V low = O::set1(0x0F0F);
    for (int x = 0; x < n; x += 2 * O::kLanes) {
        const V index = O::loadBytes(src + x);
        const V lo = O::and_(index, low);
        // blend() looks at the top bit of each byte: shift bits 4, 5, 6 there.
        const V bit4 = O::shiftLeft3(index), bit5 = O::shiftLeft2(index),
                bit6 = O::shiftLeft1(index);
        V by4[8];
        for (int j = 0; j < 8; ++j)
            by4[j] = O::blend(O::shuffle(part[2 * j], lo), O::shuffle(part[2 * j + 1], lo), bit4);
        V by5[4];
        for (int j = 0; j < 4; ++j)
            by5[j] = O::blend(by4[2 * j], by4[2 * j + 1], bit5);
        const V by6a = O::blend(by5[0], by5[1], bit6), by6b = O::blend(by5[2], by5[3], bit6);
        O::storeBytes(dst + x, O::blend(by6a, by6b, index));
    }
}

} // namespace platform::halftone::lanes
