/*
 * Works out the rectangles of an enlarged view: the part of the screen to copy, where its
 * enlargement lies, and the strip of a monitor a docked view takes. Sizes come from copySize(), so
 * the copied part and the shown one agree for the same area and zoom. No state is held; the caller
 * passes in the last rectangle where following depends on it.
 */
#include "largeview.h"

#include <algorithm>
#include <cmath>

namespace magnifier {

namespace {
float usable(float z) {
    // Zero, negative and non-finite zooms become 2, which keeps the divisions by the result
    // defined.
    return std::isfinite(z) && z > 0.0f ? z : 2.0f;
}

// Moves [start, start + length) by the least amount that puts it inside [lo, hi), or aligns it
// with lo when it is longer.
int into(int start, int length, int lo, int hi) {
    // Also keeps the bounds of the clamp below in order.
    if (length >= hi - lo)
        return lo;
    return std::clamp(start, lo, hi - length);
}

// Keeps c at least `margin` inside [start, start + length): the least move that does.
int pushed(int start, int length, int c, int margin) {
    if (c < start + margin)
        return c - margin;
    // With start 0, length 60 and margin 10, c = 55 gives start 6: the last pixel is then 65, ten
    // beyond c.
    if (c >= start + length - margin)
        return c - length + margin + 1;
    return start;
}
} // namespace

QSize copySize(QSize view, float z) {
    const double zd = usable(z);
    return {std::max(1, static_cast<int>(view.width() / zd)),
            std::max(1, static_cast<int>(view.height() / zd))};
}

QRect exactViewRect(QSize area, float z) {
    const QSize copy = copySize(area, z);
    const double zd = usable(z);
    // Rounded up: at a factor that is no whole number (250 %) the copy of the view is the copy.
    const QSize shown(static_cast<int>(std::ceil(copy.width() * zd)),
                      static_cast<int>(std::ceil(copy.height() * zd)));
    // Centres what the whole copied pixels leave over: an area 100 wide at zoom 7 copies 14
    // pixels, shows 98 and starts at 1. Where the zoom exceeds the area, the one copied pixel
    // overhangs and the offset is negative.
    return {QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2),
            shown};
}

QRect largeCaptureRect(const LargeView& view, float z, QPoint centre,
                       const std::optional<QRect>& last) {
    const QSize size = copySize(view.size, z);
    QRect r(centre - QPoint(size.width() / 2, size.height() / 2), size);
    // The last rectangle is pushed only while its size still fits the zoom and view; otherwise the
    // copy is centred afresh.
    if (view.follow == Follow::Push && last && last->size() == size) {
        r = *last;
        r.moveLeft(pushed(r.left(), size.width(), centre.x(), size.width() / 6));
        r.moveTop(pushed(r.top(), size.height(), centre.y(), size.height() / 6));
    }
    const QRect& b = view.bounds;
    if (!b.isEmpty()) {
        // Shifting comes first, so the intersection cuts only a copy larger than the bounds.
        r.moveLeft(into(r.left(), r.width(), b.left(), b.left() + b.width()));
        r.moveTop(into(r.top(), r.height(), b.top(), b.top() + b.height()));
        r = r.intersected(b);
    }
    return r;
}

QPoint viewPointOf(QPoint screen, const QRect& rect, float z) {
    const double zd = usable(z);
    const QPoint d = screen - rect.topLeft();
    // Floor, not truncation, keeps points left of or above the rectangle apart from those inside:
    // -1 at zoom 1.5 gives -2.
    return {static_cast<int>(std::floor(d.x() * zd)), static_cast<int>(std::floor(d.y() * zd))};
}

std::array<std::uint32_t, 12> strutPartial(Edge edge, const QRect& strip, const QRect& desktop) {
    std::array<std::uint32_t, 12> s{};
    const auto u = [](int v) { return static_cast<std::uint32_t>(std::max(0, v)); };
    if (edge == Edge::Top) {
        // Measured from the desktop's edge, not the monitor's: a strip 100 high on a monitor
        // starting at 200 reserves 300. The start and end columns are both inclusive.
        s[2] = u(strip.bottom() + 1 - desktop.top());
        s[8] = u(strip.left() - desktop.left());
        s[9] = u(strip.right() - desktop.left());
    } else {
        s[3] = u(desktop.bottom() + 1 - strip.top());
        s[10] = u(strip.left() - desktop.left());
        s[11] = u(strip.right() - desktop.left());
    }
    return s;
}

QRect dockedStrip(Edge edge, const QRect& monitor, int height, int minimum) {
    // A height of zero or less means a third of the monitor. The minimum is capped at the
    // monitor's height, so the clamp's bounds stay ordered on a small one.
    const int h = std::clamp(height > 0 ? height : monitor.height() / 3,
                             std::min(minimum, monitor.height()), monitor.height());
    const int top = edge == Edge::Top ? monitor.top() : monitor.bottom() + 1 - h;
    return {monitor.left(), top, monitor.width(), h};
}

QRect besideStrip(Edge edge, const QRect& monitor, const QRect& strip) {
    // A strip as high as the monitor leaves an empty rectangle.
    QRect r = monitor;
    if (edge == Edge::Top)
        r.setTop(strip.bottom() + 1);
    else
        r.setBottom(strip.top() - 1);
    return r;
}

} // namespace magnifier
