"""The message display on a real X server with openbox, above the stay-on-top main window.

The program under test is the real one with one difference: while a flag file exists the
pointer's position cannot be read, so every tick fails (tests/e2e/failing_pointer.cpp)."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

TITLE = "lupe_failing_pointer"  # the application title: the executable's name


class MessageDisplay(e2e.LupeTestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.flag = os.path.join(cls.tmp.name, "fail")
        os.environ["LUPE_TEST_FAIL_POINTER"] = cls.flag
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.tmp.cleanup()

    def boxes(self):
        out = e2e.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                      str(self.lupe.proc.pid), "--name", f"^{TITLE}$", display=self.display,
                      check=False)
        return [int(w) for w in out.split()]

    def wait_box(self, timeout=3.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.boxes()
            if found:
                time.sleep(e2e.SETTLE)  # let the window manager place and stack it
                return found[0]
            time.sleep(0.05)
        self.fail("no message display appeared")

    def dismiss(self, box):
        e2e.run("xdotool", "windowactivate", "--sync", str(box), display=self.display)
        e2e.run("xdotool", "key", "Return", display=self.display)
        deadline = time.monotonic() + 3.0
        while self.boxes():
            self.assertLess(time.monotonic(), deadline, "the display did not close")
            time.sleep(0.05)

    def set_failing(self, on):
        if on:
            open(self.flag, "w").close()
        elif os.path.exists(self.flag):
            os.remove(self.flag)

    def test_display_above_the_main_window_and_shown_once(self):
        main = self.lupe.window
        self.assertIn("_NET_WM_STATE_ABOVE", self.lupe.prop("_NET_WM_STATE"))
        self.set_failing(True)
        try:
            box = self.wait_box()
            self.assertEqual(self.boxes(), [box], "more than one display")
            text = e2e.run("xprop", "-id", str(box), "WM_NAME", display=self.display)
            self.assertIn(TITLE, text)

            # Stacked above the main window, and placed beside it: it covers nothing of the
            # view it may be talking about.
            order = e2e.stacking(self.display)
            self.assertIn(box, order)
            self.assertGreater(order.index(box), order.index(main))
            b = e2e.window_info(self.display, box)
            m = self.lupe.client()
            self.assertTrue(b["mapped"])
            self.assertFalse(e2e.overlaps((b["x"], b["y"], b["width"], b["height"]),
                                          (m["x"] + e2e.VIEW_X, m["y"] + e2e.VIEW_Y,
                                           e2e.VIEW_W, e2e.VIEW_H)),
                             f"the display {b} covers the view of the window at {m}")

            # The main window takes clicks while the display is open: the pin (clear of the
            # display) takes it out of the top band and puts it back.
            for pinned in (False, True):
                self.lupe.point(m["x"] + 11, m["y"] + 11)
                e2e.run("xdotool", "click", "1", display=self.display)
                deadline = time.monotonic() + 3.0
                while ("_NET_WM_STATE_ABOVE" in self.lupe.prop("_NET_WM_STATE")) != pinned:
                    self.assertLess(time.monotonic(), deadline, "the click did not reach the pin")
                    time.sleep(0.05)
            self.assertEqual(self.boxes(), [box])
            order = e2e.stacking(self.display)
            self.assertGreater(order.index(box), order.index(main), "the display went under")

            # Dismissed while the ticks go on failing: no second display.
            self.dismiss(box)
            time.sleep(10 * e2e.TICK)
            self.assertEqual(self.boxes(), [])

            # Working ticks, then the same failure: it shows again.
            self.set_failing(False)
            time.sleep(3 * e2e.TICK)
            self.set_failing(True)
            self.dismiss(self.wait_box())
        finally:
            self.set_failing(False)
        self.assertIsNone(self.lupe.proc.poll())


if __name__ == "__main__":
    e2e.main()
