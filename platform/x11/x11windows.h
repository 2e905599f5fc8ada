#pragma once

#include "../qt/qtwindows.h"

#include <memory>

namespace platform::x11 {

class Connection;
class Pointer;

// The program's windows on an X server: as Qt does them, and besides that picture windows
// through shared memory (where the screen has 32-bit pixels), the left button as the server
// sees it, and Qt's queue of window requests flushed on demand.
class X11Windows final : public QtWindows {
public:
    explicit X11Windows(std::shared_ptr<Connection> x);
    ~X11Windows() override;

    std::unique_ptr<PictureWindow> createPictureWindow(WId parent) override;
    void keepPictures(bool on) override;
    void flush() override;
    bool setPanel(WId window, const std::optional<std::array<std::uint32_t, 12>>& strut) override;
    std::optional<QRect> topWindowAt(QPoint point) override;

protected:
    // After a window manager's move Qt still counts the left button as held, since the move
    // took its release: the server's own state counts.
    bool leftButtonDown() override;

private:
    std::shared_ptr<Connection> m_x;
    std::unique_ptr<Pointer> m_pointer;
};

} // namespace platform::x11
