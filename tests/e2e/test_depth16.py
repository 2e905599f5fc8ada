"""The view on a 16-bit (5/6/5) screen: the copy keeps the screen's pixels, and "Invertieren"
inverts each channel within its own width."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402


class Depth16(e2e.LupeTestCase):
    display_var = "LUPE_DISPLAY16"

    def test_screen_is_16_bit(self):
        self.assertEqual((self.screen.depth, self.screen.widths), (16, (5, 6, 5)))

    def test_view_exact(self):
        self.assertViews(((2, (700, 150)), (3, (300, 800)), (1, (0, 0))))

    def test_inverted_within_each_channel_width(self):
        with self.lupe.toggled("INV"):
            self.assertViews(((2.5, (1000, 300)), (1, (100, 100))), inverted=True)


if __name__ == "__main__":
    e2e.main("LUPE_DISPLAY16")
