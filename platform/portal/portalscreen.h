#pragma once

#include "../screen.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace platform {

// The screen of a Wayland desktop, from its screen sharing (the portal's ScreenCast over
// PipeWire), which alone sees native Wayland windows. Until the sharing runs, and where it cannot,
// the screen of the desktop's X server (XWayland) stands in: `x11` sees only the X11 windows, and
// the pointer only over them. What is missing is told once, through the notice. The program's
// windows are X11 windows there and need nothing from this.
class PortalScreen final : public Screen, public ScreenWatch {
public:
    explicit PortalScreen(std::shared_ptr<Screen> x11);
    ~PortalScreen() override;

    // Whether this looks like a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland).
    static bool waylandSession();

    QImage::Format format() const override;
    // While sharing, the streams' places; else the X server's layout.
    std::optional<ScreenLayout> layout() override;
    bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
              RasterOp rop) override;
    std::optional<QPoint> pointer() override;
    bool changed(const QRect& rect) override;
    ScreenWatch* watch() override { return this; }
    void setNotice(Notice notice) override;
    // The motions the streams report with the pointer in them (none before the sharing runs,
    // nor where the desktop does not tell the pointer).
    bool followMotion(std::function<void()> moved, int paceMs) override;
    // Rests until the streams offer a new pointer position or a picture that changed inside
    // `rect` (or does not tell where it changed), or there is something to tell; not before the
    // sharing runs with the pointer in the streams.
    bool start(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void stop() override;

private:
    class Controller;
    // The streams give the pixels: the sharing runs or is being set up.
    bool sharing() const;

    std::shared_ptr<Screen> m_x11;
    // Lives with the application object (D-Bus and PipeWire go with it), at most as long as this.
    QPointer<Controller> m_ctl;
    std::uint64_t m_seenOffers = 0;
};

} // namespace platform
