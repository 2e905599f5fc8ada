"""The view's context menu and the keys on the real windows: the zoom keys, each menu item, copy
(read back from the clipboard) and save (through the file dialog) give the exact view picture.

usage: test_menu.py LUPE_BINARY
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

POINTER = (900, 800)  # over the test picture, far from lupe's window


def full_view(screen, z, pointer, inverted=False):
    """The view's picture as copy and save give it: expected_view with the marker square
    filled from the screen too (the marker is not part of the picture)."""
    _, c, w, h, _ = e2e.ZOOMS[z]
    left, top = pointer[0] - c, pointer[1] - c
    out = []
    for y in range(e2e.VIEW_H):
        sy = top + y * h // e2e.VIEW_H
        for x in range(e2e.VIEW_W):
            p = screen.pattern(left + x * w // e2e.VIEW_W, sy)
            out.append(screen.rgb(screen.invert(p) if inverted else p))
    return out


def rgb_of_png(data):
    """The pixels of a PNG as (r, g, b) tuples, row by row, with its size."""
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=data,
                          capture_output=True, check=True).stdout.split()
    raw = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=data,
                         capture_output=True, check=True).stdout
    return (int(size[0]), int(size[1])), [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def clipboard_png(display, timeout=3.0):
    deadline = time.monotonic() + timeout
    while True:
        res = subprocess.run(["xclip", "-display", display, "-selection", "clipboard", "-t",
                              "image/png", "-o"], capture_output=True, timeout=10)
        if res.returncode == 0 and res.stdout.startswith(b"\x89PNG"):
            return res.stdout
        if time.monotonic() > deadline:
            raise AssertionError("no picture on the clipboard")
        time.sleep(0.1)


class MenuTest(e2e.LupeTestCase):

    def setUp(self):
        self.lupe.point(*POINTER)

    def key(self, *keys, window=None):
        e2e.run("xdotool", "windowactivate", "--sync", str(window or self.lupe.window), "key",
                "--delay", "60", *keys, display=self.display)

    def menu_item(self, ups, by_key=False):
        """Opens the menu with a right click on the view (or with the menu key, which leaves
        the pointer where it is) and chooses the item `ups` places from the menu's end."""
        if by_key:
            self.key("Menu")
        else:
            c = self.lupe.client()
            self.lupe.point(c["x"] + e2e.VIEW_X + 380, c["y"] + e2e.VIEW_Y + 150)
            e2e.run("xdotool", "click", "3", display=self.display)
        time.sleep(0.3)
        e2e.run("xdotool", "key", "--delay", "40", *(["Up"] * ups), "Return",
                display=self.display)
        time.sleep(0.2)
        self.lupe.point(*POINTER)

    def assertPicture(self, size, pixels, z, inverted=False):
        self.assertEqual(size, (e2e.VIEW_W, e2e.VIEW_H))
        want = full_view(self.screen, z, POINTER, inverted)
        bad = [(i % e2e.VIEW_W, i // e2e.VIEW_W, g, w)
               for i, (g, w) in enumerate(zip(pixels, want)) if g != w]
        self.assertFalse(bad, e2e.describe(bad) if bad else "")

    def test_zoom_keys(self):
        self.key("plus")
        self.assertView(2.5, POINTER)
        self.key("minus", "minus")
        self.assertView(1, POINTER)
        self.key("minus")  # at the bottom: stays
        self.assertView(1, POINTER)
        self.key("plus")
        self.assertView(2, POINTER)

    def test_menu_items(self):
        self.menu_item(4)  # "Invertieren"
        self.assertView(2, POINTER, inverted=True)
        self.menu_item(4)
        self.assertView(2, POINTER)
        self.menu_item(6)  # "800%"
        self.assertView(8, POINTER)
        self.menu_item(13)  # "Vergrößern"
        self.assertView(10, POINTER)
        self.menu_item(12)  # "Verkleinern"
        self.assertView(8, POINTER)
        self.menu_item(10)  # "200%"
        self.assertView(2, POINTER)

        # "Der Maus immer folgen" off: the view stays where it was.
        self.menu_item(1)
        frozen = self.lupe.view()
        self.lupe.point(POINTER[0] + 40, POINTER[1] + 20)
        time.sleep(3 * e2e.TICK)
        self.assertEqual(self.lupe.view(), frozen)
        self.menu_item(1)
        self.assertView(2, POINTER)

        # "Ansicht kopieren".
        subprocess.run(["xclip", "-display", self.display, "-selection", "clipboard", "-i",
                        "/dev/null"], check=True, timeout=10)
        self.menu_item(15, by_key=True)
        self.assertPicture(*rgb_of_png(clipboard_png(self.display)), 2)

    def test_copy_key_both_windows(self):
        self.lupe.zoom(4)
        self.lupe.click("INV")
        self.lupe.point(*POINTER)
        try:
            self.assertView(4, POINTER, inverted=True)
            self.key("ctrl+c")
            self.assertPicture(*rgb_of_png(clipboard_png(self.display)), 4, inverted=True)
        finally:
            self.lupe.click("INV")
            self.lupe.zoom(2)
            self.lupe.point(*POINTER)

        # The compact window takes the same keys.
        c = self.lupe.client()
        self.lupe.point(c["x"] + e2e.VIEW_X + 380, c["y"] + e2e.VIEW_Y + 150)
        e2e.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1", display=self.display)
        deadline = time.monotonic() + 5
        compact = None
        while compact is None and time.monotonic() < deadline:
            compact = next((w for w in self.lupe.visible_windows() if w != self.lupe.window),
                           None)
            time.sleep(0.05)
        self.assertIsNotNone(compact, "the compact window did not show")
        try:
            self.lupe.point(*POINTER)
            self.key("plus", window=compact)
            self.assertCompactView(compact, 2.5)
            self.key("ctrl+c", window=compact)
            self.assertPicture(*rgb_of_png(clipboard_png(self.display)), 2.5)
            self.key("minus", window=compact)
            self.assertCompactView(compact, 2)
        finally:
            info = e2e.window_info(self.display, compact)
            self.lupe.point(info["x"] + 300, info["y"] + 120)
            e2e.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1",
                    display=self.display)
            deadline = time.monotonic() + 5
            while self.lupe.window not in self.lupe.visible_windows():
                self.assertLess(time.monotonic(), deadline, "the main window did not come back")
                time.sleep(0.05)
            self.lupe.point(*POINTER)

    def assertCompactView(self, compact, z, timeout=3.0):
        """The compact window's view (at (4, 4), its marker 4 pixels further in) against the
        test picture."""
        d = e2e.ZOOMS[z][4] + 4
        want = full_view(self.screen, z, POINTER)
        deadline = time.monotonic() + timeout
        while True:
            shot = e2e.Shot(self.display, compact)
            got = [self.screen.rgb(p) for p in shot.region(4, 4, e2e.VIEW_W, e2e.VIEW_H)]
            bad = [(i % e2e.VIEW_W, i // e2e.VIEW_W, g, w)
                   for i, (g, w) in enumerate(zip(got, want)) if g != w
                   and not (d <= i % e2e.VIEW_W < d + e2e.MARKER and
                            d <= i // e2e.VIEW_W < d + e2e.MARKER)]
            if not bad or time.monotonic() > deadline:
                break
            time.sleep(e2e.TICK)
        self.assertFalse(bad, e2e.describe(bad) if bad else "")

    def test_save_key(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "ansicht")  # the dialog adds ".png"
            self.assertView(2, POINTER)
            self.key("ctrl+s")
            dialog = e2e.run("xdotool", "search", "--sync", "--onlyvisible", "--name",
                             "Ansicht speichern", display=self.display, timeout=10).split()[0]
            e2e.run("xdotool", "windowactivate", "--sync", dialog, "key", "ctrl+a",
                    display=self.display)
            e2e.run("xdotool", "type", "--delay", "20", path, display=self.display)
            e2e.run("xdotool", "key", "Return", display=self.display)
            deadline = time.monotonic() + 5
            while not os.path.exists(path + ".png") and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.2)
            with open(path + ".png", "rb") as f:
                self.assertPicture(*rgb_of_png(f.read()), 2)


class NoBusTest(e2e.LupeTestCase):
    """Without any D-Bus session: following the focus is off (one log line), the rest works."""

    @classmethod
    def setUpClass(cls):
        saved = dict(os.environ)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                          QT_LOGGING_RULES="lupe.a11y=true")
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        # An accessibility bus that an earlier program started on this display announces
        # itself on the root window, where libatspi would find it.
        e2e.run("xprop", "-root", "-remove", "AT_SPI_BUS", display=os.environ["DISPLAY"])
        try:
            super().setUpClass()
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def test_no_bus(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key", "--delay",
                "100", "ctrl+f", "ctrl+f", display=self.display)
        c = self.lupe.client()
        self.lupe.point(c["x"] + e2e.VIEW_X + 380, c["y"] + e2e.VIEW_Y + 150)
        e2e.run("xdotool", "click", "3", display=self.display)
        time.sleep(0.3)
        e2e.run("xdotool", "key", "Escape", display=self.display)
        self.assertView(2, POINTER)
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key", "ctrl+c",
                display=self.display)
        size, pixels = rgb_of_png(clipboard_png(self.display))
        self.assertEqual(size, (e2e.VIEW_W, e2e.VIEW_H))
        self.assertEqual(pixels, full_view(self.screen, 2, POINTER))
        lines = [ln for ln in self.lupe.output().splitlines() if ln.startswith("lupe.a11y")]
        self.assertEqual(len(lines), 1, self.lupe.output())


if __name__ == "__main__":
    e2e.main()
