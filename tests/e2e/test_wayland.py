"""Lupe on a Wayland desktop: a private headless GNOME Shell (tools/gnome-session.sh) with lupe on
its XWayland, a native Wayland window showing the coordinate picture, the desktop's pointer moved
through Mutter's RemoteDesktop interface, and the view read back from XWayland's copy of lupe's
own window. Skipped (77) where GNOME Shell, the portals or the system's python3-gi are missing."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gnome_e2e as gnome  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
from gnome_e2e import Input, WaylandLupe, seed_permission  # noqa: E402

WIDTH, HEIGHT = 1280, 1024
# The stop button of GNOME 43's screen-sharing indicator in the top bar at 1280 pixels wide.
INDICATOR_STOP = (1204, 16)

# Pointer places per zoom level, clear of lupe's window (which GNOME puts in the middle).
PLACES = {1: (100, 100), 2: (1100, 150), 4: (150, 900), 10: (1150, 880)}


def show_picture():
    """The coordinate picture in a fullscreen native Wayland window."""
    return gnome.show_picture(WIDTH, HEIGHT)


class WaylandDesktop(unittest.TestCase):
    """A private desktop session shared by the cases: started by the script `session` with the
    variables `desktop`, its directory in session_dir; Input moves its pointer."""
    session = gnome.SESSION
    desktop = {}
    Input = Input

    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="lupe-state-")
        os.environ["XDG_STATE_HOME"] = cls.state
        os.environ["QT_LOGGING_RULES"] = "lupe.wayland*=true"
        cls.display = os.environ["DISPLAY"]
        cls.input = cls.Input()
        WaylandLupe.input = cls.input
        cls.picture = show_picture()
        cls.screen = e2e.Screen(cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.picture.kill()
        cls.picture.wait()
        cls.input.close()
        shutil.rmtree(cls.state, ignore_errors=True)

    def token_file(self):
        return os.path.join(self.state, "lupe", "screencast-token")

    def start_lupe(self, token=None):
        os.makedirs(os.path.dirname(self.token_file()), mode=0o700, exist_ok=True)
        if token is not None:
            with open(self.token_file(), "w") as f:
                f.write(token)
        elif os.path.exists(self.token_file()):
            os.unlink(self.token_file())
        self.input.move(WIDTH // 2, HEIGHT // 2)
        lupe = WaylandLupe(self.binary, self.display)
        self.addCleanup(lupe.stop)
        return lupe

    def wait_view(self, lupe, z, pointer, timeout=5.0):
        want = e2e.expected_view(self.screen, z, pointer)
        deadline = time.monotonic() + timeout
        while True:
            bad = e2e.compare_view(self.screen, lupe.view(), want)
            if not bad or time.monotonic() > deadline:
                return bad
            time.sleep(e2e.TICK)

    def assertView(self, lupe, z, pointer, timeout=5.0):
        f = lupe.frame()
        self.assertFalse(e2e.overlaps(e2e.copy_rect(z, pointer),
                                      (f["x"], f["y"], f["width"], f["height"])),
                         f"the copy at {pointer} would show lupe's own window")
        lupe.point(*pointer)
        bad = self.wait_view(lupe, z, pointer, timeout)
        self.assertTrue(not bad, f"zoom {z}, pointer {pointer}: {e2e.describe(bad)}" if bad else "")

    def views_exact_at_every_zoom(self, token, places, outside):
        """lupe started with the kept permission TOKEN views the coordinate picture exactly at
        each zoom level of PLACES (the first at 200 %) and black at OUTSIDE, beyond the monitor;
        it keeps the desktop's token for the user alone. Returns lupe, at 100 %."""
        began = time.monotonic()
        lupe = self.start_lupe(token)
        # Start-up to the first exact view, the permission kept from an earlier run.
        lupe.point(*places[2])
        bad = self.wait_view(lupe, 2, places[2], timeout=15)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        print(f"start-up to the first exact view: {time.monotonic() - began:.2f} s",
              file=sys.stderr)
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        for z, pointer in places.items():
            with self.subTest(zoom=z):
                lupe.zoom(z)
                self.assertView(lupe, z, pointer)
        lupe.zoom(1)
        self.assertView(lupe, 1, outside)
        self.assert_token_kept()
        return lupe

    def assert_refusal_told(self, lupe):
        """After the user refused in the desktop's dialog, lupe says so once, goes on when the
        message is closed, and keeps no token."""
        self.assertEqual(len(lupe.wait_message_boxes(10)), 1, lupe.output())
        self.assertIn("Start cancelled", lupe.output())
        lupe.close_message()
        time.sleep(1)
        self.assertIsNone(lupe.proc.poll())
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        self.assertFalse(os.path.exists(self.token_file()))

    def assert_token_kept(self):
        """The desktop may hand out a new token; whichever it is, it is kept for the user
        alone."""
        st = os.stat(self.token_file())
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        with open(self.token_file()) as f:
            kept = f.read()
        self.assertRegex(kept, r"^[0-9a-f-]{36}$")


class WaylandTest(WaylandDesktop):
    """One 1280 x 1024 monitor at scale 1."""

    def test_1_views_over_a_wayland_window_exact_at_every_zoom(self):
        # Beyond the monitor: the bottom corner (the top-left one opens the overview).
        lupe = self.views_exact_at_every_zoom(seed_permission(), PLACES, (20, HEIGHT - 24))

        # The user stops the sharing from the desktop's indicator (the cross at the right of
        # the top bar; it ends our own remote pointer too): the last picture stays, the user is
        # told once, and a new session follows the pointer again.
        lupe.zoom(2)
        self.assertView(lupe, 2, PLACES[2])
        # The top bar shows once no window covers the whole monitor.
        self.picture.kill()
        self.picture.wait()
        time.sleep(1)
        try:
            self.input.press(*INDICATOR_STOP)
        except RuntimeError:
            pass  # the button's release finds our remote pointer stopped already
        self.input.close()
        type(self).input = WaylandLupe.input = Input()
        self.assertEqual(len(lupe.wait_message_boxes(10)), 1, lupe.output())
        self.assertIn("removed", lupe.output())
        # The view shows where the pointer was last (at the indicator) and stays so.
        lupe.move_message_off_the_window()
        last = lupe.view()
        self.assertTrue(any(last), "the view went black")
        time.sleep(6 * e2e.TICK)
        self.assertTrue(lupe.view() == last, "the last picture did not stay")
        lupe.close_message()
        self.assertEqual(lupe.message_boxes(), [], "the message did not close")
        type(self).picture = show_picture()
        self.assertView(lupe, 2, (1000, 700), timeout=15)
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        self.assertIsNone(lupe.proc.poll())

    def test_2_refused_permission_is_told_and_lupe_goes_on(self):
        # No token: the desktop asks, and the user says no (its dialog's "Cancel", at the left
        # of its title bar: GNOME 43 puts the dialog in the middle of the monitor).
        lupe = self.start_lupe()
        deadline = time.monotonic() + 10
        while '"Start"' not in lupe.output() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1.5)
        self.input.press(395, 400)
        self.assert_refusal_told(lupe)


    def test_3_pinned_compact_window_comes_back_on_top_while_resting(self):
        # The main window starts pinned; a double click on the view swaps it for the compact
        # window. Another X11 program is then activated over it while the pointer is still: the
        # view rests, and the desktop's next picture wakes it; the tick raises the compact
        # window again and sends the raise at once, though nothing is repainted.
        lupe = self.start_lupe(seed_permission())
        lupe.point(*PLACES[2])
        bad = self.wait_view(lupe, 2, PLACES[2], timeout=15)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        c = lupe.client()
        self.input.double(c["x"] + e2e.VIEW_X + 300, c["y"] + e2e.VIEW_Y + 120)
        deadline = time.monotonic() + 5
        compact = None
        while compact is None and time.monotonic() < deadline:
            for wid in lupe.visible_windows():
                info = e2e.window_info(self.display, wid)
                if (info["width"], info["height"]) == (e2e.COMPACT_W, e2e.COMPACT_H):
                    compact = wid
            time.sleep(0.1)
        self.assertIsNotNone(compact, f"no compact window: {lupe.visible_windows()}")
        place = e2e.window_info(self.display, compact)
        self.input.move(*PLACES[10])  # away from both windows, and then still
        time.sleep(1)
        other = subprocess.Popen(
            ["xlogo", "-title", "lupe-e2e-other",
             "-geometry", f"300x200+{place['x'] + 50}+{place['y'] + 50}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait, timeout=10)
        self.addCleanup(other.terminate)
        out = e2e.run("xdotool", "search", "--sync", "--onlyvisible", "--name",
                      "^lupe-e2e-other$", display=self.display)
        xlogo = int(out.split()[0])
        e2e.run("xdotool", "windowactivate", "--sync", str(xlogo), display=self.display,
                check=False)
        deadline = time.monotonic() + 3
        order = e2e.stacking(self.display)
        while order.index(compact) < order.index(xlogo) and time.monotonic() < deadline:
            time.sleep(0.1)
            order = e2e.stacking(self.display)
        self.assertGreater(order.index(compact), order.index(xlogo), order)


    def test_4_fluid_following_follows_the_streams_pointer(self):
        # "Flüssig folgen" (Ctrl+L): the view changes with the pointer reports of the stream,
        # far more often than the tick's 6.7 a second, while the pointer moves at 60 Hz; off
        # again, at the tick's pace. Counted from outside, through a cast of the monitor
        # (tests/e2e/gnome_view_changes.py). When the pointer stops, the view is where it
        # stopped.
        lupe = self.start_lupe(seed_permission())
        start, end = (1100, 150), (950, 700)
        lupe.point(*start)
        bad = self.wait_view(lupe, 2, start, timeout=15)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        c = lupe.client()
        view = (c["x"] + e2e.VIEW_X, c["y"] + e2e.VIEW_Y, e2e.VIEW_W, e2e.VIEW_H)
        for fluid in (True, False):
            with self.subTest(fluid=fluid):
                e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key",
                        "ctrl+l", display=self.display)
                lupe.point(*start)
                time.sleep(0.5)
                out = e2e.run(gnome.SYSTEM_PYTHON,
                              os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           "gnome_view_changes.py"),
                              *map(str, (*view, 2, 60, *start, *end)), timeout=60)
                rate = float(out.split("per-second")[1])
                print(f"fluid={fluid}: {rate:.1f} changes/s", file=sys.stderr)
                # The desktop on llvmpipe draws about 40 frames a second.
                if fluid:
                    self.assertGreaterEqual(rate, 20.0, out)
                else:
                    self.assertLessEqual(rate, 12.0, out)
                bad = self.wait_view(lupe, 2, end, timeout=2)
                self.assertTrue(not bad, e2e.describe(bad) if bad else "")


if __name__ == "__main__":
    gnome.main([WaylandTest])
