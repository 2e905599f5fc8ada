#pragma once

#include "../platform.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace platform {

// The backend on a Wayland desktop. The program's windows are X11 windows on the desktop's X
// server (XWayland), so everything about them goes to the X11 backend it holds; the screen's
// pixels and the pointer come from the desktop's screen sharing (the portal's ScreenCast over
// PipeWire), which alone sees native Wayland windows. What is missing is told once through the
// program's message display (as an Error from the copy), and the program goes on with what the
// X11 backend sees.
class PortalPlatform final : public Platform {
public:
    explicit PortalPlatform(std::unique_ptr<Platform> windows);
    ~PortalPlatform() override;

    // Whether this looks like a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland).
    static bool waylandSession();

    QImage::Format screenFormat() const override;
    std::unique_ptr<DeviceContext> GetDC() override;
    bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left, int top,
                RasterOp rop) override;
    std::optional<QPoint> GetCursorPos() override;
    bool ScreenMayHaveChanged(const QRect& rect) override;
    // Rests until the streams offer a new picture or pointer position (anywhere), or there is
    // something to tell; not before the sharing runs with the pointer in the streams.
    bool WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void EndWatch() override;
    bool LeftButtonDown() override;

private:
    class Controller;
    std::unique_ptr<Platform> m_windows;
    // Lives with the application object (D-Bus and PipeWire go with it), at most as long as this.
    QPointer<Controller> m_ctl;
    std::uint64_t m_seenOffers = 0;
};

} // namespace platform
