#!/usr/bin/env python3
"""A fullscreen window showing the coordinate picture of lupe_e2e.RGBPattern: the pixel at (x, y)
is red x mod 256, green y mod 256, blue 0x80 + the high bits of x and y. GDK_BACKEND chooses a
native Wayland or an X11 window.
    pattern_window.py WIDTH HEIGHT [X Y]
covers the monitor at (X, Y) (default the first one), WIDTH x HEIGHT points, with the picture
of the screen from (X, Y) on. Where the window is scaled (each point N x N pixels), it draws
one value of the picture on each pixel, as a screen of N times the size in each direction has
them: the pixel at (x, y) of the window shows the picture's (N X + x, N Y + y).
Prints "ready" once the window has been drawn; after a line "redraw" on stdin it draws the
picture again, its top right pixel black every other time (a change, which the desktop sends to
its screen-sharing streams), and prints "ok". Runs with the system's python3 (python3-gi, python3-gi-cairo)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

import cairo  # noqa: E402


def pattern(w, h, x0=0, y0=0, scale=1):
    """The picture's pixels from (x0, y0) on, w x h of them, on a surface of `scale` pixels a
    point."""
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_RGB24, w)
    data = bytearray(stride * h)
    # A row is the XOR of a part that depends on x alone and one that depends on y alone.
    xs = bytearray(4 * w)
    for x in range(x0, x0 + w):
        i = 4 * (x - x0)
        xs[i] = ((x >> 8) & 7) << 3  # blue
        xs[i + 2] = x & 0xFF  # red
    xpart = int.from_bytes(xs, "little")
    for y in range(y0, y0 + h):
        ypart = int.from_bytes(bytes((0x80 | ((y >> 8) & 7), y & 0xFF, 0, 0)) * w, "little")
        data[(y - y0) * stride:(y - y0) * stride + 4 * w] = (xpart ^ ypart).to_bytes(4 * w,
                                                                                     "little")
    surface = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_RGB24, w, h, stride)
    surface.set_device_scale(scale, scale)
    return surface, data


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    x0, y0 = (int(v) for v in sys.argv[3:5]) if len(sys.argv) >= 5 else (0, 0)
    display = Gdk.Display.get_default()
    monitor = display.get_monitor_at_point(x0, y0)
    win = Gtk.Window()
    win.set_decorated(False)
    win.set_default_size(width, height)
    area = Gtk.DrawingArea()

    bumps = {"n": 0}
    drawn = {}  # the picture at the window's scale (which the desktop may change meanwhile)

    def draw(widget, cr):
        n = widget.get_scale_factor()
        if drawn.get("scale") != n:
            drawn.update(scale=n, picture=pattern(width * n, height * n, x0 * n, y0 * n, n))
        cr.set_source_surface(drawn["picture"][0], 0, 0)
        cr.paint()
        if bumps["n"] % 2:
            # The top right pixel, black on every other redraw.
            cr.set_source_rgb(0, 0, 0)
            cr.rectangle(width - 1 / n, 0, 1 / n, 1 / n)
            cr.fill()
        return False

    area.connect("draw", draw)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    shown = {"done": False}

    def on_draw_done(*_):
        if not shown["done"]:
            shown["done"] = True
            GLib.timeout_add(300, lambda: (print("ready", flush=True), False)[1])
        return False

    area.connect_after("draw", on_draw_done)

    def on_input(_fd, _condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "redraw":
            bumps["n"] += 1
            area.queue_draw()
            GLib.timeout_add(300, lambda: (print("ok", flush=True), False)[1])
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    monitors = [display.get_monitor(i) for i in range(display.get_n_monitors())]
    win.fullscreen_on_monitor(win.get_screen(), monitors.index(monitor))
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
