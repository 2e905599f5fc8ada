#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Where other programs have the keyboard focus and the text caret, told as they move. The
// answers come from the desktop's accessibility bus; the program asks nothing of it in the tick.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    ~FocusTracker() override;

    // Whether the tracker can work in this session. The first call finds out (it may talk to the
    // bus, bounded by a short timeout); later calls repeat that answer.
    virtual bool available() = 0;
    // Why not, in the user's language, when available() is false.
    virtual QString unavailableReason() const = 0;

    // Starts or stops listening for focus changes and caret moves; false when it cannot start.
    virtual bool setListening(bool on) = 0;
    virtual bool listening() const = 0;

    // The desktop's accessibility switch (org.a11y.Status IsEnabled), or nothing when it cannot
    // be read. Programs built with Qt report their caret only when it was on as they started.
    virtual std::optional<bool> accessibilitySwitch() = 0;
    // Turns that switch on; false when it could not be set.
    virtual bool turnOnAccessibilitySwitch() = 0;

signals:
    // The caret (or, where the focused widget has no caret, that widget's centre) is now at
    // this point of the screen, in device pixels.
    void moved(QPoint screenPoint);
};

// The tracker of this run: the one installed, else the real one where the program was built
// with it, else one that is never available.
FocusTracker& focusTracker();

// Installs the tracker for the rest of the run (tests install a fake one).
void installFocusTracker(std::unique_ptr<FocusTracker> tracker);

} // namespace platform
