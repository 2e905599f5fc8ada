/*
 * Forwards each screen question to one of three helpers built on one shared connection: the
 * pointer, the copier (layout and pixels) and the changes.
 */
#include "x11screen.h"

#include "changes.h"
#include "connection.h"
#include "copy.h"
#include "pointer.h"

namespace platform::x11 {

// Members initialise in the header's order: m_x precedes the helpers made from it, and m_pointer
// precedes m_changes, which is handed it.
X11Screen::X11Screen(std::shared_ptr<Connection> x)
    : m_x(std::move(x)), m_pointer(std::make_unique<Pointer>(*m_x)),
      m_copier(std::make_unique<Copier>(*m_x)),
      m_changes(std::make_unique<Changes>(*m_x, *m_pointer)) {}

// Defined here because unique_ptr needs the helpers' complete types to delete them.
X11Screen::~X11Screen() = default;

// A connection with Format_Invalid still yields a usable format, RGB32.
QImage::Format X11Screen::format() const {
    return m_x->format() != QImage::Format_Invalid ? m_x->format() : QImage::Format_RGB32;
}

std::optional<ScreenLayout> X11Screen::layout() {
    return m_copier->layout();
}

bool X11Screen::copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                     RasterOp rop) {
    return m_copier->copy(dst, at, rect, layout, rop);
}

std::optional<QPoint> X11Screen::pointer() {
    return m_pointer->position();
}

bool X11Screen::changed(const QRect& rect) {
    return m_changes->changed(rect);
}

// The screen keeps ownership, so the pointer dies with it.
ScreenWatch* X11Screen::watch() {
    return m_changes->watches() ? m_changes.get() : nullptr;
}

bool X11Screen::followMotion(std::function<void()> moved, int paceMs) {
    return m_changes->followMotion(std::move(moved), paceMs);
}

bool X11Screen::usesSharedMemory() const {
    return m_copier->usesSharedMemory();
}

int X11Screen::errors() const {
    return m_x->errors();
}

} // namespace platform::x11
