/*
 * Paints a two-tone line or frame whose colours come from the widget's palette. The setters check
 * a name, store it and ask for a repaint; paintEvent then reads both stored names afresh. A
 * lowered bevel puts the dark colour first and the light one second, a raised bevel the reverse.
 * The shape bsSpacer is accepted but matches no branch, so it draws nothing.
 */
#include "bevel.h"

#include "exception.h"

#include <QPainter>

namespace {
const QStringList kShapes{"bsBox",      "bsFrame",     "bsTopLine", "bsBottomLine",
                          "bsLeftLine", "bsRightLine", "bsSpacer"};
} // namespace

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
    // A bevel is drawn only; the pointer goes to what lies below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::setShape(const QString& s) {
    settingProperty([&] {
        // The check comes before the assignment, so a rejected name leaves the old shape in place
        // and causes no repaint.
        if (!kShapes.contains(s))
            throw Exception("Unbekannte Form \"" + s.toStdString() + "\"");
        m_shape = s;
        update();
    });
}

void TBevel::setStyle(const QString& s) {
    settingProperty([&] {
        if (s != QLatin1String("bsLowered") && s != QLatin1String("bsRaised"))
            throw Exception("Unbekannter Stil \"" + s.toStdString() + "\"");
        m_style = s;
        update();
    });
}

void TBevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool lowered = m_style == QLatin1String("bsLowered");
    const QColor first = palette().color(lowered ? QPalette::Dark : QPalette::Light);
    const QColor second = palette().color(lowered ? QPalette::Light : QPalette::Dark);
    const QRect r = rect();
    // Draws two parallel lines, the second shifted by (dx, dy). QRect's bottom() is the last row
    // inside: at height 10, bsBottomLine passes y = 8, and the pair fills rows 8 and 9.
    const auto line = [&](int x1, int y1, int x2, int y2, int dx, int dy) {
        p.setPen(first);
        p.drawLine(x1, y1, x2, y2);
        p.setPen(second);
        p.drawLine(x1 + dx, y1 + dy, x2 + dx, y2 + dy);
    };
    if (m_shape == QLatin1String("bsTopLine"))
        line(r.left(), r.top(), r.right(), r.top(), 0, 1);
    else if (m_shape == QLatin1String("bsBottomLine"))
        line(r.left(), r.bottom() - 1, r.right(), r.bottom() - 1, 0, 1);
    else if (m_shape == QLatin1String("bsLeftLine"))
        line(r.left(), r.top(), r.left(), r.bottom(), 1, 0);
    else if (m_shape == QLatin1String("bsRightLine"))
        line(r.right() - 1, r.top(), r.right() - 1, r.bottom(), 1, 0);
    else if (m_shape == QLatin1String("bsBox") || m_shape == QLatin1String("bsFrame")) {
        p.setPen(first);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn last, so the bottom-left and top-right corner pixels take the second colour.
        p.setPen(second);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}
