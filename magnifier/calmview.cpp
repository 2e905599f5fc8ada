#include "calmview.h"

#include "devicegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace magnifier {

namespace {

// How much of the screen beyond a field's end the view may show: enough to see that the field
// ends there.
int fieldGap(int width) {
    return std::max(2, width / 32);
}

// The caret's line is another one than before: its middle moved by more than half a line.
bool otherLine(const CaretSpot& a, const CaretSpot& b) {
    const int h = std::max({a.height, b.height, 1});
    return std::abs((a.top.y() * 2 + a.height) - (b.top.y() * 2 + b.height)) > h;
}

// Another field: the focus arrived, or the caret is in a text that begins elsewhere or is
// another width (a field growing downwards as lines are added stays the same field).
bool otherField(const CaretSpot& now, const CaretSpot& before) {
    return now.newField || now.field.topLeft() != before.field.topLeft() ||
           now.field.width() != before.field.width();
}

} // namespace

ViewFrame ViewFrame::of(float z, qreal ratio) {
    const Capture c = deviceCaptureRect(z, QPoint(0, 0), ratio);
    const double zoom = std::isfinite(z) && z > 0.0f ? z : kDefaultZoom;
    const double r = ratio > 0.0 ? ratio : 1.0;
    return {c.rect.size(), -c.rect.topLeft(), zoom / r};
}

QRect CalmView::placed(const CaretSpot& caret, const ViewFrame& frame, double at) const {
    const int w = std::max(frame.size.width(), 1);
    const int h = frame.size.height();
    const int x = caret.top.x();
    int left = x - static_cast<int>(std::lround(at * w));
    const QRect& field = caret.field;
    if (field.isValid()) {
        // No more than a small gap beyond either end of the field; a field narrower than the
        // view shows from its start.
        const int gap = fieldGap(w);
        const int lo = field.left() - gap;
        const int hi = field.left() + field.width() + gap - w;
        left = hi <= lo ? lo : std::clamp(left, lo, hi);
    }
    // The caret itself is always in view.
    left = std::clamp(left, x - w + 1, x);
    const int top = caret.top.y() + caret.height / 2 - h / 2;
    return QRect(QPoint(left, top), frame.size);
}

bool CalmView::keeps(const CaretSpot& caret, const ViewFrame& frame) const {
    if (!m_view || frame != m_frame)
        return false;
    if (caret == m_last)
        return true;
    if (otherField(caret, m_last) || otherLine(caret, m_last))
        return false;
    const QRect& v = *m_view;
    const int x = caret.top.x();
    if (x < v.left() || x > v.right())
        return false;
    // Near an edge the view moves on, unless it shows the field's end there already.
    const int w = v.width();
    const int edge = static_cast<int>(std::lround(kEdge * w));
    const QRect& field = caret.field;
    const int gap = fieldGap(w);
    const bool moreLeft = !field.isValid() || v.left() > field.left() - gap;
    const bool moreRight = !field.isValid() || v.left() + w < field.left() + field.width() + gap;
    if (x < v.left() + edge && moreLeft)
        return false;
    if (x > v.left() + w - edge && moreRight)
        return false;
    return true;
}

QRect CalmView::place(const CaretSpot& caret, const ViewFrame& frame) {
    if (!keeps(caret, frame)) {
        // Moving on along the line (or jumping back or ahead in it): the caret goes to the side
        // it came from, so that the text it passed shows; anything else places it as new.
        double at = kLead;
        if (m_view && frame == m_frame && !otherField(caret, m_last) && !otherLine(caret, m_last) &&
            caret.top.x() < m_view->center().x())
            at = 1.0 - kLead;
        m_view = placed(caret, frame, at);
    }
    m_last = caret;
    m_frame = frame;
    return *m_view;
}

} // namespace magnifier
