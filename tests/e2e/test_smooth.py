""""Kanten glätten" on the real window: the key and the menu item switch the smoothing of the
view on and off; off, the view is exact again.

usage: test_smooth.py LUPE_BINARY
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from test_menu import clipboard_png, rgb_of_png  # noqa: E402

POINTER = (900, 800)  # over the test picture, far from lupe's window


def stripes(screen):
    """Black and white stripes across the screen, slanting 1:2: edges the smoothing changes
    (the coordinate picture's ramps of one level a pixel it leaves as they are)."""
    black, white = screen.pack((0, 0, 0)), screen.pack((255, 255, 255))
    return [[white if (x + 2 * y) // 7 % 2 else black for x in range(screen.width)]
            for y in range(screen.height)]


class SmoothTest(e2e.LupeTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with e2e.XConnection(cls.display) as x:
            x.set_root_picture(stripes(cls.screen))

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.screen.put_pattern()

    def key(self, *keys):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key",
                "--delay", "60", *keys, display=self.display)

    def menu_item_smooth(self):
        """Right click on the view, then "Kanten glätten", second from the menu's end."""
        c = self.lupe.client()
        self.lupe.point(c["x"] + e2e.VIEW_X + 380, c["y"] + e2e.VIEW_Y + 150)
        e2e.run("xdotool", "click", "3", display=self.display)
        time.sleep(0.3)
        e2e.run("xdotool", "key", "--delay", "40", "Up", "Up", "Return", display=self.display)
        time.sleep(0.2)
        self.lupe.point(*POINTER)

    def view_when(self, settled):
        """The view once settled(view) holds (or after three seconds)."""
        deadline = time.monotonic() + 3
        while True:
            time.sleep(2 * e2e.TICK)
            view = self.lupe.view()
            if settled(view) or time.monotonic() > deadline:
                return view

    @staticmethod
    def colours(view):
        """The colours of a row below the marker."""
        return len(set(view[120 * e2e.VIEW_W:121 * e2e.VIEW_W]))

    def assertSmooth(self, exact):
        """Not the exact view, and greys between black and white (the exact view has those
        two alone)."""
        view = self.view_when(lambda v: v != exact and self.colours(v) > 2)
        self.assertNotEqual(view, exact, "the view is not smoothed")
        self.assertGreater(self.colours(view), 2)

    def assertExact(self, exact):
        view = self.view_when(lambda v: v == exact)
        self.assertEqual(view, exact, "the view is not exact again")

    def test_key_and_menu_item(self):
        for z in (10, 2.5):
            with self.subTest(zoom=z):
                self.lupe.zoom(z)
                self.lupe.point(*POINTER)
                exact = self.view_when(lambda v: self.colours(v) == 2)
                self.assertEqual(self.colours(exact), 2)
                self.key("ctrl+g")
                self.assertSmooth(exact)
                self.key("ctrl+g")
                self.assertExact(exact)
                self.menu_item_smooth()
                self.assertSmooth(exact)
                self.menu_item_smooth()
                self.assertExact(exact)
        self.lupe.zoom(2)

    def test_copy_is_smoothed(self):
        """Ctrl+C with the smoothing on gives the view as shown (the marker left out)."""
        z = 4
        self.lupe.zoom(z)
        self.lupe.point(*POINTER)
        exact = self.view_when(lambda v: self.colours(v) == 2)
        self.key("ctrl+g")
        try:
            self.assertSmooth(exact)
            shown = self.lupe.view()
            subprocess.run(["xclip", "-display", self.display, "-selection", "clipboard", "-i",
                            "/dev/null"], check=True, timeout=10)
            self.key("ctrl+c")
            size, copied = rgb_of_png(clipboard_png(self.display))
            self.assertEqual(size, (e2e.VIEW_W, e2e.VIEW_H))
            d = e2e.ZOOMS[z][4]
            bad = [(i % e2e.VIEW_W, i // e2e.VIEW_W, c, self.screen.rgb(v))
                   for i, (c, v) in enumerate(zip(copied, shown))
                   if c != self.screen.rgb(v) and not (d <= i % e2e.VIEW_W < d + e2e.MARKER and
                                                      d <= i // e2e.VIEW_W < d + e2e.MARKER)]
            self.assertFalse(bad, e2e.describe(bad) if bad else "")
        finally:
            self.key("ctrl+g")
            self.lupe.zoom(2)


if __name__ == "__main__":
    e2e.main()
