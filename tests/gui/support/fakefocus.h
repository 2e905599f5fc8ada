#pragma once

#include "platform/focus.h"

#include <QTimer>

namespace testsupport {

// A focus tracker the test drives: it is available or not as set, tells a move when the test
// calls move(), and notes what the program asked of it.
class FakeFocusTracker final : public platform::FocusTracker {
public:
    bool canRun = true;
    QString reason = QStringLiteral("kein Bus");
    std::optional<bool> switchState = true;

    int switchTurnedOn = 0; // turnOnAccessibilitySwitch calls
    int switchAsked = 0;    // accessibilitySwitch calls
    // The focus another program has as listening begins; told once, after the call, as the bus
    // tells it.
    std::optional<QPoint> currentFocus;

    bool available() override { return canRun; }
    QString unavailableReason() const override { return reason; }
    bool setListening(bool on) override {
        if (on && !canRun)
            return false;
        const bool starts = on && !m_listening;
        m_listening = on;
        if (starts && currentFocus)
            QTimer::singleShot(0, this, [this, p = *currentFocus] { move(p); });
        return true;
    }
    bool listening() const override { return m_listening; }
    // Answers at once, as a bus that answers quickly would before the next event.
    void readAccessibilitySwitch(QObject*, std::function<void(std::optional<bool>)> done) override {
        ++switchAsked;
        done(switchState);
    }
    void turnOnAccessibilitySwitch() override {
        ++switchTurnedOn;
        switchState = true;
        emit switchedOn();
    }

    // The caret moved to p, as the bus would tell it (only while listening).
    void move(QPoint p) {
        platform::FocusReport r;
        r.point = p;
        report(r);
    }
    // The same with the caret's line and field.
    void report(const platform::FocusReport& r) {
        if (m_listening)
            tell(r);
    }
    // The desktop's switch turned on by another program.
    void switchOnElsewhere() {
        switchState = true;
        emit switchedOn();
    }

private:
    bool m_listening = false;
};

} // namespace testsupport
