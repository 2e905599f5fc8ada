/*
 * Paints a bar gauge from a few stored properties. The setters store a value and ask for a
 * repaint; the paint event then draws border, background, bar and percentage, in that order.
 * Progress is clamped only when it is used, so it can be set before the limits that will hold it.
 */
#include "gauge.h"

#include "colors.h"
#include "exception.h"

#include <QPainter>

#include <algorithm>

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCGauge::setKind(const QString& k) {
    settingProperty([&] {
        if (k != QLatin1String("gkHorizontalBar") && k != QLatin1String("gkVerticalBar"))
            throw Exception("Diese Anzeigeart wird nicht unterstützt: " + k.toStdString());
        m_kind = k;
        update();
    });
}

void TCGauge::setBorderStyle(const QString& b) {
    settingProperty([&] {
        if (b != QLatin1String("bsSingle") && b != QLatin1String("bsNone"))
            throw Exception("Unbekannter Rahmen \"" + b.toStdString() + "\"");
        m_border = b;
        update();
    });
}

void TCGauge::setForeColor(const QString& c) {
    settingProperty([&] {
        // The result is dropped: should the lookup raise, the old colour stays.
        colorFromName(c, palette());
        m_fore = c;
        update();
    });
}

void TCGauge::setBackColor(const QString& c) {
    settingProperty([&] {
        colorFromName(c, palette());
        m_back = c;
        update();
    });
}

void TCGauge::setMinValue(int v) {
    m_min = v;
    update();
}

void TCGauge::setMaxValue(int v) {
    m_max = v;
    update();
}

void TCGauge::setProgress(int v) {
    m_progress = v;
    update();
}

void TCGauge::setShowText(bool on) {
    m_showText = on;
    update();
}

int TCGauge::filledWidth(int inner) const {
    if (m_max <= m_min)
        return 0;
    // The clamp needs the range check above. Progress 33 of 0 to 100 over 98 pixels gives 3234 /
    // 100, truncated to 32; long long keeps the product from overflowing.
    const long long part = std::clamp(m_progress, m_min, m_max) - m_min;
    return static_cast<int>(part * inner / (m_max - m_min));
}

void TCGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    if (m_border == QLatin1String("bsSingle")) {
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    p.fillRect(r, colorFromName(m_back, palette()));
    if (m_kind == QLatin1String("gkHorizontalBar")) {
        p.fillRect(QRect(r.left(), r.top(), filledWidth(r.width()), r.height()),
                   colorFromName(m_fore, palette()));
    } else {
        const int h = filledWidth(r.height());
        // QRect::bottom() is the last row inside, hence the + 1: with rows 1 to 98 and h = 32 the
        // bar covers 67 to 98.
        p.fillRect(QRect(r.left(), r.bottom() - h + 1, r.width(), h),
                   colorFromName(m_fore, palette()));
    }
    if (m_showText && m_max > m_min) {
        // Truncated, so 199 of 200 still shows 99%.
        const int percent = static_cast<int>(
            100LL * (std::clamp(m_progress, m_min, m_max) - m_min) / (m_max - m_min));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
    }
}
