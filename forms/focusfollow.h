#pragma once

#include "magnifier/calmview.h"
#include "platform/focus.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

// Whether the view follows the keyboard focus and the text caret of other programs, and where
// they are. Whichever moved last leads: a focus change or caret move takes the view there, a
// pointer motion hands it back to the pointer. While a caret leads, the view stays still along
// the line being typed (magnifier::CalmView) and the marker moves with the caret.
class FocusFollow : public QObject {
    Q_OBJECT
public:
    // What the view covers at the current zoom; without it, what it covers at the default zoom.
    using Frame = std::function<magnifier::ViewFrame()>;

    explicit FocusFollow(QObject* parent = nullptr, Frame frame = {});
    ~FocusFollow() override;

    bool isOn() const { return m_on; }
    // Starts or stops following; false when it cannot start (no accessibility bus).
    bool setOn(bool on);

    // The point the view is taken around, once a tick: `pointer` (as the tick read it), which
    // leads always while the magnifier icon is held; else, while the focus leads, the point that
    // shows the caret (or the focused widget) as the calm view places it. The newest report
    // since the last tick takes the lead from the pointer, unless the pointer moved too since
    // then; a pointer that moves takes it back. Reads neither the pointer nor the accessibility
    // bus.
    QPoint centre(QPoint pointer, bool pickUp);

    bool focusLeads() const { return m_leads && !m_wordLeads; }

    // The word being read aloud, where it shows on the screen (device pixels): the view follows
    // it as it follows a caret along its line, whether following the focus is on or not, from
    // the next tick until the pointer moves. A pointer that moves keeps the lead for the rest of
    // that reading; readingStarted() lets the words of the next one lead again.
    void followWord(QRect word);
    void readingStarted();
    bool wordLeads() const { return m_leads && m_wordLeads; }
    // The middle of the caret's line (or the focused widget's centre) as last reported.
    QPoint caretMiddle() const { return m_focus.point + QPoint(0, m_focus.caretHeight / 2); }

    // How far the marker stands from its usual place in the view, in the view's own pixels, so
    // that it points at the caret's foot while the view stays still: as the last centre() found
    // it; none while the pointer leads.
    QPoint markerShift() const { return m_markerShift; }

private:
    void focusReported(const platform::FocusReport& report);
    // The caret (or focused widget) as the calm view takes it, for this frame.
    magnifier::CaretSpot spot(const magnifier::ViewFrame& frame) const;
    magnifier::ViewFrame frame() const;
    void switchedOn();

    Frame m_frame;
    bool m_on = false;
    bool m_leads = false;
    platform::FocusReport m_focus;
    std::optional<platform::FocusReport> m_pending; // told since the last tick: the newest
    std::optional<QRect> m_pendingWord;             // the same for the word being read
    bool m_wordLeads = false;                       // the lead is the word's, not the focus's
    bool m_wordsDeclined = false; // the pointer took the lead from this reading's words
    magnifier::CalmView m_calm;
    QPoint m_pointerAtFocus;
    std::optional<QPoint> m_lastPointer; // as the last tick had it
    QPoint m_markerShift;
    bool m_switchTold = false;
};
