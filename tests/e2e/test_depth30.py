"""The view on a 30-bit screen (10 bits a channel): exact to the 8 bits a channel the view shows,
and "Invertieren" inverts each channel."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

# The high 8 bits of each 10-bit channel.
SHOWN = (0xFF << 22) | (0xFF << 12) | (0xFF << 2)


class Depth30(e2e.PrivateServerTestCase):
    display_var = "LUPE_DISPLAY30"
    server_options = {"depth": 30}

    def wait_view(self, expected, timeout=3.0):
        # Compared in the bits the view shows.
        want = [w if w == e2e.NOT_COMPARED else w & SHOWN for w in expected]
        view = self.lupe.view

        def shown_view():
            return [p & SHOWN for p in view()]

        self.lupe.view = shown_view
        try:
            return super().wait_view(want, timeout)
        finally:
            self.lupe.view = view

    def test_screen_is_30_bit(self):
        self.assertEqual((self.screen.depth, self.screen.widths), (30, (10, 10, 10)))

    def test_view_exact(self):
        self.assertViews(((2, (700, 150)), (1, (300, 800)), (8, (0, 0))))

    def test_inverted(self):
        with self.lupe.toggled("INV"):
            self.assertViews(((2.5, (1000, 300)), (1, (100, 100))), inverted=True)


if __name__ == "__main__":
    e2e.main()
