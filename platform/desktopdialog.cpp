/*
 * Holds one flag for the whole process and stores it before signalling, so slots that ask
 * waiting() see the new value.
 */
#include "desktopdialog.h"

namespace platform {

DesktopDialog& DesktopDialog::instance() {
    static DesktopDialog dialog;
    return dialog;
}

void DesktopDialog::setWaiting(bool waiting) {
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged(waiting);
}

} // namespace platform
