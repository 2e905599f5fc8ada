"""Two X screens on one server (:N.0 and :N.1): with the pointer on the other screen the view
keeps its last picture, without a message, and follows again when the pointer comes back."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

AWAY_NOTE = "the pointer is on another X screen"


class PointerOnAnotherScreen(e2e.PrivateServerTestCase):
    display_var = "LUPE_DISPLAY_SCREENS"
    server_args = ("-screen", "0", "1280x1024x24", "-screen", "1", "800x600x24")

    @classmethod
    def setUpClass(cls):
        os.environ["QT_LOGGING_RULES"] = "lupe.platform.info=true"
        super().setUpClass()

    def test_view_stays_then_follows(self):
        windows = sorted(self.lupe.visible_windows())
        self.assertView(2, (1000, 150))
        before = self.lupe.view()
        e2e.run("xdotool", "mousemove", "--screen", "1", "100", "100", display=self.display)
        # A warp: a resting view looks at the pointer every two seconds.
        time.sleep(2.0 + 8 * e2e.TICK)
        self.assertIsNone(self.lupe.proc.poll(), "lupe ended")
        self.assertEqual(sorted(self.lupe.visible_windows()), windows, "a window opened")
        self.assertEqual(self.lupe.view(), before, "the view changed")
        out = self.lupe.output()
        self.assertNotIn("Mauszeigers", out)
        self.assertEqual(out.count(AWAY_NOTE), 1, out)
        # Back on our screen: the view follows again.
        e2e.run("xdotool", "mousemove", "--screen", "0", "300", "800", display=self.display)
        self.assertView(2, (300, 800))


if __name__ == "__main__":
    e2e.main()
