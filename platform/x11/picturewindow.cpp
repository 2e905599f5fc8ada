/*
 * Shows pictures in a child window by having the server read them from shared memory. After
 * create() has succeeded, show() brings the changed part into the memory, places the window and
 * sends the part with put(); a picture drawn into canvas() is in that memory already and skips the
 * copy. The server reads the memory some time after the request is made, so settle() comes before
 * the memory is written again. The same memory repaints the window on Expose events, which arrive
 * through the connection's listeners.
 */
#include "picturewindow.h"

#include <cstring>

namespace platform::x11 {

X11PictureWindow::X11PictureWindow(std::shared_ptr<Connection> x, xcb_window_t parent)
    : m_x(std::move(x)), m_parent(parent) {
    m_x->listen(this);
    ++s_count;
}

X11PictureWindow::~X11PictureWindow() {
    --s_count;
    m_x->unlisten(this);
    if (m_x->ok() && m_win != 0) {
        xcb_destroy_window(m_x->get(), m_win);
        xcb_free_gc(m_x->get(), m_gc);
    }
    // Released before the flush, so that what the release sends goes out with it. A canvas still
    // held keeps the block alive beyond this window.
    m_mem.reset();
    if (m_x->ok())
        xcb_flush(m_x->get());
}

bool X11PictureWindow::create() {
    xcb_connection_t* conn = m_x->get();
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, m_parent), nullptr));
    ++m_x->replies;
    // The server refuses an image whose depth differs from the window's, so a parent of another
    // depth is turned down here.
    if (g == nullptr || g->depth != m_x->depth())
        return false;
    m_win = xcb_generate_id(conn);
    // The values must stand in the order of their mask bits. Without a background the server does
    // not clear the window when it is mapped or resized, which would flash before the picture
    // comes.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_WHEN_MAPPED,
                               XCB_EVENT_MASK_EXPOSURE};
    // X allows no window of zero size, so it starts as 1x1 and unmapped until show() gives it its
    // geometry.
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_win, m_parent, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK, values);
    m_gc = xcb_generate_id(conn);
    const uint32_t noExposures = 0;
    xcb_create_gc(conn, m_gc, m_win, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return true;
}

bool X11PictureWindow::show(const QRect& rect, const QImage& picture, const QRect& changed) {
    if (!m_x->ok() || picture.isNull() || picture.size() != rect.size() || picture.depth() != 32)
        return false;
    xcb_connection_t* conn = m_x->get();
    const size_t bpl = static_cast<size_t>(rect.width()) * 4;
    const size_t size = bpl * static_cast<size_t>(rect.height());
    // Asked before ensureMemory(), which may put a new block without the old pixels in place of
    // this one.
    const bool hadMemory = m_mem && m_mem->block.size() >= size;
    if (!ensureMemory(size))
        return false;
    unsigned char* const mem = m_mem->block.data();
    // A picture drawn into the canvas is there already.
    const bool inCanvas =
        picture.constBits() == mem && static_cast<size_t>(picture.bytesPerLine()) == bpl;
    // Only the changed part is sent when the memory and the window already hold the rest.
    const QRect whole(QPoint(0, 0), rect.size());
    // The size in m_picture also tells whether canvas() has replaced the memory since, as that
    // empties it. For a 300x300 picture, a change 20 wide at x 290 is cut to the 10 columns that
    // exist.
    const QRect part = hadMemory && m_mapped && rect == m_rect && m_picture == rect.size()
                           ? changed & whole
                           : whole;
    if (part.isEmpty())
        return true;
    if (!inCanvas) {
        settle();
        const size_t left = static_cast<size_t>(part.x()) * 4;
        const size_t bytes = static_cast<size_t>(part.width()) * 4;
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(mem + bpl * static_cast<size_t>(y) + left, picture.constScanLine(y) + left,
                        bytes);
    }
    m_picture = rect.size();
    if (rect != m_rect) {
        const uint32_t geometry[] = {
            static_cast<uint32_t>(rect.x()), static_cast<uint32_t>(rect.y()),
            static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height())};
        xcb_configure_window(conn, m_win,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        m_rect = rect;
    }
    // Put after the new geometry, since the server clips the image to the window's size at that
    // moment.
    put(part);
    if (!m_mapped) {
        xcb_map_window(conn, m_win);
        m_mapped = true;
        // An unmapped window keeps nothing that is drawn into it, so the whole picture is sent
        // once it is mapped.
        put(whole);
    }
    xcb_flush(conn);
    return true;
}

QImage X11PictureWindow::canvas(QSize size) {
    if (!m_x->ok() || size.isEmpty() || m_x->format() != QImage::Format_RGB32)
        return {};
    const qsizetype bpl = qsizetype(size.width()) * 4;
    if (!ensureMemory(static_cast<size_t>(bpl) * static_cast<size_t>(size.height())))
        return {};
    // The caller may draw at once, so the last put must be over. One who keeps a canvas across a
    // show() needs settle() before drawing into it again.
    settle();
    // Each canvas holds the memory, so that it stays valid after the window or a larger memory
    // has replaced it.
    auto* keep = new std::shared_ptr<Memory>(m_mem);
    return QImage(
        m_mem->block.data(), size.width(), size.height(), bpl, QImage::Format_RGB32,
        [](void* p) { delete static_cast<std::shared_ptr<Memory>*>(p); }, keep);
}

void X11PictureWindow::settle() {
    // The server may still be reading the last picture: not before a later reply.
    if (!m_putPending || !m_x->ok())
        return;
    // Any reply counted since the put proves that the server is past it: with 41 at the put and 42
    // now there is no wait. Otherwise a small request is made just for its reply.
    if (m_x->replies == m_repliesAtPut) {
        xcb_connection_t* conn = m_x->get();
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        ++m_x->replies;
    }
    m_putPending = false;
}

void X11PictureWindow::event(const xcb_generic_event_t& ev) {
    // The mask drops the top bit, which marks events sent by another client.
    if ((ev.response_type & 0x7F) != XCB_EXPOSE)
        return;
    const auto& e = reinterpret_cast<const xcb_expose_event_t&>(ev);
    // A count of 0 marks the last of a run of exposures, so the run costs one repaint of the whole
    // picture.
    if (e.count == 0 && e.window == m_win) {
        put(QRect(QPoint(0, 0), m_picture));
        xcb_flush(m_x->get());
    }
}

void X11PictureWindow::put(const QRect& part) {
    if (!m_mem || m_picture.isEmpty() || part.isEmpty())
        return;
    // The server derives the line length from this full width, so it must be the picture's and not
    // the part's; the block itself may be larger.
    const auto w = static_cast<uint16_t>(m_picture.width());
    const auto h = static_cast<uint16_t>(m_picture.height());
    const auto x = static_cast<int16_t>(part.x());
    const auto y = static_cast<int16_t>(part.y());
    xcb_shm_put_image(m_x->get(), m_win, m_gc, w, h, static_cast<uint16_t>(x),
                      static_cast<uint16_t>(y), static_cast<uint16_t>(part.width()),
                      static_cast<uint16_t>(part.height()), x, y, m_x->depth(),
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_mem->block.segment(), 0);
    m_putPending = true;
    m_repliesAtPut = m_x->replies;
}

bool X11PictureWindow::ensureMemory(size_t size) {
    if (m_mem && m_mem->block.size() >= size)
        return true;
    m_mem.reset();
    // The new memory holds no picture yet: an empty size stops put() from showing it and makes the
    // next show() send everything.
    m_picture = QSize();
    const char* why = nullptr;
    SharedBlock block(*m_x, size, "lupe-view", &why);
    // No put has read from the new block, so there is nothing to wait for.
    m_putPending = false;
    if (!block)
        return false;
    m_mem = std::make_shared<Memory>(Memory{m_x, std::move(block)});
    return true;
}

} // namespace platform::x11
