#include "platform.h"

#include "blit.h"
#include "captionmove.h"
#include "halftone.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstddef>
#include <cstdlib>

#ifdef LUPE_WITH_X11
#include "x11/x11platform.h"
#endif
#include "qt/qtplatform.h"
#ifdef LUPE_WITH_PIPEWIRE
#include "portal/portalplatform.h"
#include <xcb/randr.h>
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {
std::unique_ptr<Platform>& slot() {
    static std::unique_ptr<Platform> p;
    return p;
}
} // namespace

Platform::~Platform() = default;

bool Platform::ScreenMayHaveChanged(const QRect&) {
    return true;
}

bool Platform::WatchForChange(const QRect&, QPoint, std::function<void()>) {
    return false;
}

std::unique_ptr<PictureWindow> Platform::CreatePictureWindow(WId) {
    return nullptr;
}

std::unique_ptr<Palette> Platform::CreatePalette(const LogPalette* lp) {
    if (lp == nullptr || lp->palNumEntries == 0 || lp->palNumEntries > 256)
        return nullptr;
    auto pal = std::make_unique<Palette>();
    pal->colors.reserve(lp->palNumEntries);
    // The entries follow the 4-byte header, as many as it says.
    const auto* entries = reinterpret_cast<const PaletteEntry*>(
        reinterpret_cast<const unsigned char*>(lp) + offsetof(LogPalette, palPalEntry));
    for (int i = 0; i < lp->palNumEntries; ++i) {
        const PaletteEntry& e = entries[i];
        pal->colors.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    return pal;
}

void* Platform::HeapAlloc(std::size_t size) {
    return std::malloc(size);
}

void Platform::HeapFree(void* block) {
    std::free(block);
}

QImage Platform::ReduceToHalftone(const QImage& bitmap) {
    QImage out = reduceToHalftone(bitmap);
    if (out.isNull() && !bitmap.isNull())
        throw Error("Nicht genügend Speicher für ein Bild mit 256 Farben");
    return out;
}

QImage Platform::SetBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) {
    if (!palette)
        throw Error("Ungültige Palette");
    QImage out = remapToPalette(bitmap, palette->colors);
    if (out.isNull() && !bitmap.isNull())
        throw Error("Die Palette kann nicht gesetzt werden");
    return out;
}

std::optional<QCursor> Platform::LoadCursorA(const char* name) {
    // Cursors live in the program's resources as :/cursors/<NAME>.cur; the image for the normal
    // cursor size (32 x 32) is chosen by its size, and the hot spot is the top-left pixel.
    QImageReader reader(QStringLiteral(":/cursors/%1.cur").arg(QString::fromLatin1(name)));
    if (!reader.canRead())
        return std::nullopt;
    QImage best;
    do {
        const QImage img = reader.read();
        if (img.isNull())
            break;
        if (best.isNull() || img.width() == 32)
            best = img;
        if (img.width() == 32)
            break;
    } while (reader.jumpToNextImage());
    if (best.isNull())
        return std::nullopt;
    return QCursor(QPixmap::fromImage(best), 0, 0);
}

void Platform::SetCursor(const QCursor& cursor) {
    if (QGuiApplication::overrideCursor() != nullptr)
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
}

void Platform::SetCapture(QObject* target, Qt::MouseButton button) {
    m_capture = target;
    m_captureButton = target != nullptr ? button : Qt::NoButton;
}

void Platform::ReleaseCapture() {
    m_capture = nullptr;
    m_captureButton = Qt::NoButton;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows)
        w->setMouseGrabEnabled(false);
}

bool Platform::LeftButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

bool Platform::StartCaptionMove(QWindow* window) {
    // A window manager's move started without a button held would follow the pointer until
    // the next click.
    if (window == nullptr || !LeftButtonDown())
        return false;
    if (manualMoveActive())
        return true;
    return window->startSystemMove() || startManualMove(*window);
}

Platform& current() {
    auto& p = slot();
    if (!p)
        p = createDefault();
    return *p;
}

void install(std::unique_ptr<Platform> p) {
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
    if (PortalPlatform::waylandSession() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

std::unique_ptr<Platform> createDefault() {
#ifdef LUPE_WITH_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
#ifdef LUPE_WITH_PIPEWIRE
        if (PortalPlatform::waylandSession() && onXWayland())
            return std::make_unique<PortalPlatform>(std::make_unique<X11Platform>());
#endif
        return std::make_unique<X11Platform>();
    }
#endif
    return std::make_unique<QtPlatform>();
}

} // namespace platform
