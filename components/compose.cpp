#include "compose.h"

#include "image.h"

#include <QPainter>

#include <cstring>

namespace {

// Copies the rows of `rect` (device pixels) from `from` into `to`, at `at` in `to`.
void copyRows(const QImage& from, QRect rect, QImage& to, QPoint at) {
    const auto bytes = static_cast<size_t>(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(to.scanLine(at.y() + y) + static_cast<ptrdiff_t>(at.x()) * 4,
                    from.constScanLine(rect.y() + y) + static_cast<ptrdiff_t>(rect.x()) * 4, bytes);
}

} // namespace

void composeAbove(const TImage& base, QImage& picture, std::vector<Covered>& covered) {
    covered.clear();
    const QWidget* parent = base.parentWidget();
    if (parent == nullptr || picture.isNull() || picture.depth() != 32)
        return;
    const qreal ratio = picture.devicePixelRatio();
    struct Above {
        QPoint at;
        const QImage* img;
    };
    std::vector<Above> above;
    bool isAbove = false;
    for (const QObject* o : parent->children()) {
        if (o == &base) {
            isAbove = true;
            continue;
        }
        const auto* sibling = qobject_cast<const TImage*>(o);
        if (!isAbove || sibling == nullptr || !sibling->isVisible() ||
            !sibling->geometry().intersects(base.geometry()))
            continue;
        const QImage& img = sibling->display();
        if (img.isNull())
            continue;
        const QPoint at = sibling->pos() - base.pos();
        // The device pixels it may touch, one more on each side for the toolkit's rounding.
        const QRect area = QRect((QPointF(at) * ratio).toPoint(),
                                 (QSizeF(img.size()) / img.devicePixelRatio() * ratio).toSize())
                               .adjusted(-1, -1, 1, 1) &
                           picture.rect();
        if (area.isEmpty())
            continue;
        Covered c{area, QImage(area.size(), picture.format())};
        copyRows(picture, area, c.pixels, QPoint(0, 0));
        covered.push_back(std::move(c));
        above.push_back({at, &img});
    }
    if (above.empty())
        return;
    QPainter p(&picture);
    for (const Above& a : above)
        p.drawImage(a.at, *a.img);
}

void restoreCovered(QImage& picture, std::vector<Covered>& covered) {
    // All were copied before anything was drawn: each holds the original pixels.
    for (const Covered& c : covered)
        copyRows(c.pixels, QRect(QPoint(0, 0), c.rect.size()), picture, c.rect.topLeft());
    covered.clear();
}
