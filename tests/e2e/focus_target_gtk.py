#!/usr/bin/python3
"""A small GTK 3 program with two text fields for the focus-following tests. It prints where
its own text caret is on the screen ("caret X Y", the top-left of the caret's rectangle)
whenever the caret moves or the focus changes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def entry_caret(entry):
    layout = entry.get_layout()
    lx, ly = entry.get_layout_offsets()
    index = entry.text_index_to_layout_index(entry.get_position())
    strong, _ = layout.get_cursor_pos(index)
    x = lx + strong.x // 1024
    y = ly + strong.y // 1024
    return entry, x, y


def view_caret(view):
    buf = view.get_buffer()
    it = buf.get_iter_at_mark(buf.get_insert())
    rect = view.get_iter_location(it)
    x, y = view.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, rect.x, rect.y)
    return view, x, y


def report(*_):
    def later():
        win = window.get_window()
        if win is None:
            return False
        for widget, caret in ((entry, entry_caret), (view, view_caret)):
            if widget.has_focus():
                w, x, y = caret(widget)
                alloc = w.translate_coordinates(window, x, y)
                ox, oy = win.get_origin()[1:]
                say("caret", ox + alloc[0], oy + alloc[1])
        return False
    GLib.idle_add(later)


Gtk.Settings.get_default().set_property("gtk-cursor-blink", False)
window = Gtk.Window(title="focus target gtk")
window.set_default_size(320, 160)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
entry = Gtk.Entry()
view = Gtk.TextView()
view.set_size_request(300, 80)
box.pack_start(entry, False, False, 0)
box.pack_start(view, True, True, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
entry.connect("notify::cursor-position", report)
entry.connect("focus-in-event", report)
view.connect("focus-in-event", report)
view.get_buffer().connect("mark-set", report)
view.get_buffer().connect("changed", report)
window.show_all()
say("ready")
sys.exit(Gtk.main())
