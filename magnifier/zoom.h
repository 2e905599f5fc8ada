#pragma once

#include <QPoint>
#include <QRect>

#include <array>

namespace magnifier {

// The zoom buttons in the order they are examined: RBZ1, RBZ2, RBZ3, RBZ4, RBZ10, RBZ25, RBZ8.
inline constexpr std::array<float, 7> kZoomByButton{1.0f, 2.0f, 3.0f, 4.0f, 10.0f, 2.5f, 8.0f};

// The factor used when no zoom button is checked (a changed form description can leave all
// seven unchecked): the one the main window starts with, 200 %.
inline constexpr float kDefaultZoom = 2.0f;

// The view's size in pixels.
inline constexpr float kViewWidth = 400.0f;
inline constexpr float kViewHeight = 160.0f;

// The zoom factor from the checked states of the zoom buttons, given in examination order; each
// checked button overrides the ones before it. With none checked the factor is kDefaultZoom.
[[nodiscard]] float zoomFromButtons(const std::array<bool, 7>& checked);

// The screen rectangle to copy for zoom z with the pointer at p: the pointer lies `offset`
// pixels right of and below its top-left corner. Never clamped to the screen. A factor that is
// not a positive number (no zoom at all) is taken as kDefaultZoom.
struct Capture {
    int offset = 0; // c
    QRect rect;     // left, top, W, H
};
[[nodiscard]] Capture captureRect(float z, QPoint p);

// The marker factor m for zoom z.
[[nodiscard]] float markerFactor(float z);

// The distance from the view's top-left corner to the marker's, along both axes.
[[nodiscard]] int markerDistance(float z, int offset, bool pickUp);

} // namespace magnifier
