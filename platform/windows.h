#pragma once

#include <QCursor>
#include <QImage>
#include <QRect>
#include <qwindowdefs.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QWindow;

namespace platform {

// A window of the window system's own that shows a picture pixel for pixel (see
// Windows::createPictureWindow).
class PictureWindow {
public:
    virtual ~PictureWindow() = default;
    // Whether it still lives in the native window `parent` (the toolkit may have replaced it).
    virtual bool inside(WId parent) const = 0;
    // Places it at `rect` (device pixels of the parent) and shows `picture` (its size, 32-bit)
    // there; false when it cannot. `changed` (in the picture's pixels) is where it may differ
    // from the picture shown last at the same place and size; the rest need not be sent again.
    virtual bool show(const QRect& rect, const QImage& picture, const QRect& changed) = 0;
    // Memory of the window's own that the next picture of `size` may be drawn into (32-bit,
    // RGB32), so that show() need not copy it; null where it has none. Anything the window
    // showed from it is out of use by the time it is returned. It stays valid while a copy of it
    // lives, also beyond the window; the window uses it only while it stays its latest.
    virtual QImage canvas(QSize size) {
        (void)size;
        return {};
    }
    // The server is done with the pictures shown so far: their memory may be written again.
    virtual void settle() {}
};

// What the window system does for the program's own windows.
class Windows {
public:
    virtual ~Windows() = default;

    // The named cursor of the program's own resources, or nothing when it is missing.
    virtual std::optional<QCursor> loadCursor(const char* name) = 0;
    // Shows the cursor at once, until the pointer capture ends.
    virtual void setCursor(const QCursor& cursor) = 0;
    // Any pointer capture ends.
    virtual void releaseCapture() = 0;
    // A caption-drag move of `window`, following the pointer until the left button is released;
    // only while the left button is down, else nothing moves and it returns false.
    virtual bool startCaptionMove(QWindow* window) = 0;

    // A window inside the program's native window `parent` that shows pictures without the
    // toolkit's painting, or nullptr where the window system has none (the toolkit paints).
    virtual std::unique_ptr<PictureWindow> createPictureWindow(WId parent) = 0;
    // While on, the picture windows are painted again from the event loop when uncovered even
    // though the program does not tick (it rests).
    virtual void keepPictures(bool on) = 0;

    // Sends what the toolkit has queued for the window system (a window raised, say) now,
    // rather than with the next repaint, which may not come while the view rests.
    virtual void flush() = 0;

    // Where the topmost window that shows at `point` (device pixels) stands on the screen, with
    // its frame: another program's, or this one's; nothing where the window system does not
    // tell.
    virtual std::optional<QRect> topWindowAt(QPoint point) {
        (void)point;
        return std::nullopt;
    }

    // Makes the program's native window `window` a panel that reserves the space `strut` says
    // (the twelve values of _NET_WM_STRUT_PARTIAL), or, with nothing, an ordinary window again.
    // The window's type counts only as it is mapped: call it while the window is hidden; the
    // strut may change at any time. False where the window system has no such thing.
    virtual bool setPanel(WId window, const std::optional<std::array<std::uint32_t, 12>>& strut) {
        (void)window;
        (void)strut;
        return false;
    }
};

// The cursor `name` from the program's resources (:/cursors/NAME.cur, the 32 x 32 image, hot
// spot at the top-left pixel), or nothing.
std::optional<QCursor> resourceCursor(const char* name);

} // namespace platform
