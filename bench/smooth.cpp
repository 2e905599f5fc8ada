// "Kanten glätten" on its own.
//
// cost:    the time of one enlargement of the copy to the 400 x 160 view at each zoom level:
//          the plain stretch (pixel replication) beside the smoothing, for each instruction set
//          this processor offers, on a picture like a desktop (text, flat areas, a gradient).
// compare: the candidate methods on text fixtures. Small text is drawn with its outlines
//          unhinted, once at the size of the copy and once at the size of the view (the text as
//          it would look if the screen had the view's pixels: the reference); each method
//          enlarges the small one, and its result is measured against the reference: mean and
//          95th percentile of the luma error, the width of its edges (pixels between 10 % and
//          90 % of an edge), how far it leaves the range of its source neighbourhood (halos),
//          and the straightness of a diagonal edge (how far each row's edge strays from a line).
//          With --png DIR each result is written there.
//
// Usage: lupe_smoothbench [cost] [compare] [--runs N] [--png DIR]

#include "magnifier/smooth.h"
#include "components/image.h"
#include "magnifier/smooth_kernels.h"
#include "magnifier/zoom.h"
#include "stats.h"
#include "support/pixels.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double cpuMedian(int runs, const std::function<void()>& fn, double* p90 = nullptr) {
    for (int i = 0; i < 20; ++i)
        fn();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double c0 = threadCpuMs();
        fn();
        t.push_back(threadCpuMs() - c0);
    }
    if (p90 != nullptr)
        *p90 = bench::percentile(t, 0.9);
    return bench::median(t);
}

// Text and shapes drawn into `size` at `scale`: the fixture's scene in source pixels.
QImage scene(QSize size, qreal scale, bool antialiased) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    p.setRenderHint(QPainter::TextAntialiasing, antialiased);
    p.scale(scale, scale);
    p.setPen(Qt::black);
    // Text as outlines, so that both sizes have the same shapes.
    QPainterPath text;
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    f.setHintingPreference(QFont::PreferNoHinting);
    text.addText(2, 11, f, QStringLiteral("Kanten glätten: Wxy 0.8"));
    text.addText(2, 24, f, QStringLiteral("Ansicht speichern …"));
    p.fillPath(text, Qt::black);
    return img;
}

// A black half-plane below a line of slope 1/3 (x = 3 y), the edge the staircase shows most on.
QImage diagonal(QSize size, qreal scale, bool antialiased) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    p.scale(scale, scale);
    QPolygonF poly;
    poly << QPointF(0, 0.5) << QPointF(90, 30.5) << QPointF(0, 30.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(poly);
    return img;
}

double luma(QRgb c) {
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// --- the candidates ---------------------------------------------------------------------------

// The source pixel's centre for result pixel x, as the smoothing places it.
double sourceAt(int x, int n, int t) {
    return (x + 0.5) * n / t - 0.5;
}

QRgb pixelAt(const QImage& s, int x, int y) {
    x = std::clamp(x, 0, s.width() - 1);
    y = std::clamp(y, 0, s.height() - 1);
    return s.pixel(x, y);
}

// Separable interpolation with a kernel of radius 2; with `clampToCell` each result is held
// within the range of its four nearest source pixels (the usual guard against ringing).
QImage separable(const QImage& s, QSize to, const std::function<double(double)>& kernel,
                 bool clampToCell) {
    QImage out(to, QImage::Format_RGB32);
    for (int y = 0; y < to.height(); ++y) {
        const double v = sourceAt(y, s.height(), to.height());
        const int sy = static_cast<int>(std::floor(v));
        for (int x = 0; x < to.width(); ++x) {
            const double u = sourceAt(x, s.width(), to.width());
            const int sx = static_cast<int>(std::floor(u));
            double acc[3] = {0, 0, 0}, wsum = 0;
            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i) {
                    const double w = kernel(u - (sx + i)) * kernel(v - (sy + j));
                    const QRgb c = pixelAt(s, sx + i, sy + j);
                    acc[0] += w * qRed(c);
                    acc[1] += w * qGreen(c);
                    acc[2] += w * qBlue(c);
                    wsum += w;
                }
            int ch[3];
            for (int k = 0; k < 3; ++k) {
                double val = acc[k] / wsum;
                if (clampToCell) {
                    double lo = 255, hi = 0;
                    for (int j = 0; j <= 1; ++j)
                        for (int i = 0; i <= 1; ++i) {
                            const QRgb c = pixelAt(s, sx + i, sy + j);
                            const int cv = k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c);
                            lo = std::min<double>(lo, cv);
                            hi = std::max<double>(hi, cv);
                        }
                    val = std::clamp(val, lo, hi);
                }
                ch[k] = std::clamp(static_cast<int>(std::lround(val)), 0, 255);
            }
            out.setPixel(x, y, qRgb(ch[0], ch[1], ch[2]));
        }
    }
    return out;
}

double linearKernel(double d) {
    d = std::abs(d);
    return d < 1 ? 1 - d : 0;
}

// Catmull-Rom (a = -0.5) sharpened to a = -1.
double cubicKernel(double d, double a) {
    d = std::abs(d);
    if (d < 1)
        return (a + 2) * d * d * d - (a + 3) * d * d + 1;
    if (d < 2)
        return a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
    return 0;
}

// Scale2x (EPX), the simplest of the pixel-art scalers: twice, until at least the zoom, then the
// plain stretch to the view.
QImage scale2x(const QImage& s) {
    QImage out(s.size() * 2, QImage::Format_RGB32);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const QRgb b = pixelAt(s, x, y - 1), d = pixelAt(s, x - 1, y), e = s.pixel(x, y),
                       f = pixelAt(s, x + 1, y), h = pixelAt(s, x, y + 1);
            QRgb e0 = e, e1 = e, e2 = e, e3 = e;
            if (b != h && d != f) {
                e0 = d == b ? d : e;
                e1 = b == f ? f : e;
                e2 = d == h ? d : e;
                e3 = h == f ? f : e;
            }
            out.setPixel(2 * x, 2 * y, e0);
            out.setPixel(2 * x + 1, 2 * y, e1);
            out.setPixel(2 * x, 2 * y + 1, e2);
            out.setPixel(2 * x + 1, 2 * y + 1, e3);
        }
    return out;
}

QImage scale2xTo(const QImage& s, QSize to) {
    QImage img = s;
    while (img.width() < to.width())
        img = scale2x(img);
    return stretchReplicate(img, to);
}

struct Method {
    const char* name;
    std::function<QImage(const QImage&, QSize)> run;
};

std::vector<Method> methods() {
    const auto& plainKernel = magnifier::smooth::kernels().back();
    return {
        {"plain stretch (today)",
         [](const QImage& s, QSize to) { return stretchReplicate(s, to); }},
        {"bilinear",
         [](const QImage& s, QSize to) { return separable(s, to, linearKernel, false); }},
        {"bicubic Catmull-Rom",
         [](const QImage& s, QSize to) {
             return separable(
                 s, to, [](double d) { return cubicKernel(d, -0.5); }, false);
         }},
        {"bicubic a=-1, clamped",
         [](const QImage& s, QSize to) {
             return separable(
                 s, to, [](double d) { return cubicKernel(d, -1.0); }, true);
         }},
        {"Scale2x (EPX) + stretch", scale2xTo},
        {"edge-directed triangles",
         [&plainKernel](const QImage& s, QSize to) {
             QImage out;
             magnifier::smooth::stretchWith(plainKernel, s, to, out, 1e6f);
             return out;
         }},
        {"the same, edges to 3 px",
         [&plainKernel](const QImage& s, QSize to) {
             QImage out;
             magnifier::smooth::stretchWith(plainKernel, s, to, out, 3.0f);
             return out;
         }},
        {"the same, edges steepened",
         [](const QImage& s, QSize to) { return magnifier::smoothStretch(s, to); }},
    };
}

struct Scores {
    double meanError = 0, p95Error = 0, edgeWidth = 0, halo = 0, straightness = 0;
};

// Pixels from 10 % to 90 % of each edge crossed along the rows of `img`, where the reference has
// a step from white to black or back within a few pixels; their mean.
double meanEdgeWidth(const QImage& img, const QImage& ref) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < img.height(); y += 3) {
        for (int x = 8; x + 8 < img.width(); ++x) {
            const double a = luma(ref.pixel(x - 1, y)), b = luma(ref.pixel(x, y));
            if (!((a > 200 && b < 55) || (a < 55 && b > 200)))
                continue;
            // Walk out both ways to the plateaus of the result.
            int l = x - 1, r = x;
            const bool falling = a > b;
            auto high = [&](int i) { return luma(img.pixel(i, y)); };
            while (l > x - 8 && (falling ? high(l - 1) >= high(l) : high(l - 1) <= high(l)))
                --l;
            while (r < x + 8 && (falling ? high(r + 1) <= high(r) : high(r + 1) >= high(r)))
                ++r;
            const double top = falling ? high(l) : high(r), bottom = falling ? high(r) : high(l);
            if (top - bottom < 128)
                continue;
            const double t10 = bottom + 0.1 * (top - bottom), t90 = bottom + 0.9 * (top - bottom);
            int n = 0;
            for (int i = l; i <= r; ++i)
                if (high(i) > t10 && high(i) < t90)
                    ++n;
            sum += n;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

// How far result pixels leave the luma range of the 4 x 4 source pixels around them, on
// average over those that do (levels).
double haloLevels(const QImage& img, const QImage& src) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y) {
        const int sy = static_cast<int>(std::floor(sourceAt(y, src.height(), img.height())));
        for (int x = 0; x < img.width(); ++x) {
            const int sx = static_cast<int>(std::floor(sourceAt(x, src.width(), img.width())));
            double lo = 255, hi = 0;
            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i) {
                    const double v = luma(pixelAt(src, sx + i, sy + j));
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            const double v = luma(img.pixel(x, y));
            sum += std::max(0.0, std::max(lo - v, v - hi));
        }
    }
    return sum / (img.width() * img.height());
}

// Per row, where the edge of the diagonal fixture crosses half-way (interpolated); the root mean
// square distance of those places from the straight line fitted through them, in result pixels.
double straightness(const QImage& img) {
    std::vector<double> ys, xs;
    for (int y = img.height() / 8; y < img.height() * 7 / 8; ++y)
        for (int x = 1; x < img.width(); ++x) {
            const double a = luma(img.pixel(x - 1, y)), b = luma(img.pixel(x, y));
            if (a < 127.5 && b >= 127.5) {
                ys.push_back(y);
                xs.push_back(x - 1 + (127.5 - a) / (b - a));
                break;
            }
        }
    const size_t n = ys.size();
    if (n < 3)
        return -1;
    double my = 0, mx = 0;
    for (size_t i = 0; i < n; ++i) {
        my += ys[i];
        mx += xs[i];
    }
    my /= n;
    mx /= n;
    double sxy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (ys[i] - my) * (xs[i] - mx);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    const double slope = sxy / syy;
    double e = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = xs[i] - (mx + slope * (ys[i] - my));
        e += d * d;
    }
    return std::sqrt(e / n);
}

void compare(const QString& pngDir) {
    std::printf("Candidates on text fixtures (Liberation Sans 11 px, unhinted; errors in luma "
                "levels against the text drawn at the view's size; edge: 10-90 %% width in view "
                "pixels; halo: mean levels beyond the 4 x 4 source range; stairs: RMS distance "
                "of a 1:3 diagonal's half-way points from a line, view pixels; ms: one view, "
                "plain C++ for the candidates):\n");
    for (const bool aa : {true, false}) {
        for (const float z : {2.5f, 4.0f, 10.0f}) {
            const QSize to(400, 160);
            const QSize from(static_cast<int>(400 / z), static_cast<int>(160 / z));
            const qreal sx = static_cast<qreal>(to.width()) / from.width();
            const QImage small = scene(from, 1.0, aa);
            const QImage ref = scene(to, sx, aa);
            const QImage diagSmall = diagonal(from, 1.0, aa);
            std::printf("\n %s text, %g %% (%d x %d to 400 x 160)\n",
                        aa ? "antialiased" : "aliased", static_cast<double>(z) * 100, from.width(),
                        from.height());
            std::printf("  %-28s %7s %7s %7s %7s %7s %8s\n", "method", "mean", "p95", "edge",
                        "halo", "stairs", "ms");
            for (const Method& m : methods()) {
                const QImage out = m.run(small, to);
                std::vector<double> err;
                err.reserve(static_cast<size_t>(to.width() * to.height()));
                for (int y = 0; y < to.height(); ++y)
                    for (int x = 0; x < to.width(); ++x)
                        err.push_back(std::abs(luma(out.pixel(x, y)) - luma(ref.pixel(x, y))));
                double mean = 0;
                for (double e : err)
                    mean += e;
                mean /= static_cast<double>(err.size());
                Scores s;
                s.meanError = mean;
                s.p95Error = bench::percentile(err, 0.95);
                s.edgeWidth = meanEdgeWidth(out, ref);
                s.halo = haloLevels(out, small);
                s.straightness = straightness(m.run(diagSmall, to));
                const double ms = cpuMedian(5, [&] { (void)m.run(small, to); });
                std::printf("  %-28s %7.2f %7.1f %7.2f %7.3f %7.3f %8.3f\n", m.name, s.meanError,
                            s.p95Error, s.edgeWidth, s.halo, s.straightness, ms);
                if (!pngDir.isEmpty()) {
                    QString name = QString::fromLatin1(m.name);
                    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                 QStringLiteral("-"));
                    out.save(QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(pngDir, aa ? QStringLiteral("aa") : QStringLiteral("bw"))
                                 .arg(static_cast<double>(z) * 100)
                                 .arg(name));
                }
            }
            if (!pngDir.isEmpty()) {
                ref.save(QStringLiteral("%1/%2-%3-reference.png")
                             .arg(pngDir, aa ? QStringLiteral("aa") : QStringLiteral("bw"))
                             .arg(static_cast<double>(z) * 100));
            }
        }
    }
}

// Every pixel a colour of its own: no flat cell anywhere, the worst case.
QImage noise(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    quint32 v = 7;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            v = v * 1664525u + 1013904223u;
            img.setPixel(x, y, 0xFF000000u | v >> 8);
        }
    return img;
}

void cost(int runs) {
    for (const bool worst : {false, true}) {
        std::printf("%sOne enlargement of the copy to the 400 x 160 view, CPU ms (median, p90 in "
                    "brackets), %d runs each; %s:\n",
                    worst ? "\n" : "", runs,
                    worst ? "noise, every cell an edge (the worst case)"
                          : "picture like a desktop (text, flat areas, a gradient)");
        std::printf("  %-6s %-9s | %-17s", "zoom", "copy", "plain stretch");
        for (const auto& k : magnifier::smooth::kernels())
            std::printf(" | smooth, %-9s", k.name);
        std::printf("\n");
        const QSize view(static_cast<int>(magnifier::kViewWidth),
                         static_cast<int>(magnifier::kViewHeight));
        for (const float z : {1.0f, 2.0f, 2.5f, 3.0f, 4.0f, 8.0f, 10.0f}) {
            const QSize from(static_cast<int>(magnifier::kViewWidth / z),
                             static_cast<int>(magnifier::kViewHeight / z));
            const QImage src = worst ? noise(from) : testsupport::desktopLike(from);
            QImage out;
            double p90 = 0;
            const double plain = cpuMedian(
                runs, [&] { stretchReplicate(src, view, out); }, &p90);
            char zs[16], size[32];
            std::snprintf(zs, sizeof zs, "%g", static_cast<double>(z) * 100);
            std::snprintf(size, sizeof size, "%d x %d", from.width(), from.height());
            std::printf("  %-6s %-9s | %.3f (%.3f)     ", zs, size, plain, p90);
            for (const auto& k : magnifier::smooth::kernels()) {
                const double smooth = cpuMedian(
                    runs, [&] { magnifier::smooth::stretchWith(k, src, view, out); }, &p90);
                std::printf(" | %.3f (%.3f)    ", smooth, p90);
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool doCost = false, doCompare = false;
    int runs = 1000;
    QString png;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "cost")
            doCost = true;
        else if (a == "compare")
            doCompare = true;
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(10, std::atoi(argv[++i]));
        else if (a == "--png" && i + 1 < argc) {
            png = QString::fromLocal8Bit(argv[++i]);
            QDir().mkpath(png);
        } else {
            std::fprintf(stderr, "usage: %s [cost] [compare] [--runs N] [--png DIR]\n", argv[0]);
            return 2;
        }
    }
    if (!doCost && !doCompare)
        doCost = doCompare = true;
    if (doCost)
        cost(runs);
    if (doCompare) {
        if (doCost)
            std::printf("\n");
        compare(png);
    }
    return 0;
}
