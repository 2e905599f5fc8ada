#pragma once

#include <QObject>

namespace platform {

// Whether a dialog of the desktop's own waits for the user (the permission to share the
// screen), for the program's windows that are kept above all others: some desktops cannot put
// that dialog above them (KDE's cannot be tied to an X11 window), so they step down meanwhile.
class DesktopDialog : public QObject {
    Q_OBJECT
public:
    static DesktopDialog& instance();

    bool waiting() const { return m_waiting; }
    void setWaiting(bool waiting);

signals:
    void waitingChanged(bool waiting);

private:
    bool m_waiting = false;
};

} // namespace platform
