// Draws a text as the view's large text draws it, for the tests to compare with the screen:
//   largetext_render TEXT MARK_START MARK_END HEIGHT WIDTH VIEW_HEIGHT INVERT GREYS
// writes "WIDTH HEIGHT\n" and the picture's pixels as 0xRRGGBB, one a line, to stdout.
#include "magnifier/largetext.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s TEXT MARK_START MARK_END HEIGHT W H INVERT GREYS\n",
                     argv[0]);
        return 2;
    }
    const auto n = [&](int i) { return std::atoi(argv[i]); };
    const magnifier::LargeText t{QString::fromUtf8(argv[1]), n(2), n(3), n(4)};
    const QImage p = magnifier::renderLargeText(t, QSize(n(5), n(6)),
                                                magnifier::largeTextColours(n(7) != 0, n(8) != 0));
    std::printf("%d %d\n", p.width(), p.height());
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            std::printf("%06x\n", p.pixel(x, y) & 0xffffffu);
    return 0;
}
