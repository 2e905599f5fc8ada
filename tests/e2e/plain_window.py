#!/usr/bin/python3
"""An empty GTK 3 window: `plain_window.py TITLE WIDTH HEIGHT`, its content WIDTH x HEIGHT points
(GTK scales points to pixels as the desktop's settings say). Prints "ready" once it is shown.
Runs with the system's python3 (python3-gi)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    win = Gtk.Window(title=sys.argv[1])
    win.set_decorated(False)
    area = Gtk.DrawingArea()
    area.set_size_request(int(sys.argv[2]), int(sys.argv[3]))
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    win.connect("map-event", lambda *_: GLib.timeout_add(
        200, lambda: (print("ready", flush=True), False)[1]))
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
