#pragma once

#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::x11 {

// A connection of its own to the X server that carries nothing but XInput 2 raw motion on the
// root window, read from the event loop as it comes. The backend's connection is then left
// alone between ticks: what else the server reports there (DAMAGE of a busy screen above all)
// is read in one go by the next tick instead of waking the loop for each event.
//
// After each call of its owner, the feed leaves its socket unwatched for a pace: a mouse that
// reports a thousand times a second wakes the loop once a pace, not at each report. What came
// meanwhile is read and told in one call at the pace's end; when nothing came, the socket is
// watched again, so that the first motion after a pause is told at once.
class MotionFeed {
public:
    // Opens the connection and selects raw motion; `moved` is called for the motions read, at
    // most once every `paceMs`. ok() says whether that worked (XInput 2.1 and a free client slot
    // needed).
    MotionFeed(std::function<void()> moved, int paceMs);
    ~MotionFeed();
    MotionFeed(const MotionFeed&) = delete;
    MotionFeed& operator=(const MotionFeed&) = delete;

    bool ok() const { return m_readable != nullptr; }

private:
    // Reads what came; true when a motion was among it. False also when the server is gone.
    bool drain();
    void tell();
    void paceEnded();

    xcb_connection_t* m_conn = nullptr;
    uint8_t m_opcode = 0;
    std::function<void()> m_moved;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_pace;
};

} // namespace platform::x11
