#include "x11platform.h"

#include "../blit.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>

namespace platform {

namespace {

// Frees an xcb reply when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

struct X11Platform::Connection {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    QImage::Format format = QImage::Format_Invalid;
    int bitsPerPixel = 0;
    bool randr = false;

    // One shared-memory segment, reused by every copy and grown when a larger one is needed.
    bool shm = false;
    xcb_shm_seg_t seg = 0;
    int shmId = -1;
    uchar* shmAddr = nullptr;
    size_t shmSize = 0;

    // The root's geometry and the monitors, asked for together with the pointer: the tick reads
    // the pointer and then takes the screen's device context, and so needs one round trip to the
    // server for both instead of two. A layout asked for longer ago than kLayoutFresh is not
    // used.
    struct LayoutRequest {
        bool pending = false;
        std::chrono::steady_clock::time_point sent;
        xcb_get_geometry_cookie_t geometry{};
        xcb_randr_get_monitors_cookie_t monitors{};
    };
    static constexpr std::chrono::milliseconds kLayoutFresh{20};
    LayoutRequest layout;

    void requestLayout() {
        discardLayout();
        layout.geometry = xcb_get_geometry(conn, root);
        if (randr)
            layout.monitors = xcb_randr_get_monitors(conn, root, 1);
        layout.sent = std::chrono::steady_clock::now();
        layout.pending = true;
    }

    void discardLayout() {
        if (!layout.pending)
            return;
        layout.pending = false;
        xcb_discard_reply(conn, layout.geometry.sequence);
        if (randr)
            xcb_discard_reply(conn, layout.monitors.sequence);
    }

    // The pending layout request if it is fresh, else a new one; the caller reads its replies.
    LayoutRequest takeLayout() {
        if (layout.pending && std::chrono::steady_clock::now() - layout.sent > kLayoutFresh)
            discardLayout();
        if (!layout.pending)
            requestLayout();
        layout.pending = false;
        return layout;
    }

    ~Connection() {
        detachShm();
        if (conn != nullptr)
            xcb_disconnect(conn);
    }

    bool ok() const { return conn != nullptr && xcb_connection_has_error(conn) == 0; }

    void detachShm() {
        if (shmAddr == nullptr)
            return;
        if (ok())
            xcb_shm_detach(conn, seg);
        shmdt(shmAddr);
        shmAddr = nullptr;
        shmSize = 0;
    }

    // A segment of at least `size` bytes attached on both sides, or false.
    bool ensureShm(size_t size) {
        if (shmAddr != nullptr && shmSize >= size)
            return true;
        detachShm();
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t s = xcb_generate_id(conn);
        xcb_generic_error_t* err =
            xcb_request_check(conn, xcb_shm_attach_checked(conn, s, static_cast<uint32_t>(id), 0));
        // The segment disappears by itself once both sides have detached, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (err != nullptr) {
            std::free(err);
            shmdt(addr);
            return false;
        }
        seg = s;
        shmId = id;
        shmAddr = static_cast<uchar*>(addr);
        shmSize = size;
        return true;
    }

    int bytesPerLine(int w) const { return ((w * bitsPerPixel + 31) / 32) * 4; }
};

// The screen's device context: the monitor layout at the moment it was obtained.
class X11DeviceContext final : public DeviceContext {
public:
    QVector<QRect> monitors;
};

X11Platform::X11Platform() : m_x(std::make_unique<Connection>()) {
    int screenNum = 0;
    m_x->conn = xcb_connect(nullptr, &screenNum);
    if (!m_x->ok())
        return;
    const xcb_setup_t* setup = xcb_get_setup(m_x->conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNum && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0)
        return;
    const xcb_screen_t* screen = it.data;
    m_x->root = screen->root;
    const int depth = screen->root_depth;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth)
            m_x->bitsPerPixel = f.data->bits_per_pixel;

    // The root visual's channel masks decide the format we can take over unchanged.
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && !visual;
         xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
    if (visual != nullptr) {
        const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        if (lsbFirst && m_x->bitsPerPixel == 32 && visual->red_mask == 0xFF0000 &&
            visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF)
            m_x->format = QImage::Format_RGB32;
        else if (lsbFirst && m_x->bitsPerPixel == 16 && visual->red_mask == 0xF800 &&
                 visual->green_mask == 0x07E0 && visual->blue_mask == 0x001F)
            m_x->format = QImage::Format_RGB16;
        else if (lsbFirst && m_x->bitsPerPixel == 16 && visual->red_mask == 0x7C00 &&
                 visual->green_mask == 0x03E0 && visual->blue_mask == 0x001F)
            m_x->format = QImage::Format_RGB555;
    }

    const auto* shmExt = xcb_get_extension_data(m_x->conn, &xcb_shm_id);
    if (shmExt != nullptr && shmExt->present) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(m_x->conn, xcb_shm_query_version(m_x->conn), nullptr));
        m_x->shm = v != nullptr;
    }
    const auto* randrExt = xcb_get_extension_data(m_x->conn, &xcb_randr_id);
    if (randrExt != nullptr && randrExt->present) {
        Reply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(
            m_x->conn, xcb_randr_query_version(m_x->conn, 1, 5), nullptr));
        m_x->randr = v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
    }
}

X11Platform::~X11Platform() = default;

QImage::Format X11Platform::screenFormat() const {
    return m_x->format != QImage::Format_Invalid ? m_x->format : QImage::Format_RGB32;
}

bool X11Platform::usesSharedMemory() const {
    return m_x->shm;
}

std::unique_ptr<DeviceContext> X11Platform::GetDC() {
    if (!m_x->ok() || m_x->format == QImage::Format_Invalid)
        return nullptr;
    auto dc = std::make_unique<X11DeviceContext>();
    // Both requests went out before either reply is read (usually with the pointer's): at most
    // one round trip.
    const Connection::LayoutRequest req = m_x->takeLayout();
    Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(m_x->conn, req.geometry, nullptr));
    Reply<xcb_randr_get_monitors_reply_t> mons(
        m_x->randr ? xcb_randr_get_monitors_reply(m_x->conn, req.monitors, nullptr) : nullptr);
    if (geom == nullptr)
        return nullptr;
    const QRect rootRect(0, 0, geom->width, geom->height);
    if (mons != nullptr) {
        for (auto m = xcb_randr_get_monitors_monitors_iterator(mons.get()); m.rem > 0;
             xcb_randr_monitor_info_next(&m)) {
            // A monitor never reaches beyond the root window: the copy must not either.
            const QRect r = QRect(m.data->x, m.data->y, m.data->width, m.data->height) & rootRect;
            if (!r.isEmpty())
                dc->monitors.push_back(r);
        }
    }
    if (dc->monitors.isEmpty())
        dc->monitors.push_back(rootRect);
    return dc;
}

bool X11Platform::BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left,
                         int top, RasterOp rop) {
    auto* dc = dynamic_cast<X11DeviceContext*>(src);
    if (dc == nullptr || !m_x->ok() || w <= 0 || h <= 0)
        return false;
    Reply<xcb_get_image_reply_t> plain; // keeps a plain reply's pixels alive until stored
    const auto read = [&](const QRect& piece) -> QImage {
        const int bpl = m_x->bytesPerLine(piece.width());
        const size_t size = static_cast<size_t>(bpl) * static_cast<size_t>(piece.height());
        if (m_x->shm && m_x->ensureShm(size)) {
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                m_x->conn,
                xcb_shm_get_image(m_x->conn, m_x->root, static_cast<int16_t>(piece.x()),
                                  static_cast<int16_t>(piece.y()),
                                  static_cast<uint16_t>(piece.width()),
                                  static_cast<uint16_t>(piece.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, m_x->seg, 0),
                nullptr));
            if (r == nullptr)
                return {};
            return QImage(m_x->shmAddr, piece.width(), piece.height(), bpl, m_x->format);
        }
        plain.reset(xcb_get_image_reply(m_x->conn,
                                        xcb_get_image(m_x->conn, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                      m_x->root, static_cast<int16_t>(piece.x()),
                                                      static_cast<int16_t>(piece.y()),
                                                      static_cast<uint16_t>(piece.width()),
                                                      static_cast<uint16_t>(piece.height()), ~0u),
                                        nullptr));
        if (plain == nullptr || xcb_get_image_data_length(plain.get()) < static_cast<int>(size))
            return {};
        return QImage(xcb_get_image_data(plain.get()), piece.width(), piece.height(), bpl,
                      m_x->format);
    };
    return blitFromMonitors(dst, QPoint(x, y), QRect(left, top, w, h), dc->monitors, rop, read);
}

std::optional<QPoint> X11Platform::GetCursorPos() {
    if (!m_x->ok())
        return std::nullopt;
    const auto cookie = xcb_query_pointer(m_x->conn, m_x->root);
    // A copy of the screen around the pointer usually follows: its layout travels along.
    if (m_x->format != QImage::Format_Invalid)
        m_x->requestLayout();
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(m_x->conn, cookie, nullptr));
    if (r == nullptr || !r->same_screen)
        return std::nullopt;
    return QPoint(r->root_x, r->root_y);
}

bool X11Platform::LeftButtonDown() {
    // The server's own state: after a window manager's move Qt still counts the left button as
    // held, since the move took its release.
    if (!m_x->ok())
        return Platform::LeftButtonDown();
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(m_x->conn, xcb_query_pointer(m_x->conn, m_x->root), nullptr));
    if (r == nullptr)
        return Platform::LeftButtonDown();
    return (r->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
}

void X11Platform::FlushWindowRequests() {
    // Qt's own connection, not ours: that is where its window requests wait.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr)
        xcb_flush(x11->connection());
}

} // namespace platform
