#include "x11platform.h"

#include "../blit.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

Q_LOGGING_CATEGORY(lcCapture, "lupe.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "lupe.platform", QtWarningMsg)

namespace platform {

namespace {

// Frees an xcb reply when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Whether the connection runs over a local socket, the only kind that can carry a file
// descriptor to the server.
bool localSocket(xcb_connection_t* conn) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(xcb_get_file_descriptor(conn), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    return addr.ss_family == AF_UNIX;
}

QRect toQRect(const xcb_rectangle_t& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// The screen's first root window (or the one the display name chose).
const xcb_screen_t* screenOf(xcb_connection_t* conn, int screenNum) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNum && it.rem > 0; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

// The image format whose pixels are the root window's pixels unchanged, or Format_Invalid when
// there is none we handle; `bitsPerPixel` gets the size of a pixel in the server's images.
QImage::Format rootFormat(const xcb_setup_t* setup, const xcb_screen_t* screen, int* bitsPerPixel) {
    int bpp = 0;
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
    if (visual == nullptr || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                              visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return QImage::Format_Invalid;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QImage::Format_Invalid;
    const auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
        return visual->red_mask == r && visual->green_mask == g && visual->blue_mask == b;
    };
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

// A block of `size` bytes shared with the server by descriptor (MIT-SHM 1.2): mapped here and
// attached there as a segment, so the server can only ever write into memory we mapped. Nothing
// when it cannot be had; `why` then says what failed. One round trip.
struct SharedBlock {
    uchar* addr = nullptr;
    size_t size = 0;
    xcb_shm_seg_t seg = 0;
};

std::optional<SharedBlock> shareBlock(xcb_connection_t* conn, size_t size, const char* name,
                                      const char** why) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        *why = "memfd_create failed";
        return std::nullopt;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        *why = "ftruncate failed";
        return std::nullopt;
    }
    void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        close(fd);
        *why = "mmap failed";
        return std::nullopt;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(conn);
    // xcb closes the descriptor once it is sent; the server keeps its own.
    xcb_generic_error_t* err = xcb_request_check(conn, xcb_shm_attach_fd_checked(conn, seg, fd, 0));
    if (err != nullptr) {
        std::free(err);
        munmap(addr, size);
        *why = "the server refused the attach";
        return std::nullopt;
    }
    return SharedBlock{static_cast<uchar*>(addr), size, seg};
}

} // namespace

class X11PictureWindow;

struct X11Platform::Connection {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    QImage::Format format = QImage::Format_Invalid;
    int bitsPerPixel = 0;
    uint8_t depth = 0;

    // One shared-memory block, reused by every copy and grown when a larger one is needed. The
    // server gets it as a file descriptor: it can only ever write into the memory we mapped.
    // Without descriptor passing, or once an attach has failed, copies go through GetImage.
    bool shm = false;
    xcb_shm_seg_t seg = 0;
    uchar* shmAddr = nullptr;
    size_t shmSize = 0;

    // The monitor layout, kept between ticks and asked for again only after the server said
    // that the root window or the RandR configuration changed.
    bool randr = false;
    uint8_t randrEventBase = 0;
    bool layoutStale = true;
    QVector<QRect> monitors;

    // Damage to the root window since the last question, as the bounding box the server
    // reports. The damage object and the region that takes back what was answered are created
    // once.
    bool damage = false;
    uint8_t damageEventBase = 0;
    xcb_damage_damage_t damageId = 0;
    xcb_xfixes_region_t answered = 0;
    QRect damaged;
    bool changedUnseen = true; // the first question, and any layout change, answer true

    // The pointer's last position on our screen, kept while it is on another one.
    QPoint lastPointer;
    bool pointerAway = false;

    // Pointer motion, from XInput 2's raw motion on the root window: selected only while a
    // watch waits, so a moving pointer sends nothing while the caller ticks.
    bool xinput = false;
    uint8_t xinputOpcode = 0;
    bool rawMotionSelected = false;
    bool pointerMoved = false;

    // The picture windows made on this connection (they repaint what is uncovered), and a count
    // of the replies read: a picture's memory may be written again once a reply to a later
    // request has come, since the server has handled the put before it.
    std::vector<X11PictureWindow*> pictures;
    quint64 replies = 0;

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
        munmap(shmAddr, shmSize);
        shmAddr = nullptr;
        shmSize = 0;
    }

    void giveUpShm(const char* why) {
        shm = false;
        qCInfo(lcCapture) << "shared memory not usable (" << why
                          << "): the screen is copied with GetImage";
    }

    // A block of at least `size` bytes shared with the server, or false.
    bool ensureShm(size_t size) {
        if (!shm)
            return false;
        if (shmAddr != nullptr && shmSize >= size)
            return true;
        detachShm();
        const char* why = nullptr;
        const std::optional<SharedBlock> b = shareBlock(conn, size, "lupe-capture", &why);
        if (!b) {
            giveUpShm(why);
            return false;
        }
        seg = b->seg;
        shmAddr = b->addr;
        shmSize = b->size;
        return true;
    }

    int bytesPerLine(int w) const { return ((w * bitsPerPixel + 31) / 32) * 4; }

    // Reads the events that have arrived, without waiting for more.
    void readEvents() {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            const uint8_t type = ev->response_type & 0x7F;
            if (damage && type == damageEventBase + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
                damaged |= toQRect(d->area);
            } else if (type == XCB_EXPOSE) {
                const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
                if (e->count == 0)
                    exposed(e->window);
            } else if (xinput && type == XCB_GE_GENERIC &&
                       reinterpret_cast<const xcb_ge_generic_event_t*>(ev)->extension ==
                           xinputOpcode) {
                pointerMoved = true; // raw motion is all that is selected
            } else if (type == XCB_CONFIGURE_NOTIFY ||
                       (randr && (type == randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                  type == randrEventBase + XCB_RANDR_NOTIFY))) {
                if (!layoutStale)
                    qCInfo(lcPlatform) << "the screen's layout changed";
                layoutStale = true;
                changedUnseen = true;
            }
            std::free(ev);
        }
    }

    void exposed(xcb_window_t window);

    void selectRawMotion(bool on) {
        if (!xinput || on == rawMotionSelected)
            return;
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } m{{XCB_INPUT_DEVICE_ALL, 1}, on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u};
        xcb_input_xi_select_events(conn, root, 1, &m.head);
        xcb_flush(conn);
        rawMotionSelected = on;
    }

    // The root's geometry and the monitors: one round trip, made only after a change.
    bool refreshLayout() {
        const auto gc = xcb_get_geometry(conn, root);
        xcb_randr_get_monitors_cookie_t mc{};
        if (randr)
            mc = xcb_randr_get_monitors(conn, root, 1);
        Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn, gc, nullptr));
        Reply<xcb_randr_get_monitors_reply_t> mons(
            randr ? xcb_randr_get_monitors_reply(conn, mc, nullptr) : nullptr);
        if (geom == nullptr)
            return false;
        const QRect rootRect(0, 0, geom->width, geom->height);
        monitors.clear();
        if (mons != nullptr) {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(mons.get()); m.rem > 0;
                 xcb_randr_monitor_info_next(&m)) {
                // A monitor never reaches beyond the root window: the copy must not either.
                const QRect r =
                    QRect(m.data->x, m.data->y, m.data->width, m.data->height) & rootRect;
                if (!r.isEmpty())
                    monitors.push_back(r);
            }
        }
        if (monitors.isEmpty())
            monitors.push_back(rootRect);
        layoutStale = false;
        return true;
    }
};

// A child window of one of the program's windows, on our connection, showing pictures through
// shared memory. It takes no input (the program's window gets it) and keeps what it showed in
// its memory, to paint again what gets uncovered.
class X11PictureWindow final : public PictureWindow {
public:
    X11PictureWindow(X11Platform::Connection& x, xcb_window_t parent) : m_x(x), m_parent(parent) {
        m_x.pictures.push_back(this);
    }
    ~X11PictureWindow() override {
        std::erase(m_x.pictures, this);
        if (m_x.ok()) {
            if (m_win != 0) {
                xcb_destroy_window(m_x.conn, m_win);
                xcb_free_gc(m_x.conn, m_gc);
            }
            if (m_seg != 0)
                xcb_shm_detach(m_x.conn, m_seg);
            xcb_flush(m_x.conn);
        }
        if (m_mem != nullptr)
            munmap(m_mem, m_size);
    }
    X11PictureWindow(const X11PictureWindow&) = delete;
    X11PictureWindow& operator=(const X11PictureWindow&) = delete;

    bool create() {
        // Only where the parent shows the screen's own pixel format.
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_x.conn, xcb_get_geometry(m_x.conn, m_parent), nullptr));
        ++m_x.replies;
        if (g == nullptr || g->depth != m_x.depth)
            return false;
        m_win = xcb_generate_id(m_x.conn);
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_WHEN_MAPPED,
                                   XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_x.conn, XCB_COPY_FROM_PARENT, m_win, m_parent, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK, values);
        m_gc = xcb_generate_id(m_x.conn);
        const uint32_t noExposures = 0;
        xcb_create_gc(m_x.conn, m_gc, m_win, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        return true;
    }

    bool inside(WId parent) const override { return parent == m_parent; }

    bool show(const QRect& rect, const QImage& picture) override {
        if (!m_x.ok() || picture.isNull() || picture.size() != rect.size() || picture.depth() != 32)
            return false;
        const size_t bpl = static_cast<size_t>(rect.width()) * 4;
        const size_t size = bpl * static_cast<size_t>(rect.height());
        if (!ensureMemory(size))
            return false;
        // The server may still be reading the last picture: not before a later reply.
        if (m_putPending && m_x.replies == m_repliesAtPut) {
            std::free(xcb_get_input_focus_reply(m_x.conn, xcb_get_input_focus(m_x.conn), nullptr));
            ++m_x.replies;
        }
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(m_mem + bpl * static_cast<size_t>(y), picture.constScanLine(y), bpl);
        m_picture = rect.size();
        if (rect != m_rect) {
            const uint32_t geometry[] = {
                static_cast<uint32_t>(rect.x()), static_cast<uint32_t>(rect.y()),
                static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height())};
            xcb_configure_window(m_x.conn, m_win,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
            m_rect = rect;
        }
        put();
        if (!m_mapped) {
            xcb_map_window(m_x.conn, m_win);
            m_mapped = true;
            put();
        }
        xcb_flush(m_x.conn);
        return true;
    }

    xcb_window_t window() const { return m_win; }

    // Paints the last picture again.
    void put() {
        if (m_mem == nullptr || m_picture.isEmpty())
            return;
        xcb_shm_put_image(m_x.conn, m_win, m_gc, static_cast<uint16_t>(m_picture.width()),
                          static_cast<uint16_t>(m_picture.height()), 0, 0,
                          static_cast<uint16_t>(m_picture.width()),
                          static_cast<uint16_t>(m_picture.height()), 0, 0, m_x.depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_seg, 0);
        m_putPending = true;
        m_repliesAtPut = m_x.replies;
    }

private:
    bool ensureMemory(size_t size) {
        if (m_mem != nullptr && m_size >= size)
            return true;
        if (m_mem != nullptr) {
            xcb_shm_detach(m_x.conn, m_seg);
            munmap(m_mem, m_size);
            m_mem = nullptr;
            m_seg = 0;
            m_picture = QSize();
        }
        const char* why = nullptr;
        const std::optional<SharedBlock> b = shareBlock(m_x.conn, size, "lupe-view", &why);
        ++m_x.replies;
        if (!b)
            return false;
        m_mem = b->addr;
        m_size = b->size;
        m_seg = b->seg;
        m_putPending = false;
        return true;
    }

    X11Platform::Connection& m_x;
    xcb_window_t m_parent;
    xcb_window_t m_win = 0;
    xcb_gcontext_t m_gc = 0;
    QRect m_rect;
    QSize m_picture;
    bool m_mapped = false;
    uchar* m_mem = nullptr;
    size_t m_size = 0;
    xcb_shm_seg_t m_seg = 0;
    bool m_putPending = false;
    quint64 m_repliesAtPut = 0;
};

void X11Platform::Connection::exposed(xcb_window_t window) {
    for (X11PictureWindow* p : pictures)
        if (p->window() == window) {
            p->put();
            xcb_flush(conn);
        }
}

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
    xcb_connection_t* conn = m_x->conn;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_screen_t* screen = screenOf(conn, screenNum);
    if (screen == nullptr)
        return;
    m_x->root = screen->root;
    const int depth = screen->root_depth;
    m_x->depth = screen->root_depth;
    m_x->format = rootFormat(setup, screen, &m_x->bitsPerPixel);
    if (m_x->format == QImage::Format_Invalid)
        qCInfo(lcCapture) << "the screen's pixel format (depth" << depth << ") is not supported";

    xcb_prefetch_extension_data(conn, &xcb_shm_id);
    xcb_prefetch_extension_data(conn, &xcb_randr_id);
    xcb_prefetch_extension_data(conn, &xcb_damage_id);
    xcb_prefetch_extension_data(conn, &xcb_xfixes_id);
    xcb_prefetch_extension_data(conn, &xcb_input_id);
    const auto* shmExt = xcb_get_extension_data(conn, &xcb_shm_id);
    const auto* randrExt = xcb_get_extension_data(conn, &xcb_randr_id);
    const auto* damageExt = xcb_get_extension_data(conn, &xcb_damage_id);
    const bool hasShm = shmExt != nullptr && shmExt->present;
    const bool hasRandr = randrExt != nullptr && randrExt->present;
    const auto* xfixesExt = xcb_get_extension_data(conn, &xcb_xfixes_id);
    const auto* xinputExt = xcb_get_extension_data(conn, &xcb_input_id);
    const bool hasXInput = xinputExt != nullptr && xinputExt->present;
    // Damage is taken back through an XFixes region.
    const bool hasDamage =
        damageExt != nullptr && damageExt->present && xfixesExt != nullptr && xfixesExt->present;

    // All version questions in one round trip.
    xcb_shm_query_version_cookie_t shmCookie{};
    xcb_randr_query_version_cookie_t randrCookie{};
    xcb_damage_query_version_cookie_t damageCookie{};
    xcb_xfixes_query_version_cookie_t xfixesCookie{};
    xcb_input_xi_query_version_cookie_t xinputCookie{};
    if (hasShm)
        shmCookie = xcb_shm_query_version(conn);
    if (hasRandr)
        randrCookie = xcb_randr_query_version(conn, 1, 5);
    if (hasDamage) {
        xfixesCookie = xcb_xfixes_query_version(conn, 2, 0);
        damageCookie = xcb_damage_query_version(conn, 1, 1);
    }
    if (hasXInput)
        xinputCookie = xcb_input_xi_query_version(conn, 2, 2);

    if (hasShm) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(conn, shmCookie, nullptr));
        // Memory passed by descriptor needs MIT-SHM 1.2 and a local socket.
        const bool fdPassing = v != nullptr && (v->major_version > 1 ||
                                                (v->major_version == 1 && v->minor_version >= 2));
        m_x->shm = fdPassing && localSocket(conn);
        if (!m_x->shm)
            qCInfo(lcCapture) << "the server cannot take shared memory by descriptor: the screen is"
                                 " copied with GetImage";
    } else {
        qCInfo(lcCapture) << "no MIT-SHM: the screen is copied with GetImage";
    }
    if (hasRandr) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn, randrCookie, nullptr));
        m_x->randr = v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
    }
    if (hasDamage) {
        Reply<xcb_xfixes_query_version_reply_t> f(
            xcb_xfixes_query_version_reply(conn, xfixesCookie, nullptr));
        Reply<xcb_damage_query_version_reply_t> v(
            xcb_damage_query_version_reply(conn, damageCookie, nullptr));
        m_x->damage = v != nullptr && f != nullptr && f->major_version >= 2;
    }
    if (hasXInput) {
        // Raw events reach the root window whoever grabs the pointer from XInput 2.1 on.
        Reply<xcb_input_xi_query_version_reply_t> v(
            xcb_input_xi_query_version_reply(conn, xinputCookie, nullptr));
        m_x->xinput = v != nullptr &&
                      (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1));
        m_x->xinputOpcode = xinputExt->major_opcode;
    }
    if (!m_x->xinput)
        qCInfo(lcPlatform) << "no XInput 2.1: the view asks for the pointer every tick";

    // Changes of the layout come as events: the root's ConfigureNotify and RandR's notifies.
    const uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, m_x->root, XCB_CW_EVENT_MASK, &rootEvents);
    if (m_x->randr) {
        m_x->randrEventBase = randrExt->first_event;
        xcb_randr_select_input(
            conn, m_x->root,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
    }
    if (m_x->damage) {
        m_x->damageEventBase = damageExt->first_event;
        m_x->damageId = xcb_generate_id(conn);
        xcb_damage_create(conn, m_x->damageId, m_x->root, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    } else {
        qCInfo(lcPlatform) << "no DAMAGE extension: every tick copies the screen";
    }
    m_x->refreshLayout();
}

X11Platform::~X11Platform() {
    EndWatch();
}

// A caller resting until something changes.
struct X11Platform::Watch {
    std::function<void()> wake;
    QRect rect;
    QPoint pointer;
    // The connection's socket, read when the server sends something; and a look at the pointer
    // now and then, since a pointer moved by a program (a warp) sends no raw motion.
    std::unique_ptr<QSocketNotifier> readable;
    QTimer warpCheck;
    quint64 generation = 0; // a wake posted for an earlier watch is dropped
};

void X11Platform::ensureWatch() {
    if (m_watch)
        return;
    m_watch = std::make_unique<Watch>();
    m_watch->readable = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_x->conn),
                                                          QSocketNotifier::Read);
    QObject::connect(m_watch->readable.get(), &QSocketNotifier::activated, m_watch->readable.get(),
                     [this] {
                         m_x->readEvents();
                         checkWatch();
                     });
    m_watch->warpCheck.setInterval(2000);
    m_watch->warpCheck.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_watch->warpCheck, &QTimer::timeout, &m_watch->warpCheck, [this] {
        const auto now = GetCursorPos();
        if (now && *now != m_watch->pointer)
            m_x->pointerMoved = true;
        checkWatch();
    });
}

bool X11Platform::WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake) {
    EndWatch();
    if (!m_x->ok() || !m_x->damage || !m_x->xinput || QCoreApplication::instance() == nullptr)
        return false;
    ensureWatch();
    m_x->readEvents();
    m_x->pointerMoved = false;
    m_x->selectRawMotion(true);
    m_watch->wake = std::move(wake);
    m_watch->rect = rect;
    m_watch->pointer = pointer;
    // A motion between the caller's look at the pointer and the selection sent no raw event:
    // this round trip, after the selection, sees it.
    const auto now = GetCursorPos();
    if (!now || *now != pointer)
        m_x->pointerMoved = true;
    m_watch->readable->setEnabled(true);
    m_watch->warpCheck.start();
    checkWatch();
    return true;
}

void X11Platform::checkWatch() {
    if (!m_watch || !m_watch->wake)
        return;
    const bool touched = !m_x->damaged.isEmpty() &&
                         (m_watch->rect.isEmpty() || m_x->damaged.intersects(m_watch->rect));
    if (!m_x->pointerMoved && !m_x->changedUnseen && !touched && m_x->ok())
        return;
    qCDebug(lcPlatform) << "rest ends:" << (m_x->pointerMoved ? "pointer moved" : "")
                        << (m_x->changedUnseen ? "layout changed" : "")
                        << (touched ? "screen changed" : "");
    std::function<void()> wake = std::move(m_watch->wake);
    EndWatch();
    // Never from inside the caller's own call: the wake comes from the event loop.
    QTimer::singleShot(0, m_watch->readable.get(),
                       [this, wake = std::move(wake), generation = m_watch->generation] {
                           if (m_watch && m_watch->generation == generation)
                               wake();
                       });
}

void X11Platform::KeepWindows() {
    EndWatch();
    if (m_x->ok() && !m_x->pictures.empty() && QCoreApplication::instance() != nullptr) {
        ensureWatch();
        m_watch->readable->setEnabled(true);
    }
}

std::unique_ptr<PictureWindow> X11Platform::CreatePictureWindow(WId parent) {
    if (!m_x->ok() || !m_x->shm || m_x->format != QImage::Format_RGB32 || parent == 0)
        return nullptr;
    auto w = std::make_unique<X11PictureWindow>(*m_x, static_cast<xcb_window_t>(parent));
    if (!w->create()) {
        qCInfo(lcPlatform) << "the view is painted through Qt: its window has another depth";
        return nullptr;
    }
    return w;
}

void X11Platform::EndWatch() {
    if (!m_watch)
        return;
    ++m_watch->generation;
    m_watch->wake = nullptr;
    m_watch->readable->setEnabled(false);
    m_watch->warpCheck.stop();
    if (m_x->ok())
        m_x->selectRawMotion(false);
}

QImage::Format X11Platform::screenFormat() const {
    return m_x->format != QImage::Format_Invalid ? m_x->format : QImage::Format_RGB32;
}

bool X11Platform::usesSharedMemory() const {
    return m_x->shm;
}

std::unique_ptr<DeviceContext> X11Platform::GetDC() {
    if (!m_x->ok() || m_x->format == QImage::Format_Invalid)
        return nullptr;
    m_x->readEvents();
    if (m_x->layoutStale && !m_x->refreshLayout())
        return nullptr;
    auto dc = std::make_unique<X11DeviceContext>();
    dc->monitors = m_x->monitors;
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
        if (m_x->ensureShm(size)) {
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
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(m_x->conn, xcb_query_pointer(m_x->conn, m_x->root), nullptr));
    ++m_x->replies;
    // Every event sent before this reply has arrived with it.
    m_x->readEvents();
    if (r == nullptr)
        return std::nullopt;
    if (!r->same_screen) {
        // On another X screen of the same server: our screen keeps the last position.
        if (!m_x->pointerAway)
            qCInfo(lcPlatform) << "the pointer is on another X screen: the view stays where it was";
        m_x->pointerAway = true;
        return m_x->lastPointer;
    }
    if (m_x->pointerAway)
        qCInfo(lcPlatform) << "the pointer is back on our X screen";
    m_x->pointerAway = false;
    m_x->lastPointer = QPoint(r->root_x, r->root_y);
    return m_x->lastPointer;
}

bool X11Platform::ScreenMayHaveChanged(const QRect& rect) {
    if (!m_x->ok() || !m_x->damage)
        return true;
    m_x->readEvents();
    if (m_x->changedUnseen) {
        // Nothing known yet, or the layout changed: the copy that follows sees everything.
        xcb_damage_subtract(m_x->conn, m_x->damageId, XCB_NONE, XCB_NONE);
        xcb_flush(m_x->conn);
        m_x->damaged = QRect();
        m_x->changedUnseen = false;
        return true;
    }
    if (m_x->damaged.isEmpty())
        return false;
    const bool changed = m_x->damaged.intersects(rect);
    // Take back what was reported, and only that: whatever is drawn outside it from now on
    // grows the damage again and is reported anew, and what is drawn inside it before the
    // server takes it back is seen by the copy that follows a true answer. Sent at once, so
    // the server takes it back before anything that other clients draw much later.
    const xcb_rectangle_t box{
        static_cast<int16_t>(m_x->damaged.x()), static_cast<int16_t>(m_x->damaged.y()),
        static_cast<uint16_t>(m_x->damaged.width()), static_cast<uint16_t>(m_x->damaged.height())};
    xcb_xfixes_set_region(m_x->conn, m_x->answered, 1, &box);
    xcb_damage_subtract(m_x->conn, m_x->damageId, m_x->answered, XCB_NONE);
    xcb_flush(m_x->conn);
    m_x->damaged = QRect();
    return changed;
}

bool X11Platform::LeftButtonDown() {
    // The server's own state: after a window manager's move Qt still counts the left button as
    // held, since the move took its release.
    if (!m_x->ok())
        return Platform::LeftButtonDown();
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(m_x->conn, xcb_query_pointer(m_x->conn, m_x->root), nullptr));
    m_x->readEvents();
    if (r == nullptr)
        return Platform::LeftButtonDown();
    return (r->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
}

std::optional<std::string> x11DisplayProblem() {
    const QByteArray name = qgetenv("DISPLAY");
    int screenNum = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNum);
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
    int bpp = 0;
    if (rootFormat(xcb_get_setup(conn), screen, &bpp) == QImage::Format_Invalid)
        return "lupe: Die Farbtiefe der Anzeige \"" + name.toStdString() + "\" (" +
               std::to_string(screen->root_depth) +
               " Bit) wird nicht unterstützt; nötig sind 15, 16, 24 oder 30 Bit Echtfarben.";
    return std::nullopt;
}

void X11Platform::FlushWindowRequests() {
    // Qt's own connection, not ours: that is where its window requests wait.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr)
        xcb_flush(x11->connection());
}

} // namespace platform
