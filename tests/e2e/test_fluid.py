""""Flüssig folgen" on the real window: with it on (Ctrl+L), the view changes with the pointer's
motion, about once a frame, while a mouse moves it at 60 Hz; off, at the tick's pace. Counted
from outside, through DAMAGE on the root window over the view's rectangle (tests/e2e/
view_changes.cpp). When the pointer stops, the view shows where it stopped."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

COUNTER = None  # the view_changes program, from the command line
SECONDS = 2.0
# A line well below lupe's window, over the test picture.
FROM, TO = (300, 700), (900, 760)


class FluidFollowing(e2e.LupeTestCase):
    def key(self, *keys):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key",
                "--delay", "60", *keys, display=self.display)

    def rate(self):
        """Changes of the view a second while the pointer moves from FROM to TO at 60 Hz."""
        c = self.lupe.client()
        out = e2e.run(COUNTER, str(c["x"] + e2e.VIEW_X), str(c["y"] + e2e.VIEW_Y),
                      str(e2e.VIEW_W), str(e2e.VIEW_H), str(SECONDS), "60", *map(str, FROM),
                      *map(str, TO), display=self.display, timeout=30)
        m = re.search(r"per-second ([\d.]+)", out)
        self.assertTrue(m, out)
        return float(m.group(1))

    def stops_where_the_pointer_stops(self):
        want = e2e.expected_view(self.screen, 2, TO)
        bad = self.wait_view(want, timeout=1.0)
        self.assertFalse(bad, "the view is not where the pointer stopped: " + e2e.describe(bad)
                         if bad else "")

    def test_follows_at_the_display_rate_only_when_asked(self):
        self.lupe.zoom(2)
        self.assertView(2, FROM)
        # The tick's pace: 150 ms, so about 6.7 changes a second.
        for fluid in (False, True, False):
            with self.subTest(fluid=fluid):
                if fluid:
                    self.key("ctrl+l")
                self.lupe.point(*FROM)
                rate = self.rate()
                print(f"fluid={fluid}: {rate:.1f} changes/s", file=sys.stderr)
                if fluid:
                    self.assertGreaterEqual(rate, 40.0)
                else:
                    self.assertLessEqual(rate, 12.0)
                self.stops_where_the_pointer_stops()
                if fluid:
                    self.key("ctrl+l")


if __name__ == "__main__":
    COUNTER = sys.argv.pop(2)
    e2e.main()
