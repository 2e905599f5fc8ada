#!/usr/bin/python3
"""A picture of text, as an image viewer shows one: `picture_text.py TITLE WORD LINE...` draws the
lines black at 16 px on paper (a page's light cream, as a photograph of one shows it) in a window
without decoration, as pixels only (no text on the
accessibility bus), and prints "ready X Y" once shown, X Y the middle of the first WORD in the
window. Runs with the system's python3 (python3-gi, python3-gi-cairo)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

LEFT, TOP, SIZE, SPACING = 20, 20, 16, 22
PAPER = (0xf2 / 255, 0xea / 255, 0xd3 / 255)


def main():
    title, word, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
    win = Gtk.Window(title=title)
    win.set_decorated(False)
    area = Gtk.DrawingArea()
    area.set_size_request(560, TOP * 2 + SPACING * len(lines))
    found = []

    def draw(_widget, cr):
        cr.set_source_rgb(*PAPER)
        cr.paint()
        cr.set_source_rgb(0, 0, 0)
        cr.select_font_face("DejaVu Sans")
        cr.set_font_size(SIZE)
        for i, line in enumerate(lines):
            baseline = TOP + i * SPACING + SIZE
            cr.move_to(LEFT, baseline)
            cr.show_text(line)
            if not found and f" {word} " in f" {line} ":
                before = line[:f" {line} ".index(f" {word} ")]
                x = LEFT + cr.text_extents(before + " ").x_advance if before else LEFT
                found.append((int(x + cr.text_extents(word).x_advance / 2),
                              baseline - SIZE // 3))
        return False

    area.connect("draw", draw)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)

    def ready():
        if not found:
            return True
        print("ready %d %d" % found[0], flush=True)
        return False

    win.connect("map-event", lambda *_: GLib.timeout_add(200, ready))
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
