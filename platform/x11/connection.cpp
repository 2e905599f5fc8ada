/*
 * Opens the XCB connection, finds the root window and its pixel format, asks which extensions can
 * be used, and then hands events and errors on. The constructor works in a fixed order (connect,
 * screen, format, probe()) and stops early without a connection or a screen. readEvents() drains
 * the queue, called directly or through the socket notifier that readFromLoop() switches, and
 * raises the layout counter before the listeners see the event. Beside the class, displayProblem()
 * runs the same screen and format tests on a short-lived connection, and endWithTheServer()
 * installs an exit handler for the whole process.
 */
#include "connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdio>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

// With QtWarningMsg as the threshold, the qCInfo lines stay silent until a logging rule enables
// the category; the X error warnings are shown.
Q_LOGGING_CATEGORY(lcCapture, "lupe.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "lupe.platform", QtWarningMsg)

namespace platform::x11 {

namespace {

// Whether the connection runs over a local socket, the only kind that can carry a file
// descriptor to the server.
bool localSocket(xcb_connection_t* conn) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // A socket that cannot be queried counts as not local, so the caller falls back to copying
    // without shared memory.
    if (getsockname(xcb_get_file_descriptor(conn), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    return addr.ss_family == AF_UNIX;
}

// The screen's first root window (or the one the display name chose).
const xcb_screen_t* screenOf(xcb_connection_t* conn, int screenNum) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // For the display ":0.1" screenNum is 1 and the iterator moves once. A number past the last
    // screen runs rem down to 0 and gives nullptr.
    for (int i = 0; i < screenNum && it.rem > 0; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

// The image format whose pixels are the root window's pixels unchanged, or Format_Invalid when
// there is none we handle; `bitsPerPixel` gets the size of a pixel in the server's images.
QImage::Format rootFormat(const xcb_setup_t* setup, const xcb_screen_t* screen, int* bitsPerPixel) {
    int bpp = 0;
    // Depth and pixel size differ: a root of depth 24 usually has 32 bits per pixel in images. The
    // size stays 0 when no pixmap format lists the root's depth, and then no format below matches.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            bpp = f.data->bits_per_pixel;
    *bitsPerPixel = bpp;
    // The root visual's channel masks decide the format we can take over unchanged.
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && !visual;
         xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
    // In the other visual classes a pixel value is not made of separate red, green and blue
    // fields, so comparing masks would mean nothing.
    if (visual == nullptr || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                              visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return QImage::Format_Invalid;
    // The pixels are taken over byte for byte, so images from a server with the most significant
    // byte first are refused, not swapped.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QImage::Format_Invalid;
    const auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
        return visual->red_mask == r && visual->green_mask == g && visual->blue_mask == b;
    };
    // The size and the masks must both fit. For example, 16 bits with green 0x07E0 (six bits) is
    // RGB16, while green 0x03E0 (five bits) is RGB555. A layout with red and blue exchanged
    // matches nothing.
    if (bpp == 32 && masks(0xFF0000, 0xFF00, 0xFF))
        return QImage::Format_RGB32;
    if (bpp == 32 && masks(0x3FF00000, 0xFFC00, 0x3FF))
        return QImage::Format_RGB30;
    if (bpp == 16 && masks(0xF800, 0x07E0, 0x001F))
        return QImage::Format_RGB16;
    if (bpp == 16 && masks(0x7C00, 0x03E0, 0x001F))
        return QImage::Format_RGB555;
    return QImage::Format_Invalid;
}

} // namespace

Connection::Connection() {
    int screenNum = 0;
    // A null name makes XCB read DISPLAY; screenNum receives the screen part of that name. XCB
    // returns a connection object even on failure, so the error state has to be asked for.
    m_conn = xcb_connect(nullptr, &screenNum);
    if (!ok())
        return;
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    const xcb_screen_t* screen = screenOf(m_conn, screenNum);
    if (screen == nullptr)
        return;
    m_root = screen->root;
    m_depth = screen->root_depth;
    m_format = rootFormat(setup, screen, &m_bitsPerPixel);
    // The connection stays open with an unsupported format and is still probed; Copier::open() is
    // what refuses to work with it.
    if (m_format == QImage::Format_Invalid)
        qCInfo(lcCapture) << "the screen's pixel format (depth" << m_depth << ") is not supported";
    probe();
}

Connection::~Connection() {
    // The notifier watches the connection's file descriptor, so it has to go before the disconnect
    // closes that descriptor.
    m_readable.reset();
    if (m_conn != nullptr)
        xcb_disconnect(m_conn);
}

void Connection::probe() {
    xcb_connection_t* conn = m_conn;
    // The prefetches send the five extension queries together. The first present() call waits for
    // an answer, and the later ones mostly find theirs already there.
    xcb_prefetch_extension_data(conn, &xcb_shm_id);
    xcb_prefetch_extension_data(conn, &xcb_randr_id);
    xcb_prefetch_extension_data(conn, &xcb_damage_id);
    xcb_prefetch_extension_data(conn, &xcb_xfixes_id);
    xcb_prefetch_extension_data(conn, &xcb_input_id);
    const auto present = [conn](xcb_extension_t* id) {
        const auto* e = xcb_get_extension_data(conn, id);
        return e != nullptr && e->present ? e : nullptr;
    };
    const auto* shmExt = present(&xcb_shm_id);
    const auto* randrExt = present(&xcb_randr_id);
    const auto* xinputExt = present(&xcb_input_id);
    // Damage is taken back through an XFixes region.
    const auto* damageExt = present(&xcb_xfixes_id) != nullptr ? present(&xcb_damage_id) : nullptr;

    // All version questions in one round trip.
    xcb_shm_query_version_cookie_t shmCookie{};
    // A cookie is filled and its reply fetched under the same presence test, so an empty cookie is
    // never waited on.
    xcb_randr_query_version_cookie_t randrCookie{};
    xcb_damage_query_version_cookie_t damageCookie{};
    xcb_xfixes_query_version_cookie_t xfixesCookie{};
    xcb_input_xi_query_version_cookie_t xinputCookie{};
    if (shmExt != nullptr)
        shmCookie = xcb_shm_query_version(conn);
    if (randrExt != nullptr)
        randrCookie = xcb_randr_query_version(conn, 1, 5);
    if (damageExt != nullptr) {
        // DAMAGE and XFixes expect a client to announce its version before other requests, so
        // these calls are needed even apart from the answers.
        xfixesCookie = xcb_xfixes_query_version(conn, 2, 0);
        damageCookie = xcb_damage_query_version(conn, 1, 1);
    }
    if (xinputExt != nullptr)
        xinputCookie = xcb_input_xi_query_version(conn, 2, 2);

    if (shmExt != nullptr) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(conn, shmCookie, nullptr));
        // Memory passed by descriptor needs MIT-SHM 1.2 and a local socket.
        const bool fdPassing = v != nullptr && (v->major_version > 1 ||
                                                (v->major_version == 1 && v->minor_version >= 2));
        // Both conditions are needed: version 1.2 brings the descriptor requests, and a TCP
        // connection could not carry a descriptor even then. Version 1.1 over a local socket also
        // ends up with GetImage.
        m_ext.shm = fdPassing && localSocket(conn);
        if (!m_ext.shm)
            qCInfo(lcCapture) << "the server cannot take shared memory by descriptor: the screen is"
                                 " copied with GetImage";
    } else {
        qCInfo(lcCapture) << "no MIT-SHM: the screen is copied with GetImage";
    }
    if (randrExt != nullptr) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn, randrCookie, nullptr));
        m_ext.randr = v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
        // Extension events are numbered from a base that the server assigns at run time, so it is
        // kept for readEvents() to compare with.
        m_ext.randrEventBase = randrExt->first_event;
    }
    if (damageExt != nullptr) {
        Reply<xcb_xfixes_query_version_reply_t> f(
            xcb_xfixes_query_version_reply(conn, xfixesCookie, nullptr));
        Reply<xcb_damage_query_version_reply_t> v(
            xcb_damage_query_version_reply(conn, damageCookie, nullptr));
        m_ext.damage = v != nullptr && f != nullptr && f->major_version >= 2;
        m_ext.damageEventBase = damageExt->first_event;
    }
    if (!m_ext.damage)
        qCInfo(lcPlatform) << "no DAMAGE extension: every tick copies the screen";
    if (xinputExt != nullptr) {
        // Raw events reach the root window whoever grabs the pointer from XInput 2.1 on.
        Reply<xcb_input_xi_query_version_reply_t> v(
            xcb_input_xi_query_version_reply(conn, xinputCookie, nullptr));
        // The server answers with the version it will speak to this client, at most the 2.2 asked
        // for. An answer of 2.0 leaves xinput false, 2.1 is enough.
        m_ext.xinput = v != nullptr &&
                       (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1));
        // XInput 2 events arrive as generic events, told apart by the extension's major opcode and
        // not by an event base.
        m_ext.xinputOpcode = xinputExt->major_opcode;
    }
    if (!m_ext.xinput)
        qCInfo(lcPlatform) << "no XInput 2.1: the view asks for the pointer every tick";

    // Changes of the layout come as events: the root's ConfigureNotify and RandR's notifies.
    const uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The event mask belongs to this connection, so it does not disturb what other clients
    // selected on the root. Setting it again replaces the whole mask, so a later selection must
    // include this bit.
    xcb_change_window_attributes(conn, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    if (m_ext.randr)
        xcb_randr_select_input(
            conn, m_root,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
}

void Connection::readEvents() {
    if (m_conn == nullptr)
        return;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
        // The top bit marks an event sent by another client with SendEvent. For example, 150 &
        // 0x7F is 22, a ConfigureNotify like any other.
        const uint8_t type = ev->response_type & 0x7F;
        // Type 0 is an error and not an event: it goes to error() and no listener sees it.
        if (ev->response_type == 0) {
            error(*reinterpret_cast<const xcb_generic_error_t*>(ev));
        } else {
            // The count goes up before the listeners run, so one that compares layoutChanges()
            // while handling this event already sees the change. One change of mode may raise it
            // several times, which is harmless because it is compared for inequality.
            if (type == XCB_CONFIGURE_NOTIFY ||
                (m_ext.randr && (type == m_ext.randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                 type == m_ext.randrEventBase + XCB_RANDR_NOTIFY))) {
                if (m_layoutChanges > 0)
                    qCInfo(lcPlatform) << "the screen's layout changed";
                ++m_layoutChanges;
            }
            // A listener may go while the events are handed out (a picture window deleted).
            const std::vector<EventListener*> listeners = m_listeners;
            // The loop walks a copy, since unlisten() would shift the live vector under it, and
            // looks up each pointer in the live list before calling it. A listener added meanwhile
            // gets its first event on the next round.
            for (EventListener* l : listeners)
                if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
                    l->event(*ev);
        }
        // XCB hands over events in malloc'ed memory that the caller owns, so listeners must copy
        // what they want to keep.
        std::free(ev);
    }
}

// Counts the error and logs it if its combination of error code, major and minor request code is
// new. The same failure on another resource is counted but not logged again.
void Connection::error(const xcb_generic_error_t& e) {
    ++m_errors;
    // Each kind once: a request that fails every tick must not fill the log.
    if (m_errorKinds.emplace(e.error_code, e.major_code, e.minor_code).second)
        qCWarning(lcPlatform) << "X error" << e.error_code << "from request" << e.major_code << "."
                              << e.minor_code << "(resource" << Qt::hex << e.resource_id << ")";
}

// Readers are kept as a set of addresses: asking twice counts once, and a single call with false
// withdraws it. The set is updated even before an application object exists; the notifier is then
// made by a later call.
void Connection::readFromLoop(const void* who, bool on) {
    if (on)
        m_readers.insert(who);
    else
        m_readers.erase(who);
    if (!ok() || QCoreApplication::instance() == nullptr)
        return;
    if (!m_readable) {
        m_readable = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_conn),
                                                       QSocketNotifier::Read);
        // The notifier is its own context object, so the connection to the lambda, which holds
        // this, ends when the notifier is deleted.
        QObject::connect(m_readable.get(), &QSocketNotifier::activated, m_readable.get(),
                         [this] { readEvents(); });
    }
    // With the last reader gone the notifier is disabled and not destroyed; events then wait until
    // someone calls readEvents().
    m_readable->setEnabled(!m_readers.empty());
}

namespace {

// Xlib's types, where Xlib is loaded at all (by Qt's xcb platform or a theme): the program
// itself talks XCB alone.
using XlibIOErrorHandler = int (*)(void* display);
using XlibSetIOErrorHandler = XlibIOErrorHandler (*)(XlibIOErrorHandler);
using XlibGetXCBConnection = xcb_connection_t* (*)(void* display);

// Stays null when libX11-xcb is not loaded; serverGone() then cannot ask for the real error.
XlibGetXCBConnection xcbOfDisplay = nullptr;

// Xlib ends the process itself if this handler returns, so it leaves through _exit(), which runs
// no exit handlers or static destructors. Buffered output is not written either, hence the
// explicit flush.
int serverGone(void* display) {
    int code = display != nullptr && xcbOfDisplay != nullptr
                   ? xcb_connection_has_error(xcbOfDisplay(display))
                   : 0;
    if (code == 0)
        code = XCB_CONN_ERROR;
    // The same line as Qt's own, whoever noticed first; the threads (PipeWire, D-Bus) are not
    // waited for.
    std::fprintf(stderr, "The X11 connection broke (error %d). Did the X11 server die?\n", code);
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

void endWithTheServer() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so Xlib is never
    // pulled in here. The handle is kept open, which keeps the looked-up functions valid.
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr)
        return;
    // The lookup comes before the handler is installed, so a handler that runs at once already
    // finds the pointer.
    if (void* xcbLib = ::dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_NOLOAD); xcbLib != nullptr)
        xcbOfDisplay = reinterpret_cast<XlibGetXCBConnection>(::dlsym(xcbLib, "XGetXCBConnection"));
    if (auto set = reinterpret_cast<XlibSetIOErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler")))
        set(&serverGone);
}

std::optional<std::string> displayProblem() {
    const QByteArray name = qgetenv("DISPLAY");
    int screenNum = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNum);
    // The owner disconnects on each return path, including the failed connection, which XCB also
    // wants released. The screen pointer below lies inside the connection's setup data and is
    // valid only as long as the owner.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owner(conn,
                                                                               xcb_disconnect);
    if (xcb_connection_has_error(conn) != 0) {
        if (name.isEmpty())
            return std::string("lupe: Keine Anzeige: DISPLAY ist nicht gesetzt.");
        return "lupe: Die Anzeige \"" + name.toStdString() + "\" kann nicht geöffnet werden.";
    }
    const xcb_screen_t* screen = screenOf(conn, screenNum);
    if (screen == nullptr)
        return "lupe: Die Anzeige \"" + name.toStdString() + "\" hat keinen solchen Bildschirm.";
    // The pixel size is not used here; rootFormat() just needs a place to write it.
    int bpp = 0;
    if (rootFormat(xcb_get_setup(conn), screen, &bpp) == QImage::Format_Invalid)
        return "lupe: Die Farbtiefe der Anzeige \"" + name.toStdString() + "\" (" +
               std::to_string(screen->root_depth) +
               " Bit) wird nicht unterstützt; nötig sind 15, 16, 24 oder 30 Bit Echtfarben.";
    return std::nullopt;
}

} // namespace platform::x11
