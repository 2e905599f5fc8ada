#pragma once

#include "../platform.h"

#include <memory>

namespace platform {

// The real backend on an X server: its own connection, the root window as the screen, MIT-SHM
// for the copy where the server offers it and plain GetImage requests where it does not, the
// monitors from RandR.
class X11Platform final : public Platform {
public:
    X11Platform();
    ~X11Platform() override;

    QImage::Format screenFormat() const override;
    std::unique_ptr<DeviceContext> GetDC() override;
    bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left, int top,
                RasterOp rop) override;
    std::optional<QPoint> GetCursorPos() override;
    bool LeftButtonDown() override;
    void FlushWindowRequests() override;

    // Whether copies go through shared memory (for the benchmarks and tests).
    bool usesSharedMemory() const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};

} // namespace platform
