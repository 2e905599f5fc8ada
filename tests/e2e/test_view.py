"""The view against a picture on the root window whose every pixel tells its coordinates."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

# One pointer place per zoom level, spread over the screen and clear of lupe's window.
PLACES = {1: (100, 100), 2: (700, 150), 2.5: (1000, 300), 3: (300, 800), 4: (1100, 900),
          8: (50, 1000), 10: (640, 200)}


class View(e2e.LupeTestCase):
    def tearDown(self):
        # Back to the defaults the next test expects.
        self.lupe.zoom(2)

    def test_every_zoom_level_exact_to_the_pixel_with_the_marker_in_place(self):
        for z, pointer in PLACES.items():
            with self.subTest(zoom=z):
                self.lupe.zoom(z)
                self.assertView(z, pointer)
                # The arrow's tip is the marker's top-left pixel: at (d, d) in the view it hides
                # the copied pixel.
                d = e2e.ZOOMS[z][4]
                left, top, w, h = e2e.copy_rect(z, pointer)
                under = self.screen.pattern(left + d * w // e2e.VIEW_W, top + d * h // e2e.VIEW_H)
                tip = self.lupe.view()[d * e2e.VIEW_W + d]
                self.assertNotEqual(tip, under, f"no marker tip at ({d}, {d})")

    def test_invert_takes_effect_at_the_next_tick_and_back(self):
        with self.lupe.toggled("INV"):
            self.assertViews(((3, (300, 780)), (1, (1000, 120))), inverted=True)
        self.assertView(1, (1000, 120))

    def test_unchecking_follow_freezes_the_view(self):
        self.assertView(2, (700, 150))
        # Clicking moves the pointer over the window: the view shows it, then stays so.
        with self.lupe.toggled("MOUSE"):
            time.sleep(e2e.SETTLE)
            before = self.lupe.view()
            self.lupe.point(100, 100)
            time.sleep(4 * e2e.TICK)
            self.assertTrue(self.lupe.view() == before, "the view changed while it should stay")
        self.assertView(2, (100, 100))

    def test_parts_beyond_the_screen_are_black(self):
        w, h = self.screen.width, self.screen.height
        self.assertViews(((1, (0, 0)), (10, (w - 1, h - 1)), (2, (w - 1, 0)), (4, (3, h - 2))))


if __name__ == "__main__":
    e2e.main()
