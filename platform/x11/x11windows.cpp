#include "x11windows.h"

#include "connection.h"
#include "picturewindow.h"
#include "pointer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::x11 {

X11Windows::X11Windows(std::shared_ptr<Connection> x)
    : m_x(std::move(x)), m_pointer(std::make_unique<Pointer>(*m_x)) {}

X11Windows::~X11Windows() {
    m_x->readFromLoop(this, false);
}

bool X11Windows::leftButtonDown() {
    const std::optional<bool> down = m_pointer->leftButtonDown();
    // What came before the reply, now in the connection's queue, where the event loop's watch
    // on its socket does not see it (a picture window uncovered while the view rests).
    m_x->readEvents();
    if (down)
        return *down;
    return QtWindows::leftButtonDown();
}

std::unique_ptr<PictureWindow> X11Windows::createPictureWindow(WId parent) {
    if (!m_x->ok() || !m_x->extensions().shm || m_x->format() != QImage::Format_RGB32 ||
        parent == 0)
        return nullptr;
    auto w = std::make_unique<X11PictureWindow>(m_x, static_cast<xcb_window_t>(parent));
    if (!w->create()) {
        qCInfo(lcPlatform) << "the view is painted through Qt: its window has another depth";
        return nullptr;
    }
    return w;
}

void X11Windows::keepPictures(bool on) {
    // Uncovered pictures are painted again from the events read; with no picture window there
    // is nothing to read for.
    m_x->readFromLoop(this, on && X11PictureWindow::count() > 0);
}

void X11Windows::flush() {
    // Qt's own connection, not ours: that is where its window requests wait.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr)
        xcb_flush(x11->connection());
}

std::optional<QRect> X11Windows::topWindowAt(QPoint point) {
    // The root's children, bottom to top (a window manager's frames, or the programs' own
    // windows without one): the topmost mapped one at the point, menus and tooltips passed over.
    // Two round trips: the tree, then every child's geometry and attributes at once.
    constexpr std::size_t kMaxWindows = 512;
    if (!m_x->ok())
        return std::nullopt;
    xcb_connection_t* c = m_x->get();
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, m_x->root()), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())), kMaxWindows);
    std::vector<xcb_get_geometry_cookie_t> geometry(n);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(n);
    const std::size_t first = static_cast<std::size_t>(xcb_query_tree_children_length(tree.get()) -
                                                       static_cast<int>(n)); // the topmost n
    for (std::size_t i = 0; i < n; ++i) {
        geometry[i] = xcb_get_geometry(c, children[first + i]);
        attributes[i] = xcb_get_window_attributes(c, children[first + i]);
    }
    std::optional<QRect> found;
    for (std::size_t k = n; k-- > 0;) { // every reply is read, the found one's or not
        const Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry[k], nullptr));
        const Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, attributes[k], nullptr));
        if (found || !g || !a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect ||
            a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        if (r.contains(point))
            found = r;
    }
    ++m_x->replies;
    return found;
}

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}
} // namespace

bool X11Windows::setPanel(WId window, const std::optional<std::array<std::uint32_t, 12>>& strut) {
    // On Qt's connection, so that the properties come before Qt's own map request.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr || window == 0)
        return false;
    const auto w = static_cast<xcb_window_t>(window);
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t kind =
        atom(c, strut ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t partial = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t plain = atom(c, "_NET_WM_STRUT");
    if (type == XCB_ATOM_NONE || kind == XCB_ATOM_NONE || partial == XCB_ATOM_NONE ||
        plain == XCB_ATOM_NONE)
        return false;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 1, &kind);
    if (strut) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, partial, XCB_ATOM_CARDINAL, 32, 12,
                            strut->data());
        // The older property, for window managers that know only it: the first four values.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, plain, XCB_ATOM_CARDINAL, 32, 4,
                            strut->data());
    } else {
        xcb_delete_property(c, w, partial);
        xcb_delete_property(c, w, plain);
    }
    xcb_flush(c);
    return true;
}

} // namespace platform::x11
