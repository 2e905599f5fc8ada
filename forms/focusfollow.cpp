#include "focusfollow.h"

#include "components/mouse.h"
#include "platform/focus.h"
#include "platform/platform.h"

FocusFollow::FocusFollow(QObject* parent) : QObject(parent) {
    connect(&platform::focusTracker(), &platform::FocusTracker::moved, this,
            &FocusFollow::focusMoved);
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
    return true;
}

void FocusFollow::focusMoved(QPoint p) {
    if (!m_on)
        return;
    const auto pointer = platform::current().GetCursorPos();
    if (!pointer)
        return; // no pointer to compare with: the pointer keeps the lead
    m_focus = p;
    m_pointerAtFocus = *pointer;
    m_leads = true;
}

QPoint FocusFollow::centre(bool pickUp) {
    const QPoint pointer = Mouse::CursorPos();
    m_pointer = pointer;
    if (m_leads && (pickUp || pointer != m_pointerAtFocus))
        m_leads = false;
    return m_leads ? m_focus : pointer;
}
