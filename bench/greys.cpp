// The grey conversion ("Graustufen") on its own: the time of one conversion of a copied bitmap,
// at the sizes of the 100 % and the 1000 % view, for a picture like a desktop (text, flat
// areas, a gradient) and for noise, where every pixel has a colour of its own.
#include "magnifier/grey.h"
#include "platform/fake/fakeplatform.h"
#include "platform/halftone_kernels.h"
#include "stats.h"
#include "support/pixels.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <ctime>

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

QImage noise(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, rng.generate() | 0xFF000000u);
    return img;
}

void measure(const char* what, const QImage& picture, int runs) {
    platform::Platform fake(std::make_shared<platform::FakePlatform>());
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs + 20; ++i) {
        QImage bitmap = picture.copy(); // a fresh copy, as each tick has
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuMs();
        magnifier::makeGreys(fake, bitmap);
        const double c1 = threadCpuMs();
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= 20) {
            wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            cpu.push_back(c1 - c0);
        }
    }
    std::printf("  %-26s %4d x %-3d  median %.4f ms wall, %.4f ms CPU (p90 %.4f ms)\n", what,
                picture.width(), picture.height(), bench::median(wall), bench::median(cpu),
                bench::percentile(wall, 0.9));
}

// The two loops alone (reduction, then mapping to the greys), for each instruction set this
// processor offers, on the whole bitmap at once.
void measureKernels(const char* what, const QImage& picture, int runs) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto* src = reinterpret_cast<const std::uint32_t*>(rgb.constBits());
    const int n = rgb.width() * rgb.height();
    std::vector<std::uint8_t> indices(static_cast<size_t>(n) + 64), greys(indices.size());
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<std::uint8_t>(255 - i);
    for (const auto& k : platform::halftone::kernels()) {
        const int whole = n / k.block * k.block;
        std::vector<double> reduce, remap;
        for (int i = 0; i < runs + 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            k.reduce(src, indices.data(), whole);
            const auto t1 = std::chrono::steady_clock::now();
            k.remap(indices.data(), greys.data(), whole, map);
            const auto t2 = std::chrono::steady_clock::now();
            if (i >= 20) {
                reduce.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                remap.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
        }
        std::printf("  %-26s %-7s reduction %.4f ms, mapping %.4f ms (medians)\n", what, k.name,
                    bench::median(reduce), bench::median(remap));
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    std::printf("Grey conversion, one bitmap (%d runs each):\n", runs);
    for (const QSize size : {QSize(400, 160), QSize(200, 80), QSize(40, 16)}) {
        measure("desktop-like picture", testsupport::desktopLike(size), runs);
        measure("noise (worst case)", noise(size), runs);
    }
    std::printf("The loops alone, by instruction set, 400 x 160:\n");
    measureKernels("desktop-like picture", testsupport::desktopLike(QSize(400, 160)), runs);
    measureKernels("noise (worst case)", noise(QSize(400, 160)), runs);
    return 0;
}
