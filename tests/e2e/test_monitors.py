"""Two monitors on one wide screen (xrandr --setmonitor): a copy across the split is exact on
both, and a part that no monitor shows is black."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

# The left monitor takes the screen's one output and covers the left half; the right one
# covers the right half down to GAP_TOP only, so the lower right corner is on no monitor.
SPLIT, GAP_TOP = 640, 800


def xrandr(display, *args):
    return e2e.run("xrandr", *args, display=display)


class TwoMonitors(e2e.LupeTestCase):
    @classmethod
    def setUpClass(cls):
        display = os.environ[cls.display_var]
        cls.output = re.search(r"^(\S+) connected", xrandr(display, "--query"), re.M).group(1)
        screen = e2e.Screen(display)
        xrandr(display, "--setmonitor", "lupe-left",
               f"{SPLIT}/169x{screen.height}/271+0+0", cls.output)
        try:
            xrandr(display, "--setmonitor", "lupe-right",
                   f"{screen.width - SPLIT}/169x{GAP_TOP}/211+{SPLIT}+0", "none")
            super().setUpClass()
        except BaseException:
            cls._remove_monitors(display)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls._remove_monitors(os.environ[cls.display_var])

    @classmethod
    def _remove_monitors(cls, display):
        for name in ("lupe-right", "lupe-left"):
            e2e.run("xrandr", "--delmonitor", name, display=display, check=False)

    def test_the_monitors_are_set(self):
        out = xrandr(self.display, "--listmonitors")
        self.assertIn("Monitors: 2", out)
        self.assertIn(f"{SPLIT}/169x{GAP_TOP}/211+{SPLIT}+0", out)

    def test_copy_across_the_split(self):
        self.assertViews(((1, (SPLIT - 150, 100)), (3, (SPLIT, 250)), (10, (SPLIT + 1, 40))))

    def test_a_part_on_no_monitor_is_black(self):
        # Copies reaching from both monitors into the uncovered corner.
        monitors = [(0, 0, SPLIT, self.screen.height),
                    (SPLIT, 0, self.screen.width - SPLIT, GAP_TOP)]
        self.assertViews(((1, (SPLIT - 150, GAP_TOP - 40)), (2, (SPLIT + 200, GAP_TOP + 5))),
                         monitors=monitors)


class LayoutChangedAtRunTime(e2e.PrivateServerTestCase):
    """Monitors set and removed and the screen resized while the program runs, on a server of
    its own: each copy after the change is exact for the new layout."""

    display_var = "LUPE_DISPLAY_LAYOUT"

    def output(self):
        return re.search(r"^(\S+) connected", xrandr(self.display, "--query"), re.M).group(1)

    def test_monitor_set_and_removed(self):
        display, h = self.display, self.screen.height
        full = [(0, 0, self.screen.width, h)]
        self.assertViews(((1, (SPLIT - 100, 120)),), monitors=full)
        xrandr(display, "--setmonitor", "lupe-half", f"{SPLIT}/169x{h}/271+0+0", self.output())
        try:
            self.assertViews(((1, (SPLIT - 100, 100)), (2, (SPLIT - 20, 800))),
                             monitors=[(0, 0, SPLIT, h)])
        finally:
            xrandr(display, "--delmonitor", "lupe-half")
        self.assertViews(((1, (SPLIT - 100, 120)),), monitors=full)

    def test_screen_resized(self):
        display, w, h = self.display, self.screen.width, self.screen.height
        output = self.output()
        # Smaller than the output's mode: the server turns the output off (and xrandr says so
        # with an error), leaving the smaller root window without monitors.
        e2e.run("xrandr", "--fb", "1024x768", display=display, check=False)
        try:
            self.assertViews(((1, (1000, 300)), (2, (900, 750))), monitors=[(0, 0, 1024, 768)])
        finally:
            xrandr(display, "--fb", f"{w}x{h}")
            xrandr(display, "--output", output, "--auto")
        self.assertViews(((1, (1000, 300)),))

if __name__ == "__main__":
    e2e.main()
