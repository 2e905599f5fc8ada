/*
 * Asks the server where the pointer is and whether its left button is down, with one round trip a
 * question. Both go through query(), which also raises the connection's reply count; position()
 * alone keeps state between calls.
 */
#include "pointer.h"

namespace platform::x11 {

namespace {
Reply<xcb_query_pointer_reply_t> query(Connection& x) {
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), x.root()), nullptr));
    ++x.replies;
    return r;
}
} // namespace

std::optional<QPoint> Pointer::position() {
    if (!m_x.ok())
        return std::nullopt;
    const auto r = query(m_x);
    if (r == nullptr)
        return std::nullopt;
    // The flag limits the log to one line for each crossing, however often the position is asked.
    if (!r->same_screen) {
        // On another X screen of the same server: our screen keeps the last position.
        if (!m_away)
            qCInfo(lcPlatform) << "the pointer is on another X screen: the view stays where it was";
        m_away = true;
        // This is (0, 0) until the pointer has been seen on our screen.
        return m_last;
    }
    if (m_away)
        qCInfo(lcPlatform) << "the pointer is back on our X screen";
    m_away = false;
    m_last = QPoint(r->root_x, r->root_y);
    return m_last;
}

std::optional<bool> Pointer::leftButtonDown() {
    if (!m_x.ok())
        return std::nullopt;
    const auto r = query(m_x);
    if (r == nullptr)
        return std::nullopt;
    return (r->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
}

} // namespace platform::x11
