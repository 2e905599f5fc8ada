#include "focus.h"

#include <QCoreApplication>

#ifdef LUPE_WITH_ATSPI
#include "atspi/atspifocus.h"
#endif

namespace platform {

FocusTracker::~FocusTracker() = default;

namespace {

#ifndef LUPE_WITH_ATSPI
// A build without the accessibility library.
class NoFocusTracker final : public FocusTracker {
public:
    bool available() override { return false; }
    QString unavailableReason() const override {
        return QCoreApplication::translate(
            "Lupe", "Dieses Programm wurde ohne Unterstützung für die Barrierefreiheit gebaut.");
    }
    bool setListening(bool) override { return false; }
    bool listening() const override { return false; }
    std::optional<bool> accessibilitySwitch() override { return std::nullopt; }
    bool turnOnAccessibilitySwitch() override { return false; }
};
#endif

std::unique_ptr<FocusTracker>& slot() {
    static std::unique_ptr<FocusTracker> t;
    return t;
}

} // namespace

FocusTracker& focusTracker() {
    auto& t = slot();
    if (!t) {
#ifdef LUPE_WITH_ATSPI
        t = std::make_unique<AtspiFocusTracker>();
#else
        t = std::make_unique<NoFocusTracker>();
#endif
    }
    return *t;
}

void installFocusTracker(std::unique_ptr<FocusTracker> tracker) {
    slot() = std::move(tracker);
}

} // namespace platform
