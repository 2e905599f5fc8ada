#!/usr/bin/env python3
"""A fullscreen window showing the coordinate picture of lupe_e2e.RGBPattern: the pixel at (x, y)
is red x mod 256, green y mod 256, blue 0x80 + the high bits of x and y. GDK_BACKEND chooses a
native Wayland or an X11 window. Prints "ready" once the window has been drawn. Runs with the
system's python3 (python3-gi, python3-gi-cairo)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

import cairo  # noqa: E402


def pattern(w, h):
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_RGB24, w)
    data = bytearray(stride * h)
    for y in range(h):
        row = bytearray(4 * w)
        g = y & 0xFF
        yb = 0x80 | ((y >> 8) & 7)
        for x in range(w):
            i = 4 * x
            row[i] = (((x >> 8) & 7) << 3) ^ yb  # blue
            row[i + 1] = g
            row[i + 2] = x & 0xFF
        data[y * stride:y * stride + 4 * w] = row
    return cairo.ImageSurface.create_for_data(data, cairo.FORMAT_RGB24, w, h, stride), data


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    surface, _keep = pattern(width, height)
    win = Gtk.Window()
    win.set_decorated(False)
    win.set_default_size(width, height)

    def draw(_w, cr):
        cr.set_source_surface(surface, 0, 0)
        cr.paint()
        return False

    area = Gtk.DrawingArea()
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
    win.fullscreen()
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
