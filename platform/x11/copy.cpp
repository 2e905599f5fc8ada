/*
 * Copies rectangles of the root window into a caller's image. The caller takes layout() first and
 * hands the result to copy(), which passes the monitors to blitFromMonitors together with a reader
 * that fetches one piece from the server. That reader goes through a shared block while m_shm
 * holds, and through GetImage once an attach has failed. The round trips raise the connection's
 * reply count, by which X11PictureWindow knows that its own memory is free again.
 */
#include "copy.h"

#include "../blit.h"

#include <xcb/randr.h>

namespace platform::x11 {

Copier::Copier(Connection& x) : m_x(x), m_shm(x.extensions().shm) {}

bool Copier::ensureBlock(size_t size) {
    if (!m_shm)
        return false;
    // A block serves smaller pieces too: at 32 bits, one made for 1920x1080 (8294400 bytes) is
    // reused for 800x600 (1920000 bytes).
    if (m_block && m_block.size() >= size)
        return true;
    m_block = SharedBlock();
    const char* why = nullptr;
    m_block = SharedBlock(m_x, size, "lupe-capture", &why);
    if (!m_block) {
        // Once an attach has failed, copies go through GetImage.
        m_shm = false;
        qCInfo(lcCapture) << "shared memory not usable (" << why
                          << "): the screen is copied with GetImage";
        return false;
    }
    return true;
}

bool Copier::refreshLayout() {
    // The root's geometry and the monitors: one round trip, made only after a change.
    xcb_connection_t* conn = m_x.get();
    const bool randr = m_x.extensions().randr;
    // Both requests go out before either reply is awaited, which is what keeps this to one round
    // trip.
    const auto gc = xcb_get_geometry(conn, m_x.root());
    xcb_randr_get_monitors_cookie_t mc{};
    if (randr)
        mc = xcb_randr_get_monitors(conn, m_x.root(), 1);
    Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn, gc, nullptr));
    Reply<xcb_randr_get_monitors_reply_t> mons(
        randr ? xcb_randr_get_monitors_reply(conn, mc, nullptr) : nullptr);
    ++m_x.replies;
    // The old monitors stay in place here, and layout() does not mark the change as seen, so its
    // next call asks again.
    if (geom == nullptr)
        return false;
    const QRect rootRect(0, 0, geom->width, geom->height);
    m_monitors.clear();
    if (mons != nullptr) {
        for (auto m = xcb_randr_get_monitors_monitors_iterator(mons.get()); m.rem > 0;
             xcb_randr_monitor_info_next(&m)) {
            // A monitor never reaches beyond the root window: the copy must not either.
            const QRect r = QRect(m.data->x, m.data->y, m.data->width, m.data->height) & rootRect;
            if (!r.isEmpty())
                m_monitors.push_back(r);
        }
    }
    // Without RandR, or with no monitor inside the root, the whole root counts as one monitor, so
    // a success never leaves the list empty.
    if (m_monitors.isEmpty())
        m_monitors.push_back(rootRect);
    return true;
}

std::optional<ScreenLayout> Copier::layout() {
    if (!m_x.ok() || m_x.format() == QImage::Format_Invalid)
        return std::nullopt;
    // Notifies that have already arrived must be counted before the comparison, or a stale layout
    // would pass as current.
    m_x.readEvents();
    if (!m_layoutKnown || m_layoutSeen != m_x.layoutChanges()) {
        // Seen before the question, so a change while it is asked is asked again.
        const quint64 seen = m_x.layoutChanges();
        if (!refreshLayout())
            return std::nullopt;
        m_layoutSeen = seen;
        m_layoutKnown = true;
    }
    return ScreenLayout{m_monitors};
}

bool Copier::copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                  RasterOp rop) {
    if (!m_x.ok() || rect.isEmpty())
        return false;
    xcb_connection_t* conn = m_x.get();
    const QImage::Format format = m_x.format();
    Reply<xcb_get_image_reply_t> plain; // keeps a plain reply's pixels alive until stored
    const auto read = [&](const QRect& piece) -> QImage {
        // Lines are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 4 units or 16
        // bytes.
        const int bpl = bytesPerLine(piece.width());
        const size_t size = static_cast<size_t>(bpl) * static_cast<size_t>(piece.height());
        const auto x = static_cast<int16_t>(piece.x());
        const auto y = static_cast<int16_t>(piece.y());
        const auto w = static_cast<uint16_t>(piece.width());
        const auto h = static_cast<uint16_t>(piece.height());
        // A failed attach turns m_shm off and falls through, so this same piece is still read with
        // GetImage.
        if (ensureBlock(size)) {
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                conn,
                xcb_shm_get_image(conn, m_x.root(), x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  m_block.segment(), 0),
                nullptr));
            ++m_x.replies;
            if (r == nullptr)
                return {};
            // The image wraps the block without copying it, so its pixels hold only until the next
            // piece is read.
            return QImage(m_block.data(), piece.width(), piece.height(), bpl, format);
        }
        plain.reset(xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.root(), x, y, w, h, ~0u),
            nullptr));
        ++m_x.replies;
        // A reply shorter than the computed size would let the image read past its end.
        if (plain == nullptr || xcb_get_image_data_length(plain.get()) < static_cast<int>(size))
            return {};
        return QImage(xcb_get_image_data(plain.get()), piece.width(), piece.height(), bpl, format);
    };
    return blitFromMonitors(dst, at, rect, layout.monitors, rop, read);
}

} // namespace platform::x11
