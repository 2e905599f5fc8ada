// Moves the pointer as a mouse does (XTEST) along a line at a given rate and counts, from
// outside, how often the pixels of a screen rectangle change meanwhile: each burst of DAMAGE on
// the root window (which sees the drawing in every window over it) that touches the rectangle
// counts once, bursts being drawing at least 4 ms of server time apart.
//
//   view_changes X Y W H SECONDS HZ FROM_X FROM_Y TO_X TO_Y
//
// Prints "changes N per-second R" on DISPLAY's server. With --step, it measures instead how
// long a step of the pointer from rest takes to show: REPEATS times, the pointer rests a second
// at (FROM_X, FROM_Y) or DX pixels right of it (in turn), then steps to the other place, and the
// time to the first drawing on the rectangle is taken:
//
//   view_changes --step X Y W H REPEATS FROM_X FROM_Y DX
//
// Prints "step-to-view ms: min M median M p90 M max M".

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Rect {
    int x, y, w, h;
    bool touches(const xcb_rectangle_t& r) const {
        return r.x < x + w && x < r.x + r.width && r.y < y + h && y < r.y + r.height;
    }
};

} // namespace

int step(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--step")
        return step(argc - 1, argv + 1);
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

namespace {

// The first drawing on `rect` reported after now, waited for up to `timeoutMs`; false when none.
bool waitForDrawing(xcb_connection_t* c, uint8_t damageEvent, const Rect& rect, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> own(ev, &std::free);
            if ((ev->response_type & 0x7F) == damageEvent &&
                rect.touches(reinterpret_cast<const xcb_damage_notify_event_t*>(ev)->area))
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(left));
    }
}

} // namespace

int step(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: view_changes --step X Y W H REPEATS FROM_X FROM_Y DX\n");
        return 2;
    }
    int a[9];
    for (int i = 1; i < 9; ++i)
        a[i] = std::atoi(argv[i]);
    const Rect rect{a[1], a[2], a[3], a[4]};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || !damage->present)
        return 1;
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t d = xcb_generate_id(c);
    xcb_damage_create(c, d, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const auto move = [&](int x, int y) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y),
                            0);
        xcb_flush(c);
    };
    move(a[6], a[7]);
    std::vector<double> ms;
    for (int i = 0; i < a[5]; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));                // at rest
        waitForDrawing(c, damage->first_event + XCB_DAMAGE_NOTIFY, rect, 0); // drops the old
        const auto t0 = std::chrono::steady_clock::now();
        move(a[6] + (i % 2 == 0 ? a[8] : 0), a[7]);
        if (waitForDrawing(c, damage->first_event + XCB_DAMAGE_NOTIFY, rect, 1000))
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
    }
    xcb_damage_destroy(c, d);
    xcb_disconnect(c);
    if (ms.empty()) {
        std::printf("step-to-view: no change seen\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("step-to-view ms (%zu steps): min %.1f median %.1f p90 %.1f max %.1f\n", ms.size(),
                ms.front(), ms[ms.size() / 2], ms[(ms.size() - 1) * 9 / 10], ms.back());
    return 0;
}
