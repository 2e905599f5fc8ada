#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

// Raster operations of the screen copy.
enum class RasterOp : std::uint32_t {
    SRCCOPY = 0xCC0020,    // destination = source
    NOTSRCCOPY = 0x330008, // destination = NOT source, each channel within its own width
};

// The failure type of the window-system operations that raise rather than return "nothing".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The screen as it is laid out at one moment: the rectangles of its monitors, in screen
// coordinates. A copy reads what lies on them; what lies on none of them is black.
struct ScreenLayout {
    QVector<QRect> monitors;
};

// Lets a caller rest until something it shows may have changed.
class ScreenWatch {
public:
    virtual ~ScreenWatch() = default;
    // `wake` is called once, later, from the event loop, as soon as the pointer may have moved
    // away from `pointer`, the pixels inside `rect` (anywhere when `rect` is empty) may have
    // changed, or the screen's layout changed. False when the screen cannot tell just now (the
    // caller keeps looking every tick); `wake` is then never called. A new watch replaces the
    // one before.
    virtual bool start(const QRect& rect, QPoint pointer, std::function<void()> wake) = 0;
    // Drops the watch; its `wake` is not called any more.
    virtual void stop() = 0;
};

// The screen as the view reads it: its pixels, the pointer, and whether anything changed.
class Screen {
public:
    virtual ~Screen() = default;

    // Pixel format of the screen; bitmaps made "in the screen's format" use it.
    virtual QImage::Format format() const = 0;

    // The layout of now, or nothing when the screen cannot be read now.
    virtual std::optional<ScreenLayout> layout() = 0;

    // Copies `rect` (screen coordinates, taken as it is, never clamped) into `dst` at `at`: what
    // lies on a monitor of `layout` is copied, what lies outside every monitor is black. False
    // when the copy failed; `dst` then keeps what it had where the copy did not land.
    virtual bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                      RasterOp rop) = 0;

    // The pointer's position in screen coordinates, or nothing when it cannot be read.
    virtual std::optional<QPoint> pointer() = 0;

    // Whether the pixels inside `rect` may have changed since the previous call: true where the
    // screen cannot tell, and at the first call. Asked once a tick, after the pointer and before
    // the copy, so a change during the copy shows at the next tick (following fluidly, only on
    // ticks whose copy would be the last one's: the others copy without asking).
    virtual bool changed(const QRect& rect) = 0;

    // The watch that lets a caller rest, or nullptr where this screen cannot tell of changes.
    virtual ScreenWatch* watch() = 0;

    // What the user must know about the screen (a permission refused, a desktop that cannot
    // share it): `notice` is called from the event loop once for each text, also for those that
    // came before it was set; the ticks go on meanwhile. A screen that never has anything to
    // tell ignores it.
    using Notice = std::function<void(const QString& text)>;
    virtual void setNotice(Notice notice) { (void)notice; }

    // While `moved` is set, it is called at each motion of the pointer, as soon as the screen
    // learns of it (possibly while the screen is being read: it may only ask for a tick); an
    // empty one ends it. A screen may hold the motions back for `paceMs` after a call and tell
    // those that came meanwhile in one call at its end; the first motion after a quiet pace is
    // told at once. False where this screen cannot tell of motions as they come.
    virtual bool followMotion(std::function<void()> moved, int paceMs) {
        (void)moved;
        (void)paceMs;
        return false;
    }
};

} // namespace platform
