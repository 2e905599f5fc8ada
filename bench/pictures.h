#pragma once

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace bench {

// A picture like a desktop: a gradient band above lines of small text on a light grey.
inline QImage desktopLike(QSize size) {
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
    for (int y = size.height() / 4 + 12; y < size.height(); y += 14)
        p.drawText(4, y, QStringLiteral("Tessarwind Lupe: Der Maus immer folgen, Invertieren"));
    return img;
}

} // namespace bench
