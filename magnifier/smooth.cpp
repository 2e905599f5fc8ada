#include "smooth.h"

#include "smooth_kernels.h"
#include "smooth_row.h"

#include "platform/simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace magnifier {

namespace smooth {

namespace {

// Positions are kept in 1/128 of a source pixel: every weight is then a multiple of 2^-14, and
// every weighted sum of values in 0 ... 255 is exact in a float, in any order, so that the
// result of a mirrored picture is exactly the mirrored result.
constexpr int kSteps = 128;

// The result pixels of one axis: n source pixels enlarged to t.
struct Axis {
    std::vector<int> lower; // the source pixel at or before the result pixel's centre
    std::vector<int> upper; // the one after it
    std::vector<int> cell;  // lower + 1 before clamping: 0 ... n
    std::vector<float> frac;

    void build(int n, int t) {
        lower.resize(static_cast<size_t>(t));
        upper.resize(static_cast<size_t>(t));
        cell.resize(static_cast<size_t>(t));
        frac.resize(static_cast<size_t>(t));
        // The centre of result pixel x lies at ((2x + 1) n / (2t) - 1/2) source pixels, the
        // source pixels' centres at whole numbers. Rounded to 1/128 for the first half and
        // mirrored for the second, so that both halves match exactly.
        std::vector<long long> at(static_cast<size_t>(t));
        const long long den = 2LL * t;
        for (int x = 0; x < (t + 1) / 2; ++x) {
            const long long num = (2LL * x + 1) * n - t; // position * den
            // round(num * kSteps / den), num may be negative
            const long long scaled = num * kSteps * 2 + den;
            const long long q =
                scaled >= 0 ? scaled / (2 * den) : -((-scaled + 2 * den - 1) / (2 * den));
            at[static_cast<size_t>(x)] = q;
            at[static_cast<size_t>(t - 1 - x)] = static_cast<long long>(n - 1) * kSteps - q;
        }
        for (int x = 0; x < t; ++x) {
            const long long p = at[static_cast<size_t>(x)];
            const long long s = p >= 0 ? p / kSteps : -((-p + kSteps - 1) / kSteps);
            const auto i = static_cast<size_t>(x);
            lower[i] = static_cast<int>(std::clamp<long long>(s, 0, n - 1));
            upper[i] = static_cast<int>(std::clamp<long long>(s + 1, 0, n - 1));
            cell[i] = static_cast<int>(s + 1);
            frac[i] = static_cast<float>(p - s * kSteps) / kSteps;
        }
    }
};

// A pixel's neighbourhood for the range of luma its edges are steepened in: 5 x 5. Wider than
// 3 x 3, so that the strokes of small antialiased text, grey where they cover a pixel in part, are
// measured against their ink and paper rather than against a grey neighbour (measured against
// text drawn at the view's size, the mean error falls from 15.1 to 13.8 levels at 1000 %).
constexpr int kReach = 2;

struct Workspace {
    int w = 0, h = 0;
    // red, green, blue, luma, least and greatest luma of the 5 x 5 neighbourhood
    std::vector<float> planes[6];
    // per cell, (w + 1) x (h + 1): the diagonal and the colour step per luma step
    std::vector<float> diagonal;
    std::vector<float> step[3];
    std::vector<std::uint32_t> flat;
    Axis across, down;
};

// Luma in whole levels, as the greys are made: a grey's luma is its level.
inline int lumaOf(QRgb p) {
    return (77 * qRed(p) + 150 * qGreen(p) + 29 * qBlue(p) + 128) >> 8;
}

void preparePlanes(const QImage& src, Workspace& ws) {
    const int w = src.width(), h = src.height();
    ws.w = w;
    ws.h = h;
    for (auto& p : ws.planes)
        p.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    std::vector<int> luma(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            ws.planes[0][i] = static_cast<float>(qRed(s[x]));
            ws.planes[1][i] = static_cast<float>(qGreen(s[x]));
            ws.planes[2][i] = static_cast<float>(qBlue(s[x]));
            luma[i] = lumaOf(s[x]);
            ws.planes[3][i] = static_cast<float>(luma[i]);
        }
    }
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return luma[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    // Least and greatest of each row's five, then of five rows.
    std::vector<int> rowLo(luma.size()), rowHi(luma.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int lo = 255, hi = 0;
            for (int u = -kReach; u <= kReach; ++u) {
                lo = std::min(lo, at(x + u, y));
                hi = std::max(hi, at(x + u, y));
            }
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            rowLo[i] = lo;
            rowHi[i] = hi;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int lo = 255, hi = 0;
            for (int v = -kReach; v <= kReach; ++v) {
                const size_t j =
                    static_cast<size_t>(std::clamp(y + v, 0, h - 1)) * static_cast<size_t>(w) +
                    static_cast<size_t>(x);
                lo = std::min(lo, rowLo[j]);
                hi = std::max(hi, rowHi[j]);
            }
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            ws.planes[4][i] = static_cast<float>(lo);
            ws.planes[5][i] = static_cast<float>(hi);
        }

    // The cells: cell (cx, cy) lies between the source pixels cx - 1 ... cx and cy - 1 ... cy.
    const size_t cells = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
    ws.diagonal.resize(cells);
    for (auto& s : ws.step)
        s.resize(cells);
    ws.flat.resize(cells);
    const auto pixel = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
    };
    for (int cy = 0; cy <= h; ++cy)
        for (int cx = 0; cx <= w; ++cx) {
            const int x = cx - 1, y = cy - 1;
            const size_t i =
                static_cast<size_t>(cy) * static_cast<size_t>(w + 1) + static_cast<size_t>(cx);
            const QRgb a = pixel(x, y) | 0xFF000000u;
            if (a == (pixel(x + 1, y) | 0xFF000000u) && a == (pixel(x, y + 1) | 0xFF000000u) &&
                a == (pixel(x + 1, y + 1) | 0xFF000000u)) {
                ws.flat[i] = a;
                ws.diagonal[i] = 0.0f;
                for (auto& st : ws.step)
                    st[i] = 0.0f;
                continue;
            }
            ws.flat[i] = 0;
            // Split along the diagonal across which the picture changes least: the cell's own
            // corners first, then the 3 x 3 pairs of pixels around it in each direction.
            int ad = std::abs(at(x, y) - at(x + 1, y + 1));
            int bc = std::abs(at(x + 1, y) - at(x, y + 1));
            if (ad == bc) {
                ad = bc = 0;
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u) {
                        ad += std::abs(at(x + u, y + v) - at(x + u + 1, y + v + 1));
                        bc += std::abs(at(x + u + 1, y + v) - at(x + u, y + v + 1));
                    }
            }
            ws.diagonal[i] = ad < bc ? 1.0f : bc < ad ? -1.0f : 0.0f;
            // The step from the darkest corners to the brightest (each the mean of the corners
            // of that luma, so that a mirrored cell has the same), per level of luma.
            const QRgb corners[4] = {pixel(x, y), pixel(x + 1, y), pixel(x, y + 1),
                                     pixel(x + 1, y + 1)};
            int dark = 255, bright = 0;
            for (const QRgb c : corners) {
                dark = std::min(dark, lumaOf(c));
                bright = std::max(bright, lumaOf(c));
            }
            float d[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            int nd = 0, nb = 0;
            for (const QRgb c : corners) {
                const float ch[3] = {static_cast<float>(qRed(c)), static_cast<float>(qGreen(c)),
                                     static_cast<float>(qBlue(c))};
                const int l = lumaOf(c);
                for (int k = 0; k < 3; ++k) {
                    d[k] += l == dark ? ch[k] : 0.0f;
                    b[k] += l == bright ? ch[k] : 0.0f;
                }
                nd += l == dark ? 1 : 0;
                nb += l == bright ? 1 : 0;
            }
            const float per = bright > dark ? 1.0f / static_cast<float>(bright - dark) : 0.0f;
            for (int k = 0; k < 3; ++k)
                ws.step[k][i] =
                    (b[k] / static_cast<float>(nb) - d[k] / static_cast<float>(nd)) * per;
        }
}

Kernel plainKernel() {
    return {nullptr, [](const RowInput& in, int n, std::uint32_t* dst) { smoothRow(in, n, dst); }};
}

} // namespace

const std::vector<Kernel>& kernels() {
    using platform::simd::Isa;
    static const std::vector<Kernel> list = platform::simd::usable<Kernel>({
#if defined(LUPE_SIMD_X86)
        {Isa::Avx2, avx2Kernel},
#endif
            {Isa::Plain, plainKernel},
    });
    return list;
}

void stretchWith(const Kernel& kernel, const QImage& src, QSize to, QImage& out, float edgeWidth) {
    if (src.isNull() || to.isEmpty()) {
        out = QImage();
        return;
    }
    const QImage::Format f = QImage::Format_RGB32;
    if (out.size() != to || out.format() != f || !out.isDetached())
        out = QImage(to, f);
    if (out.isNull())
        return;
    const QImage s = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                         ? src
                         : src.convertToFormat(QImage::Format_RGB32);
    if (s.isNull()) {
        out = QImage();
        return;
    }
    if (s.size() == to) {
        // The width in a local: read through `to`, it is read again after every pixel written,
        // as the compiler cannot tell that the pixels lie elsewhere.
        const int w = to.width();
        for (int y = 0; y < to.height(); ++y) {
            const auto* sp = reinterpret_cast<const QRgb*>(s.constScanLine(y));
            auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                d[x] = sp[x] | 0xFF000000u;
        }
        return;
    }
    thread_local Workspace ws;
    preparePlanes(s, ws);
    ws.across.build(s.width(), to.width());
    ws.down.build(s.height(), to.height());
    const float zoom = std::min(static_cast<float>(to.width()) / static_cast<float>(s.width()),
                                static_cast<float>(to.height()) / static_cast<float>(s.height()));
    RowInput in{};
    in.x0 = ws.across.lower.data();
    in.x1 = ws.across.upper.data();
    in.cell = ws.across.cell.data();
    in.fx = ws.across.frac.data();
    in.sharpness = std::max(1.0f, zoom / edgeWidth);
    const size_t w = static_cast<size_t>(s.width());
    const size_t cellsAcross = w + 1;
    for (int y = 0; y < to.height(); ++y) {
        const auto yi = static_cast<size_t>(y);
        const size_t upper = static_cast<size_t>(ws.down.lower[yi]) * w;
        const size_t lower = static_cast<size_t>(ws.down.upper[yi]) * w;
        for (int p = 0; p < 6; ++p) {
            in.upper[p] = ws.planes[p].data() + upper;
            in.lower[p] = ws.planes[p].data() + lower;
        }
        const size_t cells = static_cast<size_t>(ws.down.cell[yi]) * cellsAcross;
        in.diagonal = ws.diagonal.data() + cells;
        in.flat = ws.flat.data() + cells;
        for (int c = 0; c < 3; ++c)
            in.step[c] = ws.step[c].data() + cells;
        in.fy = ws.down.frac[yi];
        kernel.row(in, to.width(), reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    }
}

} // namespace smooth

void smoothStretch(const QImage& src, QSize to, QImage& out) {
    smooth::stretchWith(smooth::kernels().front(), src, to, out);
}

QImage smoothStretch(const QImage& src, QSize to) {
    QImage out;
    smoothStretch(src, to, out);
    return out;
}

} // namespace magnifier
