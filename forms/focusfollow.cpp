#include "focusfollow.h"

#include "components/application.h"
#include "components/exception.h"
#include "magnifier/zoom.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <utility>

FocusFollow::FocusFollow(QObject* parent, Frame frame)
    : QObject(parent), m_frame(std::move(frame)) {
    platform::FocusTracker& tracker = platform::focusTracker();
    connect(&tracker, &platform::FocusTracker::reported, this, &FocusFollow::focusReported);
    connect(&tracker, &platform::FocusTracker::switchedOn, this, &FocusFollow::switchedOn);
}

FocusFollow::~FocusFollow() {
    if (m_on)
        platform::focusTracker().setListening(false);
}

bool FocusFollow::setOn(bool on) {
    if (on == m_on)
        return true;
    if (!platform::focusTracker().setListening(on))
        return false;
    m_on = on;
    m_leads = false;
    m_wordLeads = false;
    m_pending.reset();
    m_lastPointer.reset();
    return true;
}

magnifier::ViewFrame FocusFollow::frame() const {
    return m_frame ? m_frame() : magnifier::ViewFrame::of(magnifier::kDefaultZoom, 1.0);
}

magnifier::CaretSpot FocusFollow::spot(const magnifier::ViewFrame& frame) const {
    const platform::FocusReport& r = m_focus;
    if (m_wordLeads) // the word's end as the caret: the word and what was read before it show
        return {QPoint(r.field.right() + 1, r.field.top()), r.field.height(), QRect(), false};
    if (r.caretHeight > 0)
        return {r.point, r.caretHeight, r.field, r.focusChanged};
    // A widget without a caret shows from its start, its upper part where it is higher than
    // half the view.
    const int height = std::min(r.field.height(), std::max(frame.size.height() / 2, 1));
    return {r.field.topLeft(), height, r.field, r.focusChanged};
}

void FocusFollow::focusReported(const platform::FocusReport& report) {
    if (!m_on)
        return;
    // Taken up at the next tick; a focus change not yet taken up stays one.
    const bool arrived = report.focusChanged || (m_pending && m_pending->focusChanged);
    m_pending = report;
    m_pending->focusChanged = arrived;
}

QPoint FocusFollow::centre(QPoint pointer, bool pickUp) {
    m_markerShift = QPoint();
    // Which moved last is not known where both the pointer and the focus moved since the last
    // tick: the pointer is the user's own hand, and it leads.
    const bool pointerMoved = m_lastPointer && pointer != *m_lastPointer;
    m_lastPointer = pointer;
    const auto take = [&](const platform::FocusReport& report, bool word) {
        if (!m_leads || word != m_wordLeads)
            m_calm.reset(); // the pointer (or the other) led meanwhile: placed afresh
        m_focus = report;
        m_pointerAtFocus = pointer;
        m_leads = true;
        m_wordLeads = word;
    };
    if (const auto report = std::exchange(m_pending, std::nullopt); report && !pointerMoved)
        take(*report, false);
    if (const auto word = std::exchange(m_pendingWord, std::nullopt);
        word && !pointerMoved && !pickUp && !m_wordsDeclined) {
        platform::FocusReport r;
        r.point = word->center();
        r.field = *word;
        take(r, true);
    }
    if (m_leads && (pickUp || pointer != m_pointerAtFocus)) {
        m_wordsDeclined = m_wordsDeclined || m_wordLeads;
        m_leads = false;
        m_wordLeads = false;
    }
    if (!m_leads)
        return pointer;
    if (m_focus.caretHeight <= 0 && !m_focus.field.isValid())
        return m_focus.point; // a bare point: where the pointer would be
    const magnifier::ViewFrame f = frame();
    const magnifier::CaretSpot caret = spot(f);
    const QRect view = m_calm.place(caret, f);
    const QPoint anchor = view.topLeft() + f.offset;
    // The marker's tip on the caret's foot, inside the view.
    const QPoint tip(std::clamp(caret.foot().x(), view.left(), view.right()),
                     std::clamp(caret.foot().y(), view.top(), view.bottom()));
    m_markerShift = QPoint(static_cast<int>(std::lround((tip.x() - anchor.x()) * f.scale)),
                           static_cast<int>(std::lround((tip.y() - anchor.y()) * f.scale)));
    return anchor;
}

void FocusFollow::followWord(QRect word) {
    if (!word.isEmpty())
        m_pendingWord = word;
}

void FocusFollow::readingStarted() {
    m_wordsDeclined = false;
    m_pendingWord.reset();
}

void FocusFollow::switchedOn() {
    // Once a run: programs that were open before take the switch up only later.
    if (m_switchTold || Application == nullptr)
        return;
    m_switchTold = true;
    Application->HandleException(Exception(
        QCoreApplication::translate(
            "Lupe",
            "Die Barrierefreiheit des Desktops ist jetzt eingeschaltet. Programme, die schon "
            "geöffnet sind, melden Fokus und Textcursor erst, wenn ihr Fokus das nächste Mal "
            "wechselt, Qt-Programme erst nach einem Neustart")
            .toStdString()));
}
