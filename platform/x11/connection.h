#pragma once

#include <QImage>
#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class QSocketNotifier;

Q_DECLARE_LOGGING_CATEGORY(lcCapture)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace platform::x11 {

// Frees an xcb reply when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Receives the events of the connection as they are read.
class EventListener {
public:
    virtual void event(const xcb_generic_event_t& ev) = 0;

protected:
    ~EventListener() = default;
};

// The backend's own connection to the X server and what it found there: the root window, its
// pixel format, the extensions it can use. It reads the events (for every listener) and the
// errors that the backend's requests caused, each kind of which is logged once.
class Connection {
public:
    // Connects to the display in DISPLAY; ok() says whether that worked.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_conn != nullptr && xcb_connection_has_error(m_conn) == 0; }
    xcb_connection_t* get() const { return m_conn; }
    xcb_window_t root() const { return m_root; }
    // The format whose pixels are the root window's unchanged, or Format_Invalid.
    QImage::Format format() const { return m_format; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    uint8_t depth() const { return m_depth; }

    // What the server offers that the backend uses.
    struct Extensions {
        bool shm = false; // MIT-SHM 1.2 over a local socket: memory passed by descriptor
        bool randr = false;
        uint8_t randrEventBase = 0;
        bool damage = false; // DAMAGE 1.1 with XFixes 2 for its regions
        uint8_t damageEventBase = 0;
        bool xinput = false; // XInput 2.1: raw motion on the root window
        uint8_t xinputOpcode = 0;
    };
    const Extensions& extensions() const { return m_ext; }

    // Counts the layout's changes (the root's ConfigureNotify and RandR's notifies), read with
    // the events: whoever keeps something of the layout compares it with what it saw.
    quint64 layoutChanges() const { return m_layoutChanges; }

    // Reads the events and errors that have arrived, without waiting for more.
    void readEvents();
    void listen(EventListener* l) { m_listeners.push_back(l); }
    void unlisten(EventListener* l) { std::erase(m_listeners, l); }

    // While anyone asks for it, the events are read as they arrive, from the event loop.
    void readFromLoop(const void* who, bool on);

    // A count of the replies read: memory given to the server by a request may be written
    // again once a reply to a later request has come, since the server has handled the one
    // before.
    quint64 replies = 0;

    // The X errors that requests on this connection have caused so far.
    int errors() const { return m_errors; }

private:
    void probe();
    void error(const xcb_generic_error_t& e);

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    int m_bitsPerPixel = 0;
    uint8_t m_depth = 0;
    Extensions m_ext;
    quint64 m_layoutChanges = 0;
    std::vector<EventListener*> m_listeners;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::set<const void*> m_readers;
    int m_errors = 0;
    std::set<std::tuple<uint8_t, uint8_t, uint16_t>> m_errorKinds;
};

// Why the program cannot show its windows on the X display in DISPLAY (none there, or a depth
// we cannot show), as one line for the user; nothing when it can.
std::optional<std::string> displayProblem();

// From here on, the program ends with one line on stderr and status 1 when its X server goes,
// as Qt's own reading of the server ends it. A GTK platform theme (chosen on GNOME) reads the
// server through Xlib as well and may notice first; the handler it leaves in Xlib ends the
// program without a word. Xlib's handler is one for the whole process: this one is set after
// the theme's (call it once the application object exists).
void endWithTheServer();

} // namespace platform::x11
