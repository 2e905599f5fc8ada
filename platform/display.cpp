#include "display.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef LUPE_WITH_X11
#include "x11/connection.h"
#endif

namespace platform {

std::optional<std::string> displayProblem() {
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    // Another platform plugin chosen by name (offscreen, wayland, ...) is Qt's own concern.
    if (!qpa.isEmpty() && !qpa.startsWith("xcb"))
        return std::nullopt;
    // Without a choice, a Wayland session may serve where X does not.
    if (qpa.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
#ifdef LUPE_WITH_X11
    return x11::displayProblem();
#else
    return std::nullopt;
#endif
}

} // namespace platform
