#include "qtscreen.h"

#include "../blit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace platform {

QImage::Format QtScreen::format() const {
    return QImage::Format_RGB32;
}

std::optional<ScreenLayout> QtScreen::layout() {
    ScreenLayout layout;
    for (const QScreen* s : QGuiApplication::screens())
        layout.monitors.push_back(deviceGeometry(s));
    if (layout.monitors.isEmpty())
        return std::nullopt;
    return layout;
}

QRect QtScreen::deviceGeometry(const QScreen* screen) {
    // Qt keeps a screen's origin in device pixels and scales its size by the pixel ratio.
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(g.topLeft(), QSize(qRound(g.width() * ratio), qRound(g.height() * ratio)));
}

bool QtScreen::copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                    RasterOp rop) {
    if (rect.isEmpty())
        return false;
    // The copy works in the screens' device pixels; a grab is asked for in logical ones.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto read = [&](const QRect& piece) -> QImage {
        for (QScreen* s : screens) {
            const QRect g = deviceGeometry(s);
            if (!g.contains(piece))
                continue;
            const QRect rel = piece.translated(-g.topLeft());
            const qreal ratio = s->devicePixelRatio();
            // The logical rectangle that covers the piece, and where it starts in device pixels.
            const int lx = static_cast<int>(std::floor(rel.x() / ratio));
            const int ly = static_cast<int>(std::floor(rel.y() / ratio));
            const int lr = static_cast<int>(std::ceil((rel.x() + rel.width()) / ratio));
            const int lb = static_cast<int>(std::ceil((rel.y() + rel.height()) / ratio));
            const QImage grab = s->grabWindow(0, lx, ly, lr - lx, lb - ly).toImage();
            const QPoint from(rel.x() - qRound(lx * ratio), rel.y() - qRound(ly * ratio));
            const QRect wanted(from, piece.size());
            if (!QRect(QPoint(0, 0), grab.size()).contains(wanted))
                return {};
            return grab.copy(wanted).convertToFormat(QImage::Format_RGB32);
        }
        return {};
    };
    return blitFromMonitors(dst, at, rect, layout.monitors, rop, read);
}

std::optional<QPoint> QtScreen::pointer() {
    // Qt gives the position in logical pixels; the copy takes device pixels.
    const QPoint p = QCursor::pos();
    const QScreen* s = QGuiApplication::screenAt(p);
    if (s == nullptr)
        return p;
    const QPoint origin = s->geometry().topLeft();
    const qreal ratio = s->devicePixelRatio();
    return origin +
           QPoint(qRound((p.x() - origin.x()) * ratio), qRound((p.y() - origin.y()) * ratio));
}

bool QtScreen::changed(const QRect&) {
    return true; // a grab tells nothing of what changed
}

ScreenWatch* QtScreen::watch() {
    return nullptr;
}

} // namespace platform
