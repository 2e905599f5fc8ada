#pragma once

#include "../screen.h"

class QScreen;

namespace platform {

// A backend through Qt alone, for window systems without a backend of their own: each monitor
// is a QScreen, the copy is a grab of that screen, in the screen's device pixels.
// It cannot tell whether the screen changed, so the view never rests on it.
class QtScreen final : public Screen {
public:
    QImage::Format format() const override;
    // Each QScreen's rectangle in device pixels.
    std::optional<ScreenLayout> layout() override;
    bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
              RasterOp rop) override;
    std::optional<QPoint> pointer() override;
    bool changed(const QRect& rect) override;
    ScreenWatch* watch() override;

    // A screen's rectangle in device pixels, the coordinates the copy takes.
    static QRect deviceGeometry(const QScreen* screen);
};

} // namespace platform
