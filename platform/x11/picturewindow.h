#pragma once

#include "connection.h"
#include "sharedmemory.h"

#include "../windows.h"

#include <QRect>
#include <QSize>

#include <memory>

namespace platform::x11 {

// A child window of one of the program's windows, on the backend's connection, showing pictures
// through shared memory. It takes no input (the program's window gets it) and keeps what it
// showed in its memory, to paint again what gets uncovered.
class X11PictureWindow final : public PictureWindow, public EventListener {
public:
    X11PictureWindow(std::shared_ptr<Connection> x, xcb_window_t parent);
    ~X11PictureWindow() override;
    X11PictureWindow(const X11PictureWindow&) = delete;
    X11PictureWindow& operator=(const X11PictureWindow&) = delete;

    // Makes the window; false where the parent does not show the screen's own pixel format.
    bool create();

    bool inside(WId parent) const override { return parent == m_parent; }
    bool show(const QRect& rect, const QImage& picture, const QRect& changed) override;
    QImage canvas(QSize size) override;
    void settle() override;
    void event(const xcb_generic_event_t& ev) override;

    // How many live in this process.
    static int count() { return s_count; }

private:
    static inline int s_count = 0;

    // The shared memory and the connection it is attached on, kept alive by the canvases made
    // of it as long as by the window.
    struct Memory {
        std::shared_ptr<Connection> x;
        SharedBlock block;
    };

    bool ensureMemory(size_t size);
    // Paints the last picture again.
    void put(const QRect& part);

    std::shared_ptr<Connection> m_x;
    xcb_window_t m_parent;
    xcb_window_t m_win = 0;
    xcb_gcontext_t m_gc = 0;
    QRect m_rect;
    QSize m_picture;
    bool m_mapped = false;
    std::shared_ptr<Memory> m_mem;
    bool m_putPending = false;
    quint64 m_repliesAtPut = 0;
};

} // namespace platform::x11
