/*
 * Copies the picture, then paints the higher siblings over it. Qt keeps a parent's children in
 * stacking order, so those listed after the base lie above it, and drawing in list order leaves
 * the topmost last.
 */
#include "compose.h"

#include "image.h"

#include <QPainter>

#include <cstring>

void composeAbove(const TImage& base, const QImage& shown, QImage& out) {
    if (out.size() != shown.size() || out.format() != shown.format())
        out = QImage(shown.size(), shown.format());
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(out.scanLine(y), shown.constScanLine(y),
                    static_cast<size_t>(shown.bytesPerLine()));
    out.setDevicePixelRatio(shown.devicePixelRatio());
    const QWidget* parent = base.parentWidget();
    if (parent == nullptr)
        return;
    QPainter p(&out);
    bool above = false;
    for (const QObject* o : parent->children()) {
        if (o == &base) {
            above = true;
            continue;
        }
        const auto* sibling = qobject_cast<const TImage*>(o);
        if (!above || sibling == nullptr || !sibling->isVisible() ||
            !sibling->geometry().intersects(base.geometry()))
            continue;
        const QImage& img = sibling->display();
        // Positions are in the parent's coordinates: a sibling at (120, 80) over a base at (100,
        // 50) is drawn at (20, 30).
        if (!img.isNull())
            p.drawImage(sibling->pos() - base.pos(), img);
    }
}
