/*
 * Opens a benchmark's own X connection and wraps a few requests on it. The constructor finds the
 * root window and looks up the client-list atom, which the later calls rely on. Queries block
 * until their reply comes, and a failed one reads as false, an empty list or no atom. Pointer
 * motion is only sent, so a caller that needs it handled calls sync afterwards.
 */
#include "xconn.h"

#include "procstat.h"

#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

using procstat::Reply;

XConn::XConn(const char* who) {
    int screenNum = 0;
    m_conn = xcb_connect(nullptr, &screenNum);
    if (xcb_connection_has_error(m_conn) != 0) {
        std::fprintf(stderr, "%s: cannot connect to the X server (is DISPLAY set?)\n", who);
        std::exit(1);
    }
    // The iterator starts at screen 0: with DISPLAY=:0.1, screenNum is 1 and a single step reaches
    // the second screen's root.
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNum && it.rem > 0; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_width = it.data->width_in_pixels;
    m_height = it.data->height_in_pixels;
    m_clientList = atom("_NET_CLIENT_LIST");
}

XConn::~XConn() {
    xcb_disconnect(m_conn);
}

void XConn::movePointer(int x, int y) {
    // Detail 0 makes the coordinates absolute on the root window, not relative to the present
    // position.
    xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    // xcb buffers requests, so without the flush the motion could wait until a later call sends
    // it.
    xcb_flush(m_conn);
}

void XConn::sync() {
    // The server handles a connection's requests in order, so this reply proves the earlier ones
    // are done; its content doesn't matter.
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

bool XConn::viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
    return a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<xcb_window_t> XConn::clients(bool orTopLevels) {
    std::vector<xcb_window_t> out;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    // A missing property comes back with format 0. With format 32, value_len counts windows, not
    // bytes.
    if (list != nullptr && list->format == 32 && list->value_len > 0) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        out.assign(ids, ids + list->value_len);
        return out;
    }
    if (!orTopLevels)
        return out;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (tree != nullptr) {
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        out.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
    }
    return out;
}

xcb_atom_t XConn::atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace bench
