// Moves the pointer as a mouse does (XTEST) along a line at a given rate and counts, from
// outside, how often the pixels of a screen rectangle change meanwhile: each burst of DAMAGE on
// the root window (which sees the drawing in every window over it) that touches the rectangle
// counts once, bursts being drawing at least 4 ms of server time apart.
//
//   view_changes X Y W H SECONDS HZ FROM_X FROM_Y TO_X TO_Y
//
// Prints "changes N per-second R" on DISPLAY's server.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct Rect {
    int x, y, w, h;
    bool touches(const xcb_rectangle_t& r) const {
        return r.x < x + w && x < r.x + r.width && r.y < y + h && y < r.y + r.height;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr, "usage: %s X Y W H SECONDS HZ FROM_X FROM_Y TO_X TO_Y\n", argv[0]);
        return 2;
    }
    int a[11];
    for (int i = 1; i < 11; ++i)
        a[i] = std::atoi(argv[i]);
    const Rect rect{a[1], a[2], a[3], a[4]};
    const double seconds = std::atof(argv[5]);
    const int hz = a[6];

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        std::fprintf(stderr, "no DAMAGE\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t d = xcb_generate_id(c);
    xcb_damage_create(c, d, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / hz);
    const int steps = int(seconds * hz);
    long changes = 0;
    bool counted = false;
    xcb_timestamp_t last = 0;
    const auto drain = [&] {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> own(ev, &std::free);
            if ((ev->response_type & 0x7F) != damage->first_event + XCB_DAMAGE_NOTIFY)
                continue;
            const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
            if (!rect.touches(n->area))
                continue;
            if (!counted || n->timestamp - last >= 4) {
                ++changes;
                counted = true;
                last = n->timestamp;
            }
        }
    };
    for (int i = 0; i <= steps; ++i) {
        const int x = a[7] + (a[9] - a[7]) * i / steps;
        const int y = a[8] + (a[10] - a[8]) * i / steps;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y),
                            0);
        xcb_flush(c);
        drain();
        std::this_thread::sleep_until(start + period * (i + 1));
    }
    drain();
    xcb_damage_destroy(c, d);
    xcb_disconnect(c);
    std::printf("changes %ld per-second %.1f\n", changes, changes / seconds);
    return 0;
}
