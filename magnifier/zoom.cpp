#include "zoom.h"

#include <cmath>

namespace magnifier {

namespace {
// Every conversion of a fraction to a pixel count truncates toward zero.
int trunc(double v) {
    return static_cast<int>(v);
}

// The geometry divides by the factor: anything but a positive finite number falls back to the
// default level.
float usable(float z) {
    return std::isfinite(z) && z > 0.0f ? z : kDefaultZoom;
}
} // namespace

float zoomFromButtons(const std::array<bool, 7>& checked) {
    float z = kDefaultZoom;
    for (size_t i = 0; i < checked.size(); ++i)
        if (checked[i])
            z = kZoomByButton[i];
    return z;
}

Capture captureRect(float z, QPoint p) {
    const double zd = usable(z);
    const int c = trunc(24.0f / zd + 3.0f);
    const int w = trunc(kViewWidth / zd);
    const int h = trunc(kViewHeight / zd);
    return {c, QRect(p.x() - c, p.y() - c, w, h)};
}

float markerFactor(float z) {
    if (z == 1.0f)
        return 0.0f;
    if (z == 4.0f)
        return 3.5f;
    if (z == 8.0f)
        return 5.5f;
    if (z == 10.0f)
        return 6.0f;
    return z;
}

int markerDistance(float z, int offset, bool pickUp) {
    const double m = markerFactor(z);
    int c = offset;
    if (pickUp)
        c = trunc(c + 16.0f * m);
    return trunc(c + 8.0f * m);
}

} // namespace magnifier
