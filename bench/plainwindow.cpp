// The floor of drawing on a desktop: a plain X11 window that puts a picture through shared
// memory (as Lupe's view does) and nothing else. Used by bench/wayland_cpu.py (what a window
// redrawn at a rate costs the desktop) and bench/pointer_latency.py (how soon a change of any
// X11 window shows after the pointer stepped).
//
// usage: lupe_plainwindow X Y W H RATE
//   RATE > 0: the window's top left 4 x 4 pixels change RATE times a second.
//   RATE = 0: they change once for each line on stdin; after each change has reached the X
//             server, its time (CLOCK_MONOTONIC, seconds) is printed.
// The window is override-redirect, so it lies at (X, Y). "ready" is printed once it is mapped.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s X Y W H RATE\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const double rate = std::atof(argv[5]);
    if (w < 4 || h < 4 || rate < 0) {
        std::fprintf(stderr, "%s: the window needs at least 4 x 4 pixels\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "%s: no X server\n", argv[0]);
        xcb_disconnect(c);
        return 1;
    }
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    const uint32_t values[] = {s->black_pixel, 1};
    xcb_create_window(c, s->root_depth, win, s->root, int16_t(x), int16_t(y), uint16_t(w),
                      uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, win);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, win, 0, nullptr);

    // A 4 x 4 picture in shared memory, as Lupe puts its view (the amount drawn does not change
    // what the desktop pays: the whole 400 x 160 costs the same).
    constexpr int side = 4;
    const int id = shmget(IPC_PRIVATE, side * side * 4, IPC_CREAT | 0600);
    if (id < 0) {
        std::perror("shmget");
        xcb_disconnect(c);
        return 1;
    }
    auto* pixels = static_cast<uint32_t*>(shmat(id, nullptr, 0));
    shmctl(id, IPC_RMID, nullptr);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, uint32_t(id), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    int drawn = 0;
    double next = now();
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        int timeout = -1;
        if (rate > 0)
            timeout = std::max(0, int((next - now()) * 1000));
        poll(rate > 0 ? fds + 1 : fds, rate > 0 ? 1 : 2, timeout);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            std::free(e);
        if (xcb_connection_has_error(c))
            break;
        bool draw = false;
        if (rate == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char line[64];
            if (std::fgets(line, sizeof line, stdin) == nullptr)
                break;
            draw = true;
        }
        if (rate > 0 && now() >= next) {
            draw = true;
            next = std::max(next + 1.0 / rate, now());
        }
        if (!draw)
            continue;
        const uint32_t colour = (++drawn & 1) != 0 ? 0xff2040c0 : 0xffc04020;
        for (int i = 0; i < side * side; ++i)
            pixels[i] = colour;
        xcb_shm_put_image(c, win, gc, side, side, 0, 0, side, side, 0, 0, s->root_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (rate == 0) {
            std::printf("%.6f\n", now());
            std::fflush(stdout);
        }
    }
    xcb_shm_detach(c, seg);
    shmdt(pixels);
    xcb_disconnect(c);
    return 0;
}
