/*
 * Makes test pictures and checks copies of them pixel by pixel. patternScreen and desktopLike
 * supply a source picture, expectedCopy works out slowly and plainly what a copy of a source must
 * hold, and firstDifference sets that beside the copy a test got. The functions share no state.
 * Pictures are built in Format_RGB32, and comparison goes through QImage::pixel, so the two images
 * may differ in format.
 */
#include "pixels.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace testsupport {

QImage patternScreen(QSize size, QImage::Format format) {
    QImage img(size, QImage::Format_RGB32);
    // Red runs from 16 to 238 with x, green from 16 to 242 with y, and blue stays within 32 to
    // 231, so no channel reaches 0 or 255 before the conversion.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(16 + x % 223, 16 + y % 227, 32 + (x * 7 + y * 13) % 200));
    return img.convertToFormat(format);
}

QImage expectedCopy(const QImage& screen, const QVector<QRect>& monitors, const QRect& rect,
                    bool invert) {
    const QVector<QRect> mons = monitors.isEmpty() ? QVector<QRect>{screen.rect()} : monitors;
    QImage out(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const QPoint p = rect.topLeft() + QPoint(x, y);
            const bool onMonitor = std::any_of(mons.begin(), mons.end(),
                                               [&](const QRect& m) { return m.contains(p); });
            QRgb v = qRgb(0, 0, 0);
            if (onMonitor) {
                // Read only for points on a monitor, so the monitors must lie inside the screen
                // image. Inverting here as well keeps the gaps black, not white.
                v = screen.pixel(p);
                if (invert)
                    v = qRgb(255 - qRed(v), 255 - qGreen(v), 255 - qBlue(v));
            }
            out.setPixel(x, y, v);
        }
    }
    return out;
}

QString firstDifference(const QImage& actual, const QImage& expected) {
    // Sizes come first because the loop below reads both images by the bounds of `actual`.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
    return {};
}

bool allGrey(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    // An image without pixels counts as grey.
    return true;
}

QImage desktopLike(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(240, 240, 240));
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(200, 120, 40));
    p.fillRect(QRect(0, 0, size.width(), size.height() / 4), g);
    p.setPen(Qt::black);
    QFont f;
    f.setPixelSize(11);
    p.setFont(f);
    // With a height of 480 the band fills rows 0 to 119 and the baselines are 132, 146 and so on.
    for (int y = size.height() / 4 + 12; y < size.height(); y += 14)
        p.drawText(4, y, QStringLiteral("Tessarwind Lupe: Der Maus immer folgen, Invertieren"));
    return img;
}

} // namespace testsupport
