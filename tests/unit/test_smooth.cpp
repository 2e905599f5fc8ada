// "Kanten glätten": the smoothed enlargement on small fixtures (edges, lines, text), at whole
// and fractional zooms.
#include "magnifier/smooth.h"
#include "magnifier/smooth_kernels.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
// How far a channel may stray beyond its neighbours: the colour of antialiased coloured text is
// moved along its cell's step from dark to bright, which its rounded mixtures follow only
// within a few levels.
constexpr int kHaloBound = 3;

QImage painted(QSize size, const std::function<QRgb(int, int)>& colour) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, colour(x, y));
    return img;
}

QImage text(QRgb ink, QRgb paper, bool antialiased) {
    QImage img(QSize(40, 16), QImage::Format_RGB32);
    img.fill(paper);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    QPainterPath path;
    path.addText(1, 12, f, QStringLiteral("Wxg/a"));
    p.fillPath(path, QColor::fromRgb(ink));
    return img;
}

// The fixtures: 16 x 16 unless text.
QImage fixture(const QByteArray& name) {
    const QSize s(16, 16);
    if (name == "vertical edge")
        return painted(s, [](int x, int) { return x < 7 ? kBlack : kWhite; });
    if (name == "horizontal edge")
        return painted(s, [](int, int y) { return y < 9 ? kWhite : kBlack; });
    if (name == "diagonal edge")
        return painted(s, [](int x, int y) { return x > y ? kWhite : kBlack; });
    if (name == "shallow edge") {
        // Antialiased, as the screen shows lines and text: each pixel's grey is the share of it
        // right of the line x = 2 y - 8 (sampled 16 x 16).
        return painted(s, [](int x, int y) {
            int in = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                    in += x + (i + 0.5) / 16 > 2 * (y + (j + 0.5) / 16) - 8 ? 1 : 0;
            const int v = (255 * in + 128) / 256;
            return qRgb(v, v, v);
        });
    }
    if (name == "diagonal line")
        return painted(s, [](int x, int y) { return x == y ? kBlack : kWhite; });
    if (name == "vertical line")
        return painted(s, [](int x, int) { return x == 8 ? kBlack : kWhite; });
    if (name == "text")
        return text(kBlack, kWhite, false);
    if (name == "antialiased text")
        return text(kBlack, kWhite, true);
    if (name == "coloured text")
        return text(qRgb(20, 40, 200), qRgb(250, 240, 120), true);
    qFatal("no fixture %s", name.constData());
}

// The result sizes: whole factors, the fractional 250 %, and 300 % of the view (133 -> 400).
const std::vector<std::pair<const char*, double>> kZooms{
    {"2.5", 2.5}, {"3.008", 400.0 / 133.0}, {"4", 4.0}, {"10", 10.0}};

QSize scaled(QSize s, double z) {
    return {static_cast<int>(std::lround(s.width() * z)),
            static_cast<int>(std::lround(s.height() * z))};
}

// The source pixel at or before result pixel x's centre, as the plain stretch places the blocks.
int sourceBefore(int x, int n, int t) {
    return static_cast<int>(std::floor((x + 0.5) * n / t - 0.5));
}

QRgb at(const QImage& img, int x, int y) {
    return img.pixel(std::clamp(x, 0, img.width() - 1), std::clamp(y, 0, img.height() - 1));
}

int channelOf(QRgb c, int k) {
    return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c);
}

// Where along row y the result first crosses half-way up from dark to bright (or the
// reverse), interpolated between pixels; -1 if it does not.
double crossing(const QImage& img, int y) {
    const auto lum = [&](int x) { return qGray(img.pixel(x, y)); };
    const bool rising = lum(0) < 128;
    for (int x = 1; x < img.width(); ++x) {
        const double a = lum(x - 1), b = lum(x);
        if (rising ? (a < 127.5 && b >= 127.5) : (a >= 127.5 && b < 127.5))
            return x - 1 + (127.5 - a) / (b - a) + 0.5;
    }
    return -1;
}

} // namespace

class SmoothTest : public QObject {
    Q_OBJECT

private:
    void fixturesAndZooms(const QList<QByteArray>& names) {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<double>("zoom");
        for (const QByteArray& n : names)
            for (const auto& [label, z] : kZooms)
                QTest::newRow((n + " " + label).constData()) << n << z;
    }
    const QList<QByteArray> kAll{"vertical edge", "horizontal edge",  "diagonal edge",
                                 "shallow edge",  "diagonal line",    "vertical line",
                                 "text",          "antialiased text", "coloured text"};

private slots:
    // Where the four source pixels around a result pixel have one colour, it has that colour
    // exactly; everywhere it stays within the range of the 6 x 6 source pixels around it (the
    // 5 x 5 neighbourhoods of its four nearest, whose range its edges are steepened in).
    void flatAreasExactNoHalos_data() { fixturesAndZooms(kAll); }
    void flatAreasExactNoHalos() {
        QFETCH(QByteArray, name);
        QFETCH(double, zoom);
        const QImage src = fixture(name);
        const QImage out = magnifier::smoothStretch(src, scaled(src.size(), zoom));
        QCOMPARE(out.size(), scaled(src.size(), zoom));
        int flat = 0;
        for (int y = 0; y < out.height(); ++y) {
            const int sy = sourceBefore(y, src.height(), out.height());
            for (int x = 0; x < out.width(); ++x) {
                const int sx = sourceBefore(x, src.width(), out.width());
                const QRgb got = out.pixel(x, y);
                const QRgb a = at(src, sx, sy);
                if (a == at(src, sx + 1, sy) && a == at(src, sx, sy + 1) &&
                    a == at(src, sx + 1, sy + 1)) {
                    ++flat;
                    if (got != (a | 0xFF000000u))
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3 in a flat area of %4")
                                             .arg(x)
                                             .arg(y)
                                             .arg(got, 8, 16)
                                             .arg(a, 8, 16)));
                }
                for (int k = 0; k < 3; ++k) {
                    int lo = 255, hi = 0;
                    for (int j = -2; j <= 3; ++j)
                        for (int i = -2; i <= 3; ++i) {
                            lo = std::min(lo, channelOf(at(src, sx + i, sy + j), k));
                            hi = std::max(hi, channelOf(at(src, sx + i, sy + j), k));
                        }
                    const int v = channelOf(got, k);
                    if (v < lo - kHaloBound || v > hi + kHaloBound)
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3 is %4, beyond the "
                                                        "neighbours' %5 ... %6")
                                             .arg(x)
                                             .arg(y)
                                             .arg(k)
                                             .arg(v)
                                             .arg(lo)
                                             .arg(hi)));
                }
            }
        }
        QVERIFY(flat > out.width() * out.height() / 4);
    }

    // The result of the mirrored picture is the mirrored result, across and down: exactly for
    // greys; coloured text moves along each cell's own step from dark to bright, and on a cell's
    // border its neighbour's step may differ from it by a level.
    void mirrorSymmetric_data() { fixturesAndZooms(kAll); }
    void mirrorSymmetric() {
        QFETCH(QByteArray, name);
        QFETCH(double, zoom);
        const QImage src = fixture(name);
        const QSize to = scaled(src.size(), zoom);
        const QImage out = magnifier::smoothStretch(src, to);
        const int tolerance = name == "coloured text" ? 2 : 0;
        for (const auto& [h, v] : {std::pair{true, false}, std::pair{false, true}}) {
            const QImage mirrored = magnifier::smoothStretch(src.mirrored(h, v), to).mirrored(h, v);
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x)
                    if (std::abs(qRed(mirrored.pixel(x, y)) - qRed(out.pixel(x, y))) > tolerance ||
                        std::abs(qGreen(mirrored.pixel(x, y)) - qGreen(out.pixel(x, y))) >
                            tolerance ||
                        std::abs(qBlue(mirrored.pixel(x, y)) - qBlue(out.pixel(x, y))) > tolerance)
                        QFAIL(qPrintable(QStringLiteral("%1 mirror differs at (%2, %3): %4, %5")
                                             .arg(h ? "left-right" : "top-bottom")
                                             .arg(x)
                                             .arg(y)
                                             .arg(mirrored.pixel(x, y), 8, 16)
                                             .arg(out.pixel(x, y), 8, 16)));
        }
    }

    // Along a diagonal edge the place where each row crosses half-way advances by
    // the same amount from row to row (within a pixel), where the plain stretch jumps by a
    // whole block every few rows; edges across and down stay where the plain stretch has them.
    void edgesWithoutStairs_data() { fixturesAndZooms({"diagonal edge", "vertical edge"}); }
    void edgesWithoutStairs() {
        QFETCH(QByteArray, name);
        QFETCH(double, zoom);
        const QImage src = fixture(name);
        const QSize to = scaled(src.size(), zoom);
        const QImage out = magnifier::smoothStretch(src, to);
        const double slope = name == "diagonal edge" ? 1.0 : 0.0;
        std::vector<double> places;
        // The rows well inside the picture, where the edge lies away from its borders.
        for (int y = to.height() / 4; y < to.height() * 3 / 4; ++y)
            places.push_back(crossing(out, y));
        for (size_t i = 1; i < places.size(); ++i) {
            QVERIFY2(places[i] >= 0, "no edge in a row");
            const double advance = places[i] - places[i - 1];
            QVERIFY2(std::abs(advance - slope) <= 1.0,
                     qPrintable(QStringLiteral("the edge moves by %1 between rows %2 and %3")
                                    .arg(advance)
                                    .arg(to.height() / 4 + int(i) - 1)
                                    .arg(to.height() / 4 + int(i))));
        }
        if (name == "vertical edge") {
            // The plain stretch's edge lies at the start of block 7.
            const double plain = std::ceil(7.0 * to.width() / src.width());
            QVERIFY2(std::abs(places.front() - plain) <= 1.0,
                     qPrintable(
                         QStringLiteral("edge at %1, plain at %2").arg(places.front()).arg(plain)));
        }
    }

    // A diagonal line of single pixels stays one dark line: no light beads between its pixels,
    // along its middle (where the bilinear interpolation is half grey).
    void diagonalLineConnected_data() { fixturesAndZooms({"diagonal line"}); }
    void diagonalLineConnected() {
        QFETCH(double, zoom);
        const QImage src = fixture("diagonal line");
        const QSize to = scaled(src.size(), zoom);
        const QImage out = magnifier::smoothStretch(src, to);
        for (double u = 2.0; u <= 13.0; u += 0.05) {
            // Source position (u, u) lies at result ((u + 1/2) t / n - 1/2).
            const int x = static_cast<int>(std::lround((u + 0.5) * to.width() / 16 - 0.5));
            const int y = static_cast<int>(std::lround((u + 0.5) * to.height() / 16 - 0.5));
            QVERIFY2(qGray(out.pixel(x, y)) < 96,
                     qPrintable(QStringLiteral("(%1, %2) on the line is %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(qGray(out.pixel(x, y)))));
        }
    }

    // Text of two colours keeps them and their mixtures, no other colours (no fringes), and is
    // smoothed (the plain stretch has two colours only here).
    void twoColoursStayTwo_data() { fixturesAndZooms({"text", "coloured text"}); }
    void twoColoursStayTwo() {
        QFETCH(QByteArray, name);
        QFETCH(double, zoom);
        const QImage src = fixture(name);
        const QImage out = magnifier::smoothStretch(src, scaled(src.size(), zoom));
        const QRgb ink = name == "text" ? kBlack : qRgb(20, 40, 200);
        const QRgb paper = name == "text" ? kWhite : qRgb(250, 240, 120);
        // Antialiased coloured text has mixtures of its own: compare with the segment between.
        int between = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = out.pixel(x, y);
                // The share of paper along the channel with the widest span (blue here).
                double t = 0;
                int widest = 0;
                for (int k = 0; k < 3; ++k) {
                    const int span = channelOf(paper, k) - channelOf(ink, k);
                    if (std::abs(span) > widest) {
                        widest = std::abs(span);
                        t = double(channelOf(c, k) - channelOf(ink, k)) / span;
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    const double want =
                        channelOf(ink, k) + t * (channelOf(paper, k) - channelOf(ink, k));
                    if (std::abs(channelOf(c, k) - want) > 3.0)
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3, off the line from %4 "
                                                        "to %5")
                                             .arg(x)
                                             .arg(y)
                                             .arg(c, 8, 16)
                                             .arg(ink, 8, 16)
                                             .arg(paper, 8, 16)));
                }
                if (t > 0.05 && t < 0.95)
                    ++between;
            }
        QVERIFY(between > 0);
    }

    // The 256 greys (the "Graustufen" picture) stay grey.
    void greysStayGrey() {
        QImage grey = fixture("antialiased text").convertToFormat(QImage::Format_Grayscale8);
        QImage indexed(grey.size(), QImage::Format_Indexed8);
        QVector<QRgb> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.push_back(qRgb(i, i, i));
        indexed.setColorTable(ramp);
        for (int y = 0; y < grey.height(); ++y)
            std::copy_n(grey.constScanLine(y), grey.width(), indexed.scanLine(y));
        const QImage out = magnifier::smoothStretch(indexed, QSize(160, 64));
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = out.pixel(x, y);
                QVERIFY(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
            }
    }

    // At the source's own size (100 %) the result is the source; every kernel gives the same
    // bytes as the plain C++ one; a result image is reused.
    void sameSizeKernelsReuse() {
        const QImage src = fixture("coloured text");
        QCOMPARE(magnifier::smoothStretch(src, src.size()), src);
        const auto& kernels = magnifier::smooth::kernels();
        QImage want;
        magnifier::smooth::stretchWith(kernels.back(), src, QSize(100, 40), want);
        for (const auto& k : kernels) {
            QImage got;
            magnifier::smooth::stretchWith(k, src, QSize(100, 40), got);
            QVERIFY2(got == want, k.name);
        }
        QImage out(QSize(100, 40), QImage::Format_RGB32);
        const uchar* bits = out.constBits();
        magnifier::smoothStretch(src, QSize(100, 40), out);
        QCOMPARE(out.constBits(), bits);
        QCOMPARE(out, want);
        QVERIFY(magnifier::smoothStretch(QImage(), QSize(10, 10)).isNull());
    }
};

QTEST_MAIN(SmoothTest)
#include "test_smooth.moc"
