"""A device pixel ratio above 1 (QT_SCALE_FACTOR 2 and 1.5, each on an X server of its own): the
window is scaled as Qt scales it, and a zoom level speaks of the screen's device pixels. At 100 %
the view is a one-to-one copy of the screen, at 200 % each screen pixel is 2 x 2 device pixels of
the view; the copy covers as many screen pixels as the view has device pixels, divided by the
zoom. Read from a screenshot of the window in device pixels, exact to the pixel."""

import contextlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

# Pointer places below lupe's window (which Openbox centres on the 1280 x 1024 screen), so that
# no copy shows the window itself; the lower ones reach beyond the screen, which shows black.
PLACES = {1: (100, 880), 2: (1000, 900), 2.5: (700, 940), 3: (300, 960)}


def device_view(ratio):
    return round(e2e.VIEW_W * ratio), round(e2e.VIEW_H * ratio)


def copy_rect(z, pointer, ratio):
    """The screen rectangle the view copies, in device pixels: left, top, width, height."""
    _, c, _, _, _ = e2e.ZOOMS[z]
    vw, vh = device_view(ratio)
    c = int(c * ratio)
    return pointer[0] - c, pointer[1] - c, int(vw / z), int(vh / z)


def expected(screen, z, pointer, ratio):
    """The view as device pixels, row by row; NOT_COMPARED where the marker lies."""
    d = e2e.ZOOMS[z][4]
    vw, vh = device_view(ratio)
    left, top, w, h = copy_rect(z, pointer, ratio)
    # The marker's square, 32 x 32 view pixels at (d, d), in whole device pixels that touch it.
    m0, m1 = int(d * ratio), -(-(d + e2e.MARKER) * ratio // 1)
    xs = [left + x * w // vw for x in range(vw)]
    out = []
    for y in range(vh):
        sy = top + y * h // vh
        for x, sx in enumerate(xs):
            if m0 <= x < m1 and m0 <= y < m1:
                out.append(e2e.NOT_COMPARED)
            elif 0 <= sx < screen.width and 0 <= sy < screen.height:
                out.append(screen.pattern(sx, sy))
            else:
                out.append(0)
    return out


@contextlib.contextmanager
def lupe_at(binary, display, ratio):
    saved = os.environ.get("QT_SCALE_FACTOR")
    os.environ["QT_SCALE_FACTOR"] = str(ratio)
    try:
        lupe = e2e.Lupe(binary, display)
    finally:
        if saved is None:
            del os.environ["QT_SCALE_FACTOR"]
        else:
            os.environ["QT_SCALE_FACTOR"] = saved
    try:
        yield lupe
    finally:
        status = lupe.proc.poll()
        output = lupe.output()
        lupe.stop()
        if status not in (None, 0):
            raise RuntimeError(f"lupe ended by itself with status {status}:\n{output}")


class HiDPI(unittest.TestCase):
    def check_ratio(self, ratio, zooms):
        with e2e.private_xserver() as display:
            screen = e2e.Screen(display)
            screen.put_pattern()
            e2e.move_pointer(display, 0, 0)
            with lupe_at(e2e.LupeTestCase.binary, display, ratio) as lupe:
                client = lupe.client()
                self.assertEqual((client["width"], client["height"]),
                                 (round(e2e.CLIENT_W * ratio), round(e2e.CLIENT_H * ratio)))
                vx, vy = round(e2e.VIEW_X * ratio), round(e2e.VIEW_Y * ratio)
                vw, vh = device_view(ratio)
                for z in zooms:
                    with self.subTest(ratio=ratio, zoom=z):
                        x, y, _, h = e2e.CONTROLS[e2e.ZOOMS[z][0]]
                        c = lupe.client()
                        e2e.move_pointer(display, c["x"] + round((x + 6) * ratio),
                                         c["y"] + round((y + h / 2) * ratio))
                        e2e.run("xdotool", "click", "1", display=display)
                        pointer = PLACES[z]
                        e2e.move_pointer(display, *pointer)
                        want = expected(screen, z, pointer, ratio)
                        deadline = time.monotonic() + 3
                        time.sleep(2 * e2e.TICK)
                        while True:
                            got = e2e.Shot(display, lupe.window).region(vx, vy, vw, vh)
                            bad = [(i % vw, i // vw, screen.rgb(g), screen.rgb(w))
                                   for i, (g, w) in enumerate(zip(got, want))
                                   if w != e2e.NOT_COMPARED and g != w]
                            if not bad or time.monotonic() > deadline:
                                break
                            time.sleep(e2e.TICK)
                        self.assertFalse(bad, f"zoom {z}: " + e2e.describe(bad) if bad else "")
                        # The arrow's tip, the marker's top-left view pixel, hides the copy there.
                        d = e2e.ZOOMS[z][4]
                        t = int((d + 0.5) * ratio)
                        left, top, w, h = copy_rect(z, pointer, ratio)
                        under = screen.pattern(left + t * w // vw, top + t * h // vh)
                        self.assertNotEqual(got[t * vw + t], under,
                                            f"zoom {z}: no marker tip at ({t}, {t})")

    def test_ratio_2(self):
        self.check_ratio(2, (1, 2, 2.5))

    def test_ratio_1_5(self):
        self.check_ratio(1.5, (1, 2, 3))


if __name__ == "__main__":
    e2e.main()
