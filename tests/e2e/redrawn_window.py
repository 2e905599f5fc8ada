#!/usr/bin/env python3
"""A window of 400 x 160 points whose picture changes RATE times a second:
`redrawn_window.py RATE`. GDK_BACKEND chooses a native Wayland or an X11 window. Prints "ready"
once it is shown. What a desktop pays for a window that keeps changing (bench/wayland_cpu.py).
Runs with the system's python3 (python3-gi, python3-gi-cairo)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    rate = float(sys.argv[1])
    win = Gtk.Window(title="redrawn")
    area = Gtk.DrawingArea()
    area.set_size_request(400, 160)
    win.add(area)
    drawn = [0]

    def draw(_area, cr):
        cr.set_source_rgb(drawn[0] & 1, 0.3, 0.5)
        cr.paint()

    def tick():
        drawn[0] += 1
        area.queue_draw()
        return True

    area.connect("draw", draw)
    win.connect("destroy", Gtk.main_quit)
    win.connect("map-event", lambda *_: GLib.timeout_add(
        200, lambda: (print("ready", flush=True), False)[1]))
    GLib.timeout_add(max(1, int(1000 / rate)), tick)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
