#include "halftone.h"
#include "halftone_kernels.h"
#include "simd.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr int kCubeStep = 51;
constexpr int kCubeSize = 216;

struct Tables {
    QVector<QRgb> palette;
    // For each channel sum r + g + b, the nearest grey of the palette: its index and level.
    std::array<quint8, 766> greyIndexBySum{};
    std::array<quint8, 766> greyLevelBySum{};

    Tables() {
        palette.reserve(256);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back(qRgb(r * kCubeStep, g * kCubeStep, b * kCubeStep));
        struct Grey {
            int level;
            int index;
        };
        std::vector<Grey> greys;
        for (int k = 0; k <= 45; ++k) {
            const int level = (17 * k + 1) / 3; // round(17 k / 3)
            if (k % 9 == 0) {
                const int q = level / kCubeStep;
                greys.push_back({level, 43 * q}); // 36 q + 6 q + q
            } else {
                greys.push_back({level, static_cast<int>(palette.size())});
                palette.push_back(qRgb(level, level, level));
            }
        }
        // The distance from (r, g, b) to the grey (v, v, v) differs between greys only by
        // (s - 3 v)^2 / 3 with s = r + g + b, so the nearest grey depends on s alone.
        for (int s = 0; s <= 765; ++s) {
            const Grey* best = nullptr;
            int bestDist = 0;
            for (const Grey& g : greys) {
                const int d = std::abs(s - 3 * g.level);
                if (best == nullptr || d < bestDist || (d == bestDist && g.index < best->index)) {
                    best = &g;
                    bestDist = d;
                }
            }
            greyIndexBySum[static_cast<size_t>(s)] = static_cast<quint8>(best->index);
            greyLevelBySum[static_cast<size_t>(s)] = static_cast<quint8>(best->level);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

inline int sq(int v) {
    return v * v;
}

// The nearest halftone index of one colour: the nearest cube colour (the cube is a product of
// channel levels, so each channel rounds on its own) against the nearest grey.
inline quint8 nearest(const Tables& t, QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    const int qr = (r + 25) / kCubeStep, qg = (g + 25) / kCubeStep, qb = (b + 25) / kCubeStep;
    const int cubeDist = sq(r - qr * kCubeStep) + sq(g - qg * kCubeStep) + sq(b - qb * kCubeStep);
    const int cubeIndex = 36 * qr + 6 * qg + qb;
    const auto s = static_cast<size_t>(r + g + b);
    const int v = t.greyLevelBySum[s];
    const int greyDist = sq(r - v) + sq(g - v) + sq(b - v);
    const int greyIndex = t.greyIndexBySum[s];
    if (greyDist < cubeDist || (greyDist == cubeDist && greyIndex < cubeIndex))
        return static_cast<quint8>(greyIndex);
    return static_cast<quint8>(cubeIndex);
}

int nearestIn(const QVector<QRgb>& colors, QRgb c) {
    int best = 0;
    int bestDist = -1;
    for (int i = 0; i < colors.size(); ++i) {
        const QRgb e = colors[i];
        const int d = sq(qRed(c) - qRed(e)) + sq(qGreen(c) - qGreen(e)) + sq(qBlue(c) - qBlue(e));
        if (bestDist < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

} // namespace

const QVector<QRgb>& halftonePalette() {
    return tables().palette;
}

namespace halftone {

namespace {

// Plain C++: the nearest colour of each pixel, once for each run of one colour.
void reduceScalar(const std::uint32_t* src, std::uint8_t* dst, int n) {
    const Tables& t = tables();
    QRgb last = 0;
    quint8 lastIndex = nearest(t, last);
    for (int x = 0; x < n; ++x) {
        const QRgb px = src[x] & 0xFFFFFFu;
        if (px != last) {
            last = px;
            lastIndex = nearest(t, px);
        }
        dst[x] = lastIndex;
    }
}

void remapScalar(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint8_t* map) {
    for (int x = 0; x < n; ++x)
        dst[x] = map[src[x]];
}

// Runs `run` over a row of n pixels: the whole blocks in place, the rest through a padded copy.
template <class In, class Run> void inBlocks(const In* src, uchar* dst, int n, int block, Run run) {
    constexpr int kMaxBlock = 64;
    Q_ASSERT(block <= kMaxBlock);
    const int whole = n / block * block;
    if (whole > 0)
        run(src, dst, whole);
    if (whole < n) {
        In in[kMaxBlock] = {};
        uchar out[kMaxBlock];
        std::copy(src + whole, src + n, in);
        run(in, out, block);
        std::copy(out, out + (n - whole), dst + whole);
    }
}

// Runs `run` over every pixel of src, writing the same place of out: the whole picture as one
// row where the rows of both lie one after the other in memory, else row by row.
template <class In, class Run> void overImage(const QImage& src, QImage& out, int block, Run run) {
    const int w = src.width();
    const int h = src.height();
    if (src.bytesPerLine() == w * int(sizeof(In)) && out.bytesPerLine() == w) {
        inBlocks(reinterpret_cast<const In*>(src.constBits()), out.bits(), w * h, block, run);
        return;
    }
    for (int y = 0; y < h; ++y)
        inBlocks(reinterpret_cast<const In*>(src.constScanLine(y)), out.scanLine(y), w, block, run);
}

Kernel plainKernel() {
    return {nullptr, 1, reduceScalar, remapScalar};
}

} // namespace

const std::vector<Kernel>& kernels() {
    static const std::vector<Kernel> list = simd::usable<Kernel>({
#if defined(LUPE_SIMD_X86)
        {simd::Isa::Avx2, avx2Kernel}, {simd::Isa::Sse41, sse41Kernel},
#endif
            {simd::Isa::Plain, plainKernel},
    });
    return list;
}

} // namespace halftone

QImage reduceToHalftone(const QImage& src) {
    const QImage rgb =
        (src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32)
            ? src
            : src.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_Indexed8);
    if (out.isNull() || rgb.isNull())
        return {};
    out.setColorTable(tables().palette);
    const halftone::Kernel& k = halftone::kernels().front();
    halftone::overImage<std::uint32_t>(
        rgb, out, k.block, [&k](const std::uint32_t* s, uchar* d, int n) { k.reduce(s, d, n); });
    return out;
}

QImage remapToPalette(const QImage& src, const QVector<QRgb>& colors) {
    if (src.format() != QImage::Format_Indexed8 || colors.isEmpty() || colors.size() > 256)
        return {};
    // The same two tables meet at every tick: keep the last mapping.
    thread_local QVector<QRgb> lastFrom, lastTo;
    thread_local std::array<quint8, 256> map{};
    const QVector<QRgb> from = src.colorTable();
    if (from != lastFrom || colors != lastTo) {
        for (int i = 0; i < 256; ++i)
            map[static_cast<size_t>(i)] =
                i < from.size() ? static_cast<quint8>(nearestIn(colors, from[i])) : 0;
        lastFrom = from;
        lastTo = colors;
    }
    QImage out(src.size(), QImage::Format_Indexed8);
    if (out.isNull())
        return {};
    out.setColorTable(colors);
    const halftone::Kernel& k = halftone::kernels().front();
    halftone::overImage<uchar>(
        src, out, k.block, [&k](const uchar* s, uchar* d, int n) { k.remap(s, d, n, map.data()); });
    return out;
}

} // namespace platform
