#pragma once

#include "largeview.h"

#include "platform/platform.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

namespace magnifier {

// What the main window's controls say at the start of a tick.
struct ViewControls {
    float z = 1.0f;       // from the zoom buttons
    bool invert = false;  // "Invertieren"
    bool greys = false;   // "Graustufen"
    bool pickUp = false;  // the magnifier icon is held (hidden)
    bool follow = false;  // "Der Maus immer folgen"
    bool compact = false; // the compact window shows
    bool pinned = false;  // pinned on top (P1's Tag 1)
    qreal ratio = 1.0;    // the view's device pixel ratio
    bool fluid = false;   // "Flüssig folgen": the ticks come with the pointer's motion
    // The compact window's view where it is larger than the design's (then its geometry
    // rules, not the small view's).
    std::optional<LargeView> large;

    // Neither following nor picking up: the view keeps what it has.
    bool frozen() const { return !pickUp && !follow; }
};

// What a tick brings to show.
struct ViewTick {
    // A new picture for the view (then turned grey when asked), or nothing: the view keeps its
    // picture.
    std::optional<QImage> picture;
    // How far the marker's corner lies right of and below the view's corner.
    int marker = 0;
    // In a large view: where the centre shows, in view pixels from the view's corner.
    QPoint markerAt;
    // The pinned compact window goes on top.
    bool raiseCompact = false;
};

// One tick of the view: decides whether to copy, copies the screen around the centre, compares
// the copy with the last one, and rests when nothing changed. It owns everything kept from one
// tick to the next (what the view was made of, the last copy, the rest); the window reads its
// controls, hands them over, applies what comes back, and says so (applied()).
//
// Resting: when a tick finds nothing changed, the ticks stop (`pace(true)`) until the screen's
// watch tells of a pointer motion or a change under the copy (anywhere while the pinned compact
// window shows: something may cover it), or wake() is called for a change of the controls; then
// `pace(false)` starts them again. Frozen, the view rests without watching the screen. Where
// the screen cannot watch, the ticks go on.
class ViewCycle {
public:
    ViewCycle(platform::Platform& platform, std::function<void(bool rest)> pace);
    ~ViewCycle();
    ViewCycle(const ViewCycle&) = delete;
    ViewCycle& operator=(const ViewCycle&) = delete;

    // The view is frozen: nothing to copy; rests until woken.
    void freeze();

    // The tick around `centre` (the pointer, or the caret while it leads; `pointer` is where the
    // pointer is). Raises platform::Error when the bitmap cannot be had; the next tick then
    // copies again.
    ViewTick tick(const ViewControls& controls, QPoint centre, QPoint pointer);

    // The window has applied the tick to its view, marker and compact window: the picture
    // counts as the view's (a tick that ended before this, by an exception, is copied again),
    // what waits for the window system is sent, and the view rests when nothing changed.
    void applied();

    // Something the tick reads changed: the ticks start again at once.
    void wake();
    // The view showed something else than its copy (the large text): the next tick copies
    // again and gives a picture, also over a screen that has not changed.
    void repaint();
    bool resting() const { return m_resting; }

private:
    struct Inputs {
        QRect rect;
        float z = 0.0f;
        bool invert = false;
        bool greys = false;
        bool pickUp = false;
        bool compact = false;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const Inputs&) const = default;
    };

    void rest(const QRect& watched, bool watchScreen);
    void endRest();
    void stopWatch();

    platform::Platform& m_platform;
    std::function<void(bool)> m_pace;

    // What the last tick that the window applied made the view's picture from, and its raw copy
    // (before greys). A tick with the same inputs over a screen that has not changed leaves the
    // view as it is.
    std::optional<Inputs> m_painted;
    QImage m_paintedCopy;
    QImage m_spare; // the copy before it, for the next copy once no one else holds it
    std::optional<QPoint> m_lastCentre;
    std::optional<QRect> m_lastLarge; // the large view's last rectangle, for the push

    // The tick in progress, for applied().
    std::optional<Inputs> m_painting; // what it painted from, once applied
    bool m_still = false;
    bool m_raised = false;
    QRect m_watched;
    QPoint m_pointer;

    bool m_resting = false;
    bool m_watching = false; // the rest waits on the screen's watch
};

// Copies the screen rectangle `rect` into `bitmap` at (0, 0) with the raster operation: takes
// the screen's layout (GetDC), then copies (BitBlt). Where the copy fails the bitmap keeps its
// pixels; the result says whether it landed.
bool copyScreen(platform::Platform& platform, QImage& bitmap, const QRect& rect,
                platform::RasterOp rop);

} // namespace magnifier
