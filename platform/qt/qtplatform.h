#pragma once

#include "../platform.h"

class QScreen;

namespace platform {

// A backend through Qt alone, for window systems without a backend of their own: each monitor
// is a QScreen, the copy is a grab of that screen, in the screen's device pixels.
class QtPlatform final : public Platform {
public:
    QImage::Format screenFormat() const override;
    std::unique_ptr<DeviceContext> GetDC() override;
    bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left, int top,
                RasterOp rop) override;
    std::optional<QPoint> GetCursorPos() override;

    // A screen's rectangle in device pixels, the coordinates the copy takes.
    static QRect deviceGeometry(const QScreen* screen);
};

} // namespace platform
