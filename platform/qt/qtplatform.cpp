/*
 * Reads the desktop through Qt's screen grabs. GetDC lists the screens once, and BitBlt turns that
 * list into monitor rectangles and gives blitFromMonitors a reader that grabs one piece at a time.
 */
#include "qtplatform.h"

#include "../blit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

namespace {
class QtDeviceContext final : public DeviceContext {
public:
    // Qt owns these screens; the pointers hold only while each stays connected.
    QList<QScreen*> screens;
};
} // namespace

QImage::Format QtPlatform::screenFormat() const {
    return QImage::Format_RGB32;
}

std::unique_ptr<DeviceContext> QtPlatform::GetDC() {
    auto dc = std::make_unique<QtDeviceContext>();
    dc->screens = QGuiApplication::screens();
    if (dc->screens.isEmpty())
        return nullptr;
    return dc;
}

bool QtPlatform::BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left,
                        int top, RasterOp rop) {
    // A null context, or one of another class, casts to null and gives false with dst untouched.
    auto* dc = dynamic_cast<QtDeviceContext*>(src);
    if (dc == nullptr || w <= 0 || h <= 0)
        return false;
    QVector<QRect> monitors;
    for (QScreen* s : dc->screens)
        monitors.push_back(s->geometry());
    const auto read = [&](const QRect& piece) -> QImage {
        for (QScreen* s : dc->screens) {
            const QRect g = s->geometry();
            if (g.contains(piece)) {
                // The grab counts from the screen's own corner: on a monitor at (1920, 0), a piece
                // at (2000, 10) becomes (80, 10).
                const QRect rel = piece.translated(-g.topLeft());
                return s->grabWindow(0, rel.x(), rel.y(), rel.width(), rel.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            }
        }
        return {};
    };
    return blitFromMonitors(dst, QPoint(x, y), QRect(left, top, w, h), monitors, rop, read);
}

std::optional<QPoint> QtPlatform::GetCursorPos() {
    return QCursor::pos();
}

} // namespace platform
