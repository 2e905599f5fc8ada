#pragma once

#include "../platform.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

// The real backend on an X server: its own connection, the root window as the screen, MIT-SHM
// (memory passed by descriptor) for the copy where the server offers it and plain GetImage
// requests where it does not, the monitors from RandR (kept, and asked for again when the server
// reports a change), the screen's changes from DAMAGE.
class X11Platform final : public Platform {
public:
    X11Platform();
    ~X11Platform() override;

    QImage::Format screenFormat() const override;
    std::unique_ptr<DeviceContext> GetDC() override;
    bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left, int top,
                RasterOp rop) override;
    // On another X screen of the same server the pointer keeps its last place on ours.
    std::optional<QPoint> GetCursorPos() override;
    // From the root's DAMAGE: true when something drawn since the previous call touches `rect`
    // (or may: the server reports a bounding box), and at the first call and after a layout
    // change. The events are read without waiting, so a change is seen at once only when the
    // pointer's round trip came first; the damage answered true is taken back, and the copy
    // that follows a true answer sees whatever was drawn meanwhile.
    bool ScreenMayHaveChanged(const QRect& rect) override;
    // Rests on XInput 2 raw motion, DAMAGE and the layout's events, read as they arrive; a
    // pointer warped by another program is seen within two seconds.
    bool WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void EndWatch() override;
    void KeepWindows() override;
    // Where copies go through shared memory and the screen has 32-bit pixels.
    std::unique_ptr<PictureWindow> CreatePictureWindow(WId parent) override;
    bool LeftButtonDown() override;
    void FlushWindowRequests() override;

    // Whether copies go through shared memory (for the benchmarks and tests).
    bool usesSharedMemory() const;

    struct Connection;

private:
    void checkWatch();
    void ensureWatch();

    std::unique_ptr<Connection> m_x;
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

// Why the program cannot show its windows on the X display in DISPLAY (none there, or a depth
// we cannot show), as one line for the user; nothing when it can.
std::optional<std::string> x11DisplayProblem();

} // namespace platform
