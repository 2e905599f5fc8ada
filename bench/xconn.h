// The benchmarks' own connection to the X server of DISPLAY.

#pragma once

#include <xcb/xcb.h>

#include <vector>

namespace bench {

class XConn {
public:
    // Ends the program with a message naming `who` when there is no X server.
    explicit XConn(const char* who);
    ~XConn();
    XConn(const XConn&) = delete;
    XConn& operator=(const XConn&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Moves the pointer as a mouse does (XTEST motion, which programs see as device motion),
    // not by warping it.
    void movePointer(int x, int y);
    // Waits until the server has handled everything sent so far.
    void sync();
    // Whether window w is viewable.
    bool viewable(xcb_window_t w);
    // The windows the window manager manages (_NET_CLIENT_LIST); where that list is empty or
    // missing and `orTopLevels` is set, the top-level windows (a server without a manager).
    std::vector<xcb_window_t> clients(bool orTopLevels = false);

protected:
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;

private:
    int m_width = 0;
    int m_height = 0;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
};

} // namespace bench
