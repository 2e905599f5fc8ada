"""While nothing changes Lupe rests; a screen that changes under a pointer that stays still, and a
pointer moved as a mouse moves it, show at the next tick, exact, however long nothing changed
before. A pointer warped by a program sends no device motion: it shows within about two seconds."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402


class ChangeUnderStillPointer(e2e.LupeTestCase):
    def put(self, inverted):
        s = self.screen
        cols = s._columns
        pick = s.invert if inverted else (lambda p: p)
        with e2e.XConnection(self.display) as x:
            x.set_root_picture([pick(c ^ r) for c in cols] for r in s._rows)

    def test_change_shows_within_a_tick(self):
        pointer = (300, 800)
        try:
            for z in (2, 1):
                self.lupe.zoom(z)
                self.assertView(z, pointer)
                for inverted in (True, False, True, False):
                    with self.subTest(zoom=z, inverted=inverted):
                        time.sleep(4 * e2e.TICK)  # several ticks with nothing changing
                        self.put(inverted)
                        want = e2e.expected_view(self.screen, z, pointer, inverted)
                        bad = self.wait_view(want, timeout=0.05)
                        self.assertFalse(bad, describe(bad) if bad else "")
        finally:
            self.put(False)


class PointerAfterRest(e2e.LupeTestCase):
    def test_mouse_motion_shows_within_a_tick(self):
        self.lupe.zoom(2)
        self.assertView(2, (300, 800))
        with e2e.XConnection(self.display) as x:
            for pointer in ((301, 800), (340, 760), (900, 700), (300, 800)):
                with self.subTest(pointer=pointer):
                    time.sleep(4 * e2e.TICK)  # at rest
                    x.move_pointer_as_mouse(*pointer)
                    want = e2e.expected_view(self.screen, 2, pointer)
                    bad = self.wait_view(want, timeout=0.05)
                    self.assertFalse(bad, describe(bad) if bad else "")

    def test_warped_pointer_shows_within_two_seconds(self):
        self.lupe.zoom(2)
        self.assertView(2, (300, 800))
        time.sleep(4 * e2e.TICK)
        pointer = (320, 790)
        e2e.run("xdotool", "mousemove", *map(str, pointer), display=self.display)  # a warp
        want = e2e.expected_view(self.screen, 2, pointer)
        bad = self.wait_view(want, timeout=2.0 + 2 * e2e.TICK)
        self.assertFalse(bad, "a warp not shown within two seconds: " + e2e.describe(bad)
                         if bad else "")


class ViewWindow(e2e.LupeTestCase):
    def test_the_view_is_shown_through_a_window_of_its_own(self):
        """On a 24-bit screen with shared memory the view's pixels go to a child window of the
        main window, not through Qt's repaint; exactness is what the other tests check."""
        self.assertView(2, (300, 800))
        tree = e2e.run("xwininfo", "-id", str(self.lupe.window), "-children",
                       display=self.display)
        self.assertRegex(tree, rf"\b{e2e.VIEW_W}x{e2e.VIEW_H}\+{e2e.VIEW_X}\+{e2e.VIEW_Y}\b",
                         tree)


def describe(bad):
    return "not shown within a tick: " + e2e.describe(bad)


if __name__ == "__main__":
    e2e.main()
