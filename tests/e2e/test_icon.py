"""The program's pictures as the X server gets them: the main window's _NET_WM_ICON holds the
images of resources/lupe.ico, the best one of each size; holding a button on the magnifier icon
makes the pointer's cursor the 32 x 32 image of resources/readlupe.cur."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "unit"))
import iconfile  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
from test_behaviour import CursorImage  # noqa: E402

ICON_FILE = os.path.join(HERE, "..", "..", "resources", "lupe.ico")
CURSOR_FILE = os.path.join(HERE, "..", "..", "resources", "readlupe.cur")
# The magnifier icon CUR_IMG in the main window's client area: left, top, width, height.
CUR_IMG = (5, 27, 32, 32)


def argb_rows(argb, w, h):
    """Rows of (r, g, b, a) from w * h 32-bit ARGB values; fully transparent ones as zeros."""
    return [[((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24) if v >> 24 else (0, 0, 0, 0)
             for v in argb[y * w:][:w]] for y in range(h)]


def net_wm_icon(display, wid):
    """The images of a window's _NET_WM_ICON as (width, height, rows of (r, g, b, a))."""
    out = e2e.run("xprop", "-id", str(wid), "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                  "_NET_WM_ICON", display=display)
    _, _, numbers = out.partition("=")
    values = [int(v) for v in numbers.replace(",", " ").split()]
    images, i = [], 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        argb = values[i + 2:i + 2 + w * h]
        if len(argb) != w * h:
            raise ValueError(f"_NET_WM_ICON cut short in a {w} x {h} image")
        images.append((w, h, argb_rows(argb, w, h)))
        i += 2 + w * h
    return images


def current_cursor(display):
    """The pointer's cursor now: (width, height, hot spot, rows of (r, g, b, a))."""
    watch = CursorImage(display)
    try:
        (w, h), hot, argb = watch.get()
    finally:
        watch.close()
    # Premultiplied pixels; the cursor's are opaque or fully transparent.
    return w, h, hot, argb_rows(argb, w, h)


def differences(got, want):
    """Pixels that differ. Alpha must be equal; a half-transparent colour may differ by the
    rounding of a premultiplied pixel (the window system keeps them so)."""
    bad = []
    for y, (grow, wrow) in enumerate(zip(got, want)):
        for x, (g, w) in enumerate(zip(grow, wrow)):
            a = w[3]
            if g[3] != a:
                bad.append((x, y, g, w))
            elif a == 255 and g[:3] != w[:3]:
                bad.append((x, y, g, w))
            elif 0 < a < 255 and any(abs(c - d) * a > 255 * 1.5 for c, d in zip(g, w)):
                bad.append((x, y, g, w))
    return bad


class ApplicationIcon(e2e.LupeTestCase):
    def test_main_window_carries_the_icon_images(self):
        _, entries = iconfile.read_icon(ICON_FILE)
        got = net_wm_icon(self.display, self.lupe.window)
        self.assertEqual(sorted((w, h) for w, h, _ in got),
                         [(16, 16), (32, 32), (48, 48), (64, 64)])
        # Of two images of one size, the one with alpha (listed later) is the one shown.
        best = {e.width: e.picture for e in entries}
        self.assertEqual([best[s].bpp for s in (64, 48, 32, 16)], [4, 32, 32, 32])
        for w, h, rows in got:
            with self.subTest(size=w):
                bad = differences(rows, best[w].rows)
                self.assertFalse(bad, f"{len(bad)} pixels differ, first {bad[:3]}")


    def test_compact_window_carries_the_same_images(self):
        main = self.lupe.window
        want = net_wm_icon(self.display, main)

        def double_click(wid, x, y):
            info = e2e.window_info(self.display, wid)
            self.lupe.point(info["x"] + x, info["y"] + y)
            e2e.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1",
                    display=self.display)
            time.sleep(e2e.SETTLE)

        double_click(main, e2e.VIEW_X + 300, e2e.VIEW_Y + 120)  # to the compact window
        compact = [w for w in self.lupe.visible_windows()
                   if (e2e.window_info(self.display, w)["width"],
                       e2e.window_info(self.display, w)["height"]) ==
                   (e2e.COMPACT_W, e2e.COMPACT_H)]
        self.assertEqual(len(compact), 1, "the compact window did not appear")
        try:
            self.assertEqual(net_wm_icon(self.display, compact[0]), want)
        finally:
            double_click(compact[0], 4 + 300, 4 + 120)  # and back
            self.lupe.window = self.lupe.visible_windows()[0]


class MagnifierCursor(e2e.LupeTestCase):
    def test_holding_the_magnifier_icon_sets_the_cursor(self):
        _, entries = iconfile.read_icon(CURSOR_FILE)
        want = next(e.picture for e in entries if e.width == 32)
        c = self.lupe.client()
        x, y, w, h = CUR_IMG
        self.lupe.point(c["x"] + x + w // 2, c["y"] + y + h // 2)
        e2e.run("xdotool", "mousedown", "1", display=self.display)
        try:
            # The cursor stays while the button is held, wherever the pointer goes.
            self.lupe.point(c["x"] + 200, c["y"] + 180)
            got = None
            for _ in range(20):
                got = current_cursor(self.display)
                if got[:3] == (32, 32, (0, 0)):
                    break
                time.sleep(e2e.TICK)
            width, height, hotspot, rows = got
            self.assertEqual((width, height, hotspot), (32, 32, (0, 0)))
            bad = differences(rows, want.rows)
            self.assertFalse(bad, f"{len(bad)} pixels differ, first {bad[:3]}")
        finally:
            e2e.run("xdotool", "mouseup", "1", display=self.display)


if __name__ == "__main__":
    e2e.main()
