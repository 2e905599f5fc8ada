#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>

namespace magnifier {

// How a large view follows its centre (the pointer, or the caret while it leads).
enum class Follow {
    Push,    // the view stands still until the centre nears its edge, then moves just enough
    Centred, // the centre stays in the middle of the view
};

// The levels beyond the zoom buttons' 1000 % that the large views step through.
inline constexpr std::array<float, 5> kHighZooms{12.0f, 16.0f, 20.0f, 24.0f, 32.0f};

// A view larger than the design's 400 x 160: the resized compact window, a docked strip or a
// whole monitor.
struct LargeView {
    QSize size; // the view's pixels (device pixels)
    Follow follow = Follow::Push;
    QRect bounds; // what it may show: the copy stays within (empty: anywhere)
    bool operator==(const LargeView&) const = default;
};

// How many screen pixels a view of `view` pixels shows at zoom z along each axis: whole
// screen pixels only, at least one, so that each is shown exactly z view pixels wide.
[[nodiscard]] QSize copySize(QSize view, float z);

// The part of a view of `area` pixels that shows the copy at zoom z exactly: copySize(area, z)
// times z, centred in the area (the rest, less than one enlarged pixel, stays black).
[[nodiscard]] QRect exactViewRect(QSize area, float z);

// The screen rectangle a large view copies at zoom z around `centre`. Centred: the centre in
// its middle. Push: the last rectangle (of the same size) where the centre lies farther than
// a sixth of the rectangle from its edges, else moved just as far as to keep it so. Then moved
// into `bounds` where those are given (and cut to them where it is larger).
[[nodiscard]] QRect largeCaptureRect(const LargeView& view, float z, QPoint centre,
                                     const std::optional<QRect>& last);

// Where a screen point shows in a large view copying `rect` at zoom z, in view pixels from the
// view's corner.
[[nodiscard]] QPoint viewPointOf(QPoint screen, const QRect& rect, float z);

// Which edge of its monitor a docked strip takes.
enum class Edge { Top, Bottom };

// The twelve values of _NET_WM_STRUT_PARTIAL for a strip along `edge` (left, right, top,
// bottom, then the start and end of each along its edge), reckoned from the edges of the
// whole desktop `desktop` as the property wants.
[[nodiscard]] std::array<std::uint32_t, 12> strutPartial(Edge edge, const QRect& strip,
                                                         const QRect& desktop);

// The strip docked along `edge` of `monitor`, `height` pixels high (a third of the monitor's
// height when not given; never less than `minimum`, never more than the monitor).
[[nodiscard]] QRect dockedStrip(Edge edge, const QRect& monitor, int height, int minimum);

// What a strip docked along `edge` leaves of `monitor`.
[[nodiscard]] QRect besideStrip(Edge edge, const QRect& monitor, const QRect& strip);

} // namespace magnifier
