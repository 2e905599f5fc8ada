#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QProcessEnvironment>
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

// Why the focus cannot be followed in a session with this environment, in the user's language,
// or an empty text where it can. In a Wayland session the programs that draw on Wayland
// themselves tell places inside their own window as places on the screen, and nothing on the bus
// tells them apart from those that run through XWayland.
QString focusSessionProblem(const QProcessEnvironment& env);

// How many device pixels one of the pixels that a program reports on the accessibility bus is:
// GTK and Qt report logical pixels where their scale is set in the program's environment
// (GDK_SCALE, QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS). `toolkit` is the toolkit's name as the
// program tells it ("GTK", "Qt", ...); `programEnv` that program's environment.
double toolkitScale(const QByteArray& toolkit, const QProcessEnvironment& programEnv);

// A point a program reported, in device pixels.
QPoint toDevicePixels(QPoint logical, double scale);

// The tracker of this run: the one installed, else the real one where the program was built
// with it, else one that is never available.
FocusTracker& focusTracker();

// Installs the tracker for the rest of the run (tests install a fake one).
void installFocusTracker(std::unique_ptr<FocusTracker> tracker);

} // namespace platform
