#include "x11windows.h"

#include "connection.h"
#include "picturewindow.h"
#include "pointer.h"

#include <QGuiApplication>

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

} // namespace platform::x11
