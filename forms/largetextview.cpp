/*
 * Shows the text near a point as a large picture once that point has rested. follow() restarts a
 * single-shot timer on each real move, ask() then sends the point to the platform's text reader,
 * and answered() takes the reply if it fits the last point asked. picture() draws the held text on
 * demand and keeps the image until its inputs change. Changes to the text go out through
 * m_changed, so that the owner fetches the picture again.
 */
#include "largetextview.h"

#include <QMetaType>

#include <cmath>

namespace {
// The letters' height where the program does not tell its characters' size.
constexpr int kDefaultHeight = 16;
// A point that moves less than this far is the same rest.
constexpr int kStill = 2;
} // namespace

LargeTextView::LargeTextView(QObject* parent, std::function<void()> changed)
    : QObject(parent), m_changed(std::move(changed)) {
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestMs);
    connect(&m_rest, &QTimer::timeout, this, &LargeTextView::ask);
}

void LargeTextView::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    m_rest.stop();
    m_point.reset();
    m_asked.reset();
    platform::TextReader& reader = platform::textReader();
    if (on) {
        connect(&reader, &platform::TextReader::answered, this, &LargeTextView::answered,
                Qt::UniqueConnection);
        return;
    }
    disconnect(&reader, &platform::TextReader::answered, this, &LargeTextView::answered);
    reader.cancel();
    const bool shown = m_text.has_value();
    m_text.reset();
    m_drawn.reset();
    m_picture = QImage();
    if (shown)
        m_changed();
}

void LargeTextView::follow(QPoint point) {
    if (!m_on)
        return;
    // Measured from the last point taken, so slow drift adds up: one pixel sideways is ignored, a
    // step of (1, 1) counts as 2 and restarts the rest.
    if (m_point && (point - *m_point).manhattanLength() < kStill)
        return;
    m_point = point;
    m_rest.start(); // asked once it rests
}

void LargeTextView::ask() {
    if (!m_on || !m_point || (m_asked && *m_asked == *m_point))
        return;
    m_asked = m_point;
    platform::textReader().ask(*m_point);
}

void LargeTextView::answered(QPoint point, const std::optional<platform::PointText>& text) {
    // A late answer for an earlier point is dropped here.
    if (!m_on || !m_asked || point != *m_asked)
        return;
    const bool had = m_text.has_value();
    m_text = text;
    // Drawn does not hold the text itself, so a new text must discard it or the old picture would
    // stay.
    m_drawn.reset();
    if (had || m_text)
        m_changed();
}

void LargeTextView::markWord(int start, int end) {
    if (!m_text)
        return;
    m_text->wordStart = start;
    m_text->wordEnd = end;
    m_changed();
}

void LargeTextView::show(const platform::PointText& text) {
    if (!m_text)
        return;
    const QPoint point = m_text->point;
    m_text = text;
    m_text->point = point;
    m_drawn.reset();
    m_changed();
}

const QImage* LargeTextView::picture(float z, QSize view, bool invert, bool greys) {
    if (!m_on || !m_text || view.isEmpty())
        return nullptr;
    const Drawn d{z, view, invert, greys, m_text->wordStart, m_text->wordEnd};
    if (!m_drawn || !(*m_drawn == d)) {
        magnifier::LargeText t;
        t.text = m_text->text;
        t.markStart = m_text->wordStart;
        t.markEnd = m_text->wordEnd;
        const int height = m_text->charHeight > 0 ? m_text->charHeight : kDefaultHeight;
        // A height of 16 at zoom 2.5 gives letters of 40 pixels.
        t.pixelSize = static_cast<int>(std::lround(height * z));
        m_picture = magnifier::renderLargeText(t, view, magnifier::largeTextColours(invert, greys));
        m_drawn = d;
    }
    // Points into this object: the next redraw replaces the image.
    return &m_picture;
}
