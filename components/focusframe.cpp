#include "focusframe.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

FocusFrame::FocusFrame(QWidget* control, QWidget* canvas, int outset)
    : QObject(control), m_control(control), m_canvas(canvas), m_outset(outset) {
    control->installEventFilter(this);
    if (canvas != control)
        canvas->installEventFilter(this);
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* e) {
    if (m_control == nullptr || m_canvas == nullptr)
        return false;
    if (watched == m_control && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        m_canvas->update();
        return false;
    }
    if (watched != m_canvas || e->type() != QEvent::Paint || !m_control->hasFocus())
        return false;
    // The canvas paints itself first; the frame goes over it.
    static_cast<QObject*>(m_canvas.data())->event(e);
    QRect r = m_canvas == m_control ? m_control->rect() : m_control->geometry();
    r.adjust(-m_outset, -m_outset, m_outset - 1, m_outset - 1);
    QPainter p(m_canvas);
    // Two pixels of the highlight colour, seen on black (the view) and on button face alike.
    QPen pen(m_canvas->palette().color(QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, 0, 0));
    return true;
}
