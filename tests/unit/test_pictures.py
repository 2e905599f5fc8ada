"""The application icon (lupe.ico), the magnifier cursor (readlupe.cur) and the icon theme's
PNG files, read as the files they claim to be.

    python3 test_pictures.py RESOURCES_DIR
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iconfile  # noqa: E402

RESOURCES = None

LENS_BLUE = (166, 210, 255)
TOOLBAR_BACKGROUND = (224, 224, 224)


def corners(pic):
    w, h = pic.size
    return [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]


def opaque(p):
    return p[3] == 255


def count(pic, test, area=None):
    x0, y0, x1, y1 = area or (0, 0, pic.width, pic.height)
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(pic.pixel(x, y)))


def silver(p):
    return opaque(p) and max(p[:3]) - min(p[:3]) <= 24 and 120 <= p[0] <= 250


def gold(p):
    return opaque(p) and p[0] >= 190 and p[1] >= 130 and p[2] <= 100


def handle(p):
    # The orange-and-red handle of the magnifying glass.
    return opaque(p) and p[0] >= 200 and p[1] <= 200 and p[2] <= 100


class MasksAgree:
    def assertMaskAgrees(self, pic, what):
        """The AND mask is set exactly where the image is fully transparent; in a palette image
        a masked pixel is black, so it leaves the screen unchanged instead of inverting it."""
        for y in range(pic.height):
            for x in range(pic.width):
                p, m = pic.pixel(x, y), pic.mask[y][x]
                self.assertEqual(m, 1 if p[3] == 0 else 0, f"{what}: mask at ({x},{y}), {p}")
                if pic.bpp <= 8 and m:
                    self.assertEqual(p[:3], (0, 0, 0), f"{what}: masked pixel ({x},{y})")


class ApplicationIcon(unittest.TestCase, MasksAgree):
    @classmethod
    def setUpClass(cls):
        cls.kind, cls.entries = iconfile.read_icon(os.path.join(RESOURCES, "lupe.ico"))

    def test_seven_images_in_order(self):
        self.assertEqual(self.kind, iconfile.ICON)
        got = [(e.width, e.height, e.picture.bpp) for e in self.entries]
        self.assertEqual(got, [(64, 64, 4), (48, 48, 8), (32, 32, 8), (16, 16, 8),
                               (48, 48, 32), (32, 32, 32), (16, 16, 32)])

    def test_directory_agrees_with_the_bitmaps(self):
        for n, e in enumerate(self.entries):
            with self.subTest(image=n):
                self.assertEqual(e.planes, 1)
                self.assertEqual(e.bit_count, e.picture.bpp)
                self.assertEqual(e.colour_count, 16 if e.picture.bpp == 4 else 0)
                want_palette = {4: 16, 8: 256, 32: 0}[e.picture.bpp]
                self.assertEqual(len(e.picture.palette), want_palette)

    def test_masks_and_transparent_corners(self):
        for n, e in enumerate(self.entries):
            with self.subTest(image=n):
                self.assertMaskAgrees(e.picture, f"image {n}")
                for x, y in corners(e.picture):
                    self.assertEqual(e.picture.pixel(x, y)[3], 0, f"corner ({x},{y})")

    def test_alpha_images_have_soft_edges(self):
        for e in self.entries[4:]:
            with self.subTest(size=e.width):
                self.assertGreater(count(e.picture, lambda p: 0 < p[3] < 255), 0)

    def test_what_the_images_show(self):
        # Six images: a silver and a gold key. The 64 x 64 one: a white tag with the flag in
        # red, green, blue and yellow beside a silver and a yellow key.
        for n, e in enumerate(self.entries):
            with self.subTest(image=n):
                pic = e.picture
                self.assertGreaterEqual(count(pic, silver), pic.width // 2, "silver key")
                if n == 0:
                    for colour in ((255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255),
                                   (255, 255, 0)):
                        self.assertGreaterEqual(count(pic, lambda p: p == colour + (255,)), 8,
                                                f"colour {colour}")
                else:
                    self.assertGreaterEqual(count(pic, gold), pic.width // 2, "gold key")

    def test_theme_pngs_are_the_icon_images(self):
        # The theme takes the 64 x 64 image and the three alpha images.
        for size, n in ((64, 0), (48, 4), (32, 5), (16, 6)):
            with self.subTest(size=size):
                png = iconfile.read_png(os.path.join(RESOURCES, "icons", str(size), "lupe.png"))
                ico = self.entries[n].picture
                self.assertEqual(png.size, (size, size))
                for y in range(size):
                    for x in range(size):
                        a, b = png.pixel(x, y), ico.pixel(x, y)
                        self.assertEqual(a[3], b[3], f"alpha at ({x},{y})")
                        if a[3]:
                            self.assertEqual(a[:3], b[:3], f"colour at ({x},{y})")


class MagnifierCursor(unittest.TestCase, MasksAgree):
    @classmethod
    def setUpClass(cls):
        cls.kind, cls.entries = iconfile.read_icon(os.path.join(RESOURCES, "readlupe.cur"))
        cls.by_size = {e.width: e.picture for e in cls.entries}

    def test_three_images_in_order_with_hot_spot_at_the_corner(self):
        self.assertEqual(self.kind, iconfile.CURSOR)
        self.assertEqual([(e.width, e.height) for e in self.entries], [(32, 32), (16, 16), (48, 48)])
        for e in self.entries:
            with self.subTest(size=e.width):
                self.assertEqual(e.picture.bpp, 8)
                self.assertEqual(len(e.picture.palette), 256)
                self.assertEqual(e.colour_count, 0)
                self.assertEqual(e.hotspot, (0, 0))
                self.assertMaskAgrees(e.picture, f"{e.width} x {e.width}")
                # The hot spot lies in the transparent area outside the glass.
                self.assertEqual(e.picture.pixel(0, 0)[3], 0)

    def test_lens_checkerboard(self):
        big = self.by_size[32]
        self.assertEqual(big.pixel(8, 8)[3], 0, "lens pixel (8, 8) shows the screen")
        self.assertEqual(big.pixel(9, 8), LENS_BLUE + (255,), "its neighbour is light blue")
        # A square in the middle of each lens: a checkerboard at 32 and 48, solid at 16.
        for size, (x0, y0, x1, y1) in ((32, (8, 8, 16, 16)), (48, (12, 12, 24, 24)),
                                       (16, (4, 4, 8, 8))):
            pic = self.by_size[size]
            for y in range(y0, y1):
                for x in range(x0, x1):
                    with self.subTest(size=size, x=x, y=y):
                        clear = size >= 32 and (x + y) % 2 == 0
                        want = (0, 0, 0, 0) if clear else LENS_BLUE + (255,)
                        self.assertEqual(pic.pixel(x, y), want)

    def test_lens_at_the_upper_left_handle_towards_the_lower_right(self):
        for size, pic in self.by_size.items():
            with self.subTest(size=size):
                half = size // 2
                self.assertEqual(count(pic, handle, (0, 0, half, half)), 0)
                self.assertGreater(count(pic, handle, (half, half, size, size)), size // 4)
                lens = count(pic, lambda p: p[:3] == LENS_BLUE, (0, 0, half + 2, half + 2))
                self.assertGreater(lens, size * size // 16)

    def test_drawn_like_the_toolbar_picture(self):
        # The 32 x 32 cursor is the toolbar's magnifier without the glint: the same outline,
        # rim and handle.
        bmp = iconfile.read_bmp(os.path.join(RESOURCES, "magnifier.bmp"))
        cur = self.by_size[32]
        for y in range(32):
            for x in range(32):
                b, c = bmp.pixel(x, y), cur.pixel(x, y)
                if b[:3] == TOOLBAR_BACKGROUND:
                    self.assertEqual(c[3], 0, f"({x},{y}) outside the glass")
                elif c[3] and c[:3] != LENS_BLUE:
                    self.assertEqual(c, b, f"({x},{y}) of rim or handle")


class Reader(unittest.TestCase):
    """The reader itself refuses a file whose headers do not match its contents."""

    def test_cut_and_padded_files_are_refused(self):
        import tempfile
        with open(os.path.join(RESOURCES, "readlupe.cur"), "rb") as fh:
            good = fh.read()
        for name, data in (("cut", good[:-1]), ("padded", good + b"\0"),
                           ("no images", good[:4] + b"\0\0")):
            with self.subTest(name), tempfile.NamedTemporaryFile(suffix=".cur") as tmp:
                tmp.write(data)
                tmp.flush()
                with self.assertRaises(iconfile.FormatError):
                    iconfile.read_icon(tmp.name)


if __name__ == "__main__":
    RESOURCES = sys.argv.pop(1)
    unittest.main(argv=sys.argv, verbosity=1)
