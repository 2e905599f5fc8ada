#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What the tracker tells of a focus change or a caret move, in device pixels.
struct FocusReport {
    // The caret's upper end, else (where the focused object has no caret) the object's centre.
    QPoint point;
    // The caret's height (its line's); 0 where `point` is no caret.
    int caretHeight = 0;
    // The focused object on the screen (the text field); null where not known.
    QRect field;
    // The keyboard focus has just arrived there.
    bool focusChanged = false;
};

// Where other programs have the keyboard focus and the text caret, told as they move. The
// answers come from the desktop's accessibility bus; the program asks nothing of it in the tick.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    ~FocusTracker() override;

    // Whether the tracker can work in this session, as far as known: it finds out by itself,
    // without waiting, and says yes until it knows better.
    virtual bool available() = 0;
    // Why not, in the user's language, when available() is false.
    virtual QString unavailableReason() const = 0;

    // Starts or stops listening for focus changes and caret moves; false when it cannot start.
    virtual bool setListening(bool on) = 0;
    virtual bool listening() const = 0;

    // Reads the desktop's accessibility switch (org.a11y.Status IsEnabled) without waiting:
    // `done` gets it later on this thread, or nothing when it cannot be read; never once
    // `context` is gone. Programs built with Qt report their caret only when it was on as they
    // started.
    virtual void readAccessibilitySwitch(QObject* context,
                                         std::function<void(std::optional<bool>)> done) = 0;
    // Turns that switch on without waiting; switchedOn() tells when it is.
    virtual void turnOnAccessibilitySwitch() = 0;

signals:
    // The caret (or, where the focused widget has no caret, that widget's centre) is now here:
    // the newest report, told at most once for each query of the bus. Reports told before it
    // and not yet taken up are superseded.
    void reported(const platform::FocusReport& report);
    // The desktop's accessibility switch has just been turned on, by this program or another.
    void switchedOn();

protected:
    void tell(const FocusReport& report) { emit reported(report); }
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
// A rectangle a program reported, in device pixels.
QRect toDevicePixels(const QRect& logical, double scale);

// What a focused text tells of itself: how many characters it holds, the rectangle of the
// character at an offset as the program answers (or nothing where it fails), whether the
// character at an offset is a line break, and the field's rectangle where known.
struct TextAnswers {
    int count = 0;
    std::function<std::optional<QRect>(int offset)> character;
    std::function<bool(int offset)> lineBreak;
    std::optional<QRect> field;
    bool multiLine = false;
};

// The caret at `offset` as a rectangle as high as its line and 0 wide: at the left edge of the
// character at the offset, else at the right edge of the one before (at the end of a text), or
// at the start of the next line where that one is a line break. Answers that cannot be the
// caret's place are passed over: an empty rectangle (some programs answer a zero-size one at
// the screen's corner at the end of a text), the whole field (answered for an empty field) and
// a rectangle outside the field. Where nothing else is left, the caret is where the field's
// text starts. Nothing where there is no field either.
std::optional<QRect> caretRect(const TextAnswers& text, int offset);

// The part of a rectangle a program reported (in device pixels) that can be shown: nothing
// where it lies on none of the screens, or (where its window is known) outside that window.
// A caret's rectangle (`whole`) must lie on one screen entirely; a field is cut to the screen
// that shows most of it. Where no screen is known, the rectangle is taken as it is.
std::optional<QRect> onScreens(const QRect& r, const QList<QRect>& screens,
                               const std::optional<QRect>& window, bool whole);

// The tracker of this run: the one installed, else the real one where the program was built
// with it, else one that is never available.
FocusTracker& focusTracker();

// Installs the tracker for the rest of the run (tests install a fake one).
void installFocusTracker(std::unique_ptr<FocusTracker> tracker);

} // namespace platform
