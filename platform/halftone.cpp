#include "halftone.h"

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

namespace {

// The colours in boxes of 4 x 4 x 4 (the top six bits of each channel), each box holding the
// one palette index that all its colours share, or kMixed where they do not all share one.
// A palette colour's region of nearest colours is convex, so a box whose eight corners share
// the nearest index lies wholly in that region; under the lower-index rule for ties the
// inside of the box then chooses that index too. Most boxes are such boxes: a pixel in one
// costs one look-up, the others are worked out exactly.
constexpr quint16 kMixed = 0x100;

struct BoxTable {
    std::vector<quint16> box;

    explicit BoxTable(const Tables& t) : box(64 * 64 * 64, kMixed) {
        // The nearest index at every corner value: 4a and 4a + 3 for a = 0 ... 63.
        const auto value = [](int corner) { return 4 * (corner / 2) + 3 * (corner % 2); };
        std::vector<quint8> at(128 * 128 * 128);
        for (int r = 0; r < 128; ++r)
            for (int g = 0; g < 128; ++g)
                for (int b = 0; b < 128; ++b)
                    at[static_cast<size_t>((r * 128 + g) * 128 + b)] =
                        nearest(t, qRgb(value(r), value(g), value(b)));
        for (int r = 0; r < 64; ++r)
            for (int g = 0; g < 64; ++g)
                for (int b = 0; b < 64; ++b) {
                    const quint8 first =
                        at[static_cast<size_t>(((2 * r) * 128 + 2 * g) * 128 + 2 * b)];
                    bool same = true;
                    for (int c = 1; c < 8 && same; ++c) {
                        const int cr = 2 * r + (c >> 2), cg = 2 * g + ((c >> 1) & 1),
                                  cb = 2 * b + (c & 1);
                        same = at[static_cast<size_t>((cr * 128 + cg) * 128 + cb)] == first;
                    }
                    if (same)
                        box[static_cast<size_t>((r * 64 + g) * 64 + b)] = first;
                }
    }

    quint8 lookUp(const Tables& t, QRgb px) const {
        const quint16 v = box[((px >> 6) & 0x3F000u) | ((px >> 4) & 0xFC0u) | ((px >> 2) & 0x3Fu)];
        return v != kMixed ? static_cast<quint8>(v) : nearest(t, px);
    }
};

const BoxTable& boxes() {
    static const BoxTable b(tables()); // built at the first grey picture
    return b;
}

} // namespace

QImage reduceToHalftone(const QImage& src) {
    const Tables& t = tables();
    const BoxTable& boxTable = boxes();
    const QImage rgb =
        (src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32)
            ? src
            : src.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_Indexed8);
    if (out.isNull() || rgb.isNull())
        return {};
    out.setColorTable(t.palette);
    const int w = rgb.width();
    const int h = rgb.height();
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* d = out.scanLine(y);
        // Screen pictures come in runs of one colour: each run costs one look-up.
        QRgb last = s[0] ^ 0xFFFFFFFFu;
        quint8 lastIndex = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb px = s[x] | 0xFF000000u;
            if (px != last) {
                last = px;
                lastIndex = boxTable.lookUp(t, px);
            }
            d[x] = lastIndex;
        }
    }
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
    const int w = src.width();
    const int h = src.height();
    for (int y = 0; y < h; ++y) {
        const uchar* s = src.constScanLine(y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            d[x] = map[s[x]];
    }
    return out;
}

} // namespace platform
