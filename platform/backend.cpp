// The one place that chooses the backend of the run.

#include "platform.h"

#include "qt/qtscreen.h"
#include "qt/qtwindows.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

#ifdef LUPE_WITH_X11
#include "x11/connection.h"
#include "x11/x11screen.h"
#include "x11/x11windows.h"
#endif
#ifdef LUPE_WITH_PIPEWIRE
#include "portal/portalscreen.h"
#include <xcb/randr.h>
#include <xcb/xcb.h>
#endif

Q_LOGGING_CATEGORY(lcBackend, "lupe.platform.backend", QtWarningMsg)

namespace platform {

namespace {
std::unique_ptr<Platform>& slot() {
    static std::unique_ptr<Platform> p;
    return p;
}
std::function<std::unique_ptr<Platform>(std::unique_ptr<Platform>)>& adapter() {
    static std::function<std::unique_ptr<Platform>(std::unique_ptr<Platform>)> adapt;
    return adapt;
}
} // namespace

Platform& current() {
    auto& p = slot();
    if (!p) {
        p = createDefault();
        if (adapter())
            p = adapter()(std::move(p));
    }
    return *p;
}

void adaptChosen(std::function<std::unique_ptr<Platform>(std::unique_ptr<Platform>)> adapt) {
    adapter() = std::move(adapt);
}

void install(std::unique_ptr<Platform> p) {
    // The platform object stays the same for the whole run, so whoever holds it keeps using the
    // one installed last.
    if (slot() && p)
        *slot() = std::move(*p);
    else
        slot() = std::move(p);
}

#ifdef LUPE_WITH_PIPEWIRE
namespace {
// Whether the X server of the program's windows is a Wayland desktop's (XWayland): it sees only
// the X11 windows, and the pointer only over them.
bool onXWayland() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* conn = x11 != nullptr ? x11->connection() : nullptr;
    if (conn == nullptr)
        return false;
    static const char name[] = "XWAYLAND";
    xcb_query_extension_reply_t* r =
        xcb_query_extension_reply(conn, xcb_query_extension(conn, sizeof(name) - 1, name), nullptr);
    bool present = r != nullptr && r->present != 0;
    std::free(r);
    if (present)
        return true;
    // Older XWayland servers lack that extension but name their outputs XWAYLAND0, ...
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    if (screen == nullptr)
        return false;
    auto* res = xcb_randr_get_screen_resources_current_reply(
        conn, xcb_randr_get_screen_resources_current(conn, screen->root), nullptr);
    if (res != nullptr && xcb_randr_get_screen_resources_current_outputs_length(res) > 0) {
        const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(res)[0];
        auto* info = xcb_randr_get_output_info_reply(
            conn, xcb_randr_get_output_info(conn, output, res->config_timestamp), nullptr);
        if (info != nullptr) {
            const QByteArray outputName(
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                xcb_randr_get_output_info_name_length(info));
            present = outputName.startsWith("XWAYLAND");
        }
        std::free(info);
    }
    std::free(res);
    return present;
}
} // namespace
#endif

void chooseWindowSystem() {
#ifdef LUPE_WITH_PIPEWIRE
    // On a Wayland desktop the windows are X11 windows on its X server, where they can be
    // placed, kept on top and moved as the program does; the user's own choice stands.
    if (PortalScreen::waylandSession() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

std::unique_ptr<Platform> createDefault() {
    auto graphics = std::make_shared<StandardGraphics>();
#ifdef LUPE_WITH_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        x11::endWithTheServer();
        auto x = std::make_shared<x11::Connection>();
        auto windows = std::make_shared<x11::X11Windows>(x);
        std::shared_ptr<Screen> screen = std::make_shared<x11::X11Screen>(x);
#ifdef LUPE_WITH_PIPEWIRE
        // On a Wayland desktop the screen is the desktop's, shared through its portal; the
        // windows stay X11 windows on XWayland and take nothing from the portal.
        if (PortalScreen::waylandSession() && onXWayland()) {
            qCInfo(lcBackend) << "screen: the desktop portal; windows: X11 (XWayland)";
            return std::make_unique<Platform>(std::make_shared<PortalScreen>(std::move(screen)),
                                              std::move(windows), std::move(graphics));
        }
#endif
        qCInfo(lcBackend) << "screen and windows: X11";
        return std::make_unique<Platform>(std::move(screen), std::move(windows),
                                          std::move(graphics));
    }
#endif
    qCInfo(lcBackend) << "screen and windows: Qt alone, on" << QGuiApplication::platformName();
    return std::make_unique<Platform>(std::make_shared<QtScreen>(), std::make_shared<QtWindows>(),
                                      std::move(graphics));
}

} // namespace platform
