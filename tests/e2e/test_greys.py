"""Greys ("Graustufen") on a real X server: the view against the coordinate picture, each
pixel the grey nearest to the halftone colour nearest to the screen's pixel."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402


def halftone_palette():
    """The 6 x 6 x 6 colour cube, then the greys round(17 k / 3) that the cube lacks."""
    cube = [(51 * r, 51 * g, 51 * b) for r in range(6) for g in range(6) for b in range(6)]
    greys = [((17 * k + 1) // 3,) * 3 for k in range(1, 45) if k % 9]
    return cube + greys


PALETTE = halftone_palette()


def nearest(colours, c):
    """Index of the nearest colour by Euclidean distance, the lower index on a tie."""
    return min(range(len(colours)),
               key=lambda i: (sum((a - b) ** 2 for a, b in zip(colours[i], c)), i))


# The grey (of the 256) nearest to each halftone colour.
GREY_OF = [nearest([(v, v, v) for v in range(256)], c) for c in PALETTE]


class Greys(e2e.LupeTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.lupe.click("SW")

    def tearDown(self):
        self.screen.put_pattern()
        self.lupe.zoom(2)

    def expected(self, z, pointer, inverted=False):
        cache = {}

        def grey(pixel):
            if pixel == e2e.NOT_COMPARED:
                return pixel
            if pixel not in cache:
                g = GREY_OF[nearest(PALETTE, self.screen.rgb(pixel))]
                cache[pixel] = self.screen.pack((g, g, g))
            return cache[pixel]

        return [grey(p) for p in e2e.expected_view(self.screen, z, pointer, inverted)]

    def assertGreyView(self, z, pointer, inverted=False):
        f = self.lupe.frame()
        self.assertFalse(
            e2e.overlaps(e2e.copy_rect(z, pointer), (f["x"], f["y"], f["width"], f["height"])),
            f"the copy at {pointer} would show lupe's own window")
        self.lupe.zoom(z)
        self.lupe.point(*pointer)
        bad = self.wait_view(self.expected(z, pointer, inverted))
        self.assertFalse(bad, f"zoom {z}, pointer {pointer}: " + e2e.describe(bad) if bad else "")

    def test_each_pixel_is_the_grey_of_its_halftone_colour(self):
        for z, pointer in ((4, (1100, 900)), (10, (640, 200)), (8, (1000, 600))):
            with self.subTest(zoom=z):
                self.assertGreyView(z, pointer)
        with self.subTest("inverted"), self.lupe.toggled("INV"):
            self.assertGreyView(4, (300, 800), inverted=True)

    def test_white_stays_white_and_shows_black_inverted(self):
        # A white and a black field on the picture, each larger than the copy at 1000 %.
        white = self.screen.pack((255, 255, 255))
        fields = ((200, 700, white), (400, 700, 0))
        rows = []
        for y in range(self.screen.height):
            row = [self.screen.pattern(x, y) for x in range(self.screen.width)]
            if 700 <= y < 800:
                for left, _, colour in fields:
                    row[left:left + 100] = [colour] * 100
            rows.append(row)
        with e2e.XConnection(self.display) as x:
            x.set_root_picture(rows)
        self.lupe.zoom(10)
        marker = e2e.ZOOMS[10][4]

        def view_is(value):
            time.sleep(2 * e2e.TICK)
            deadline = time.monotonic() + 3
            while True:
                view = self.lupe.view()
                outside = [p for i, p in enumerate(view)
                           if not (marker <= i % e2e.VIEW_W < marker + e2e.MARKER and
                                   marker <= i // e2e.VIEW_W < marker + e2e.MARKER)]
                if set(outside) == {value} or time.monotonic() > deadline:
                    return set(outside)

        self.lupe.point(250, 750)
        self.assertEqual(view_is(white), {white}, "white did not stay white")
        self.lupe.point(450, 750)
        self.assertEqual(view_is(0), {0}, "black did not stay black")
        with self.lupe.toggled("INV"):
            self.lupe.point(250, 750)
            self.assertEqual(view_is(0), {0}, "white did not show black inverted")
            self.lupe.point(450, 750)
            self.assertEqual(view_is(white), {white}, "black did not show white inverted")


if __name__ == "__main__":
    e2e.main()
