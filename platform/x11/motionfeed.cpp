#include "motionfeed.h"

#include "connection.h"

#include <QSocketNotifier>

#include <algorithm>

#include <xcb/xinput.h>

namespace platform::x11 {

MotionFeed::MotionFeed(std::function<void()> moved, int paceMs) : m_moved(std::move(moved)) {
    m_pace.setSingleShot(true);
    m_pace.setTimerType(Qt::PreciseTimer);
    m_pace.setInterval(std::max(paceMs, 0));
    QObject::connect(&m_pace, &QTimer::timeout, &m_pace, [this] { paceEnded(); });
    int screenNum = 0;
    m_conn = xcb_connect(nullptr, &screenNum);
    if (xcb_connection_has_error(m_conn) != 0)
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNum && it.rem > 0; ++i)
        xcb_screen_next(&it);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_input_id);
    if (it.rem == 0 || ext == nullptr || !ext->present)
        return;
    // The server takes XInput 2 requests only from a client that has told its version.
    Reply<xcb_input_xi_query_version_reply_t> v(xcb_input_xi_query_version_reply(
        m_conn, xcb_input_xi_query_version(m_conn, 2, 2), nullptr));
    if (v == nullptr || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 1))
        return;
    m_opcode = ext->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } m{{XCB_INPUT_DEVICE_ALL, 1}, uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)};
    xcb_input_xi_select_events(m_conn, it.data->root, 1, &m.head);
    xcb_flush(m_conn);
    m_readable =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read);
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, m_readable.get(), [this] {
        if (drain())
            tell();
    });
}

MotionFeed::~MotionFeed() {
    m_pace.stop();
    m_readable.reset();
    xcb_disconnect(m_conn); // also takes the selection away
}

bool MotionFeed::drain() {
    bool moved = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
        moved =
            moved || ((ev->response_type & 0x7F) == XCB_GE_GENERIC &&
                      reinterpret_cast<const xcb_ge_generic_event_t*>(ev)->extension == m_opcode);
        std::free(ev);
    }
    if (xcb_connection_has_error(m_conn) != 0) {
        // The server is gone: the backend's own connection tells the program.
        m_readable->setEnabled(false);
        m_pace.stop();
        return false;
    }
    return moved;
}

void MotionFeed::tell() {
    // The socket rests until the pace has passed; the pace starts after the call, so that the
    // owner's own work does not shorten it.
    m_readable->setEnabled(false);
    m_moved();
    m_pace.start();
}

void MotionFeed::paceEnded() {
    if (drain())
        tell();
    else if (xcb_connection_has_error(m_conn) == 0)
        m_readable->setEnabled(true); // nothing came: the next motion is told at once
}

} // namespace platform::x11
