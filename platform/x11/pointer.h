#pragma once

#include "connection.h"

#include <QPoint>

#include <optional>

namespace platform::x11 {

// The pointer as the server knows it. Every question is a round trip; the events that came
// before its reply wait in the connection until its owner reads them (Connection::readEvents).
class Pointer {
public:
    explicit Pointer(Connection& x) : m_x(x) {}

    // The position on our screen; on another X screen of the same server, the last position it
    // had on ours.
    std::optional<QPoint> position();
    // Whether the left button is down, as the server sees it; nothing when it cannot be asked.
    std::optional<bool> leftButtonDown();

private:
    Connection& m_x;
    QPoint m_last;
    bool m_away = false;
};

} // namespace platform::x11
