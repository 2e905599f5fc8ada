#include "compose.h"

#include "image.h"

#include <QPainter>

#include <cstring>
#include <optional>

namespace {

// Copies the rows of `rect` (device pixels) from `from` into `to`, at `at` in `to`.
void copyRows(const QImage& from, QRect rect, QImage& to, QPoint at) {
    const auto bytes = static_cast<size_t>(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(to.scanLine(at.y() + y) + static_cast<ptrdiff_t>(at.x()) * 4,
                    from.constScanLine(rect.y() + y) + static_cast<ptrdiff_t>(rect.x()) * 4, bytes);
}

// Whether each pixel of a picture is opaque or wholly transparent: drawn over another at whole
// pixels, each is then taken or left as it is, just as the painter's blend does it.
bool takenOrLeft(const QImage& img) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied || img.devicePixelRatio() != 1.0)
        return false;
    const int w = img.width();
    const int h = img.height();
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (s[x] != 0 && qAlpha(s[x]) != 255)
                return false;
    }
    return true;
}

// What the painter draws for such a picture at `at`, without one: the painter costs more than
// the marker's few hundred pixels each time the view is shown.
void drawTakenOrLeft(QImage& picture, QPoint at, const QImage& img) {
    const QRect r = QRect(at, img.size()) & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y - at.y()));
        auto* d = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (const QRgb v = s[x - at.x()]; v != 0)
                d[x] = v;
    }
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
    const QImage::Format f = picture.format();
    const bool plainPixels =
        ratio == 1.0 && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                         f == QImage::Format_ARGB32_Premultiplied);
    std::optional<QPainter> p;
    for (const Above& a : above) {
        if (plainPixels && takenOrLeft(*a.img)) {
            drawTakenOrLeft(picture, a.at, *a.img);
            continue;
        }
        if (!p)
            p.emplace(&picture);
        p->drawImage(a.at, *a.img);
    }
}

void restoreCovered(QImage& picture, std::vector<Covered>& covered) {
    // All were copied before anything was drawn: each holds the original pixels.
    for (const Covered& c : covered)
        copyRows(c.pixels, QRect(QPoint(0, 0), c.rect.size()), picture, c.rect.topLeft());
    covered.clear();
}
