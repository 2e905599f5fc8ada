#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::x11 {

// A connection of its own to the X server that carries nothing but XInput 2 raw motion on the
// root window, read from the event loop as it comes. The backend's connection is then left
// alone between ticks: what else the server reports there (DAMAGE of a busy screen above all)
// is read in one go by the next tick instead of waking the loop for each event.
class MotionFeed {
public:
    // Opens the connection and selects raw motion; `moved` is called once for each batch of
    // motions read. ok() says whether that worked (XInput 2.1 and a free client slot needed).
    explicit MotionFeed(std::function<void()> moved);
    ~MotionFeed();
    MotionFeed(const MotionFeed&) = delete;
    MotionFeed& operator=(const MotionFeed&) = delete;

    bool ok() const { return m_readable != nullptr; }

private:
    void read();

    xcb_connection_t* m_conn = nullptr;
    uint8_t m_opcode = 0;
    std::function<void()> m_moved;
    std::unique_ptr<QSocketNotifier> m_readable;
};

} // namespace platform::x11
