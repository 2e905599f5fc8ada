/*
 * Paints a coloured panel with two nested bevels and translates bevel cuts to and from the names
 * used by its string properties. The paint event fills the whole area, then passes one rectangle
 * through drawBevel() twice; the outer bevel shrinks it, and the inner one starts where that
 * ended. Mouse events end at the panel, and only moves reach a handler.
 */
#include "panel.h"

#include "colors.h"
#include "exception.h"

#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>

QString bevelCutName(TBevelCuts::TBevelCut c) {
    // A value outside the enum has no key; valueToKey() then gives a null pointer and the result
    // is a null string.
    return QString::fromLatin1(QMetaEnum::fromType<TBevelCuts::TBevelCut>().valueToKey(c));
}

TBevelCuts::TBevelCut bevelCutFromName(const QString& n) {
    bool ok = false;
    const int v = QMetaEnum::fromType<TBevelCuts::TBevelCut>().keyToValue(n.toLatin1(), &ok);
    if (!ok)
        throw Exception("Unbekannte Kante \"" + n.toStdString() + "\"");
    return static_cast<TBevelCuts::TBevelCut>(v);
}

void drawBevel(QPainter& p, QRect& r, TBevelCuts::TBevelCut cut, int width, const QPalette& pal) {
    if (cut == TBevelCuts::bvNone)
        return;
    if (cut == TBevelCuts::bvSpace) {
        // Nothing is drawn, so what was painted before shows through as a gap.
        r.adjust(width, width, -width, -width);
        return;
    }
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor topLeft = cut == TBevelCuts::bvRaised ? light : dark;
    const QColor bottomRight = cut == TBevelCuts::bvRaised ? dark : light;
    // Each pass draws a ring one pixel wide and steps inwards: a 100 by 50 rectangle with width 2
    // leaves 96 by 46. The bottom and right lines come second, so they own the two corners shared
    // with the top and left lines.
    for (int i = 0; i < width; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    publish("OnMouseMove", &OnMouseMove);
    setMouseTracking(true);
    // Holds because paintEvent() fills the whole rectangle first; Qt no longer erases the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::setBevelInner(TBevelCut b) {
    m_inner = b;
    update();
}

void TPanel::setBevelOuter(TBevelCut b) {
    m_outer = b;
    update();
}

void TPanel::setBevelWidth(int w) {
    m_bevelWidth = w;
    update();
}

void TPanel::setColor(const QString& c) {
    settingProperty([&] {
        colorFromName(c, palette());
        m_color = c;
        update();
    });
}

QString TPanel::bevelInnerName() const {
    return bevelCutName(m_inner);
}
QString TPanel::bevelOuterName() const {
    return bevelCutName(m_outer);
}
void TPanel::setBevelInnerName(const QString& n) {
    // The name is converted before the setter runs, so an unknown one raises with the old bevel
    // still in place.
    settingProperty([&] { setBevelInner(bevelCutFromName(n)); });
}
void TPanel::setBevelOuterName(const QString& n) {
    settingProperty([&] { setBevelOuter(bevelCutFromName(n)); });
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, colorFromName(m_color, palette()));
    drawBevel(p, r, m_outer, m_bevelWidth, palette());
    drawBevel(p, r, m_inner, m_bevelWidth, palette());
}

void TPanel::mousePressEvent(QMouseEvent* e) {
    // QWidget's own handler would ignore the event and let it travel on to the parent.
    e->accept();
}
void TPanel::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}
void TPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
}

void TPanel::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    // The casts cut off fractions: 12.7 is reported as 12.
    OnMouseMove(this, e->modifiers(), static_cast<int>(e->position().x()),
                static_cast<int>(e->position().y()));
}
