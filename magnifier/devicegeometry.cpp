/*
 * Turns the view's size and its copy rectangle into device pixels for a given pixel ratio.
 */
#include "devicegeometry.h"

#include <cmath>

namespace magnifier {

QSize deviceViewSize(qreal ratio) {
    if (ratio == 1.0)
        return {static_cast<int>(kViewWidth), static_cast<int>(kViewHeight)};
    return {static_cast<int>(std::lround(kViewWidth * ratio)),
            static_cast<int>(std::lround(kViewHeight * ratio))};
}

Capture deviceCaptureRect(float z, QPoint p, qreal ratio) {
    const Capture logical = captureRect(z, p);
    // Negated, the comparisons also turn away NaN.
    if (ratio == 1.0 || !(ratio > 0.0) || !(z > 0.0f))
        return logical;
    const QSize view = deviceViewSize(ratio);
    const double zd = z;
    // Truncated toward zero, as every conversion to a pixel count here.
    const int c = static_cast<int>(logical.offset * ratio);
    // Ratio 1.5 and zoom 4: a view of 400 x 160 has 600 x 240 device pixels and copies 150 x 60
    // from the screen.
    const int w = static_cast<int>(view.width() / zd);
    const int h = static_cast<int>(view.height() / zd);
    return {logical.offset, QRect(p.x() - c, p.y() - c, w, h)};
}

} // namespace magnifier
