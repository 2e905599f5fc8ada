/*
 * Fills a bitmap from a screen rectangle through a device context held for just one call.
 */
#include "capture.h"

namespace magnifier {

void copyScreen(platform::Platform& p, QImage& bitmap, const QRect& rect, platform::RasterOp rop) {
    const std::unique_ptr<platform::DeviceContext> dc = p.GetDC(); // released when it goes
    p.BitBlt(bitmap, 0, 0, rect.width(), rect.height(), dc.get(), rect.x(), rect.y(), rop);
}

} // namespace magnifier
