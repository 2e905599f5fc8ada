"""The main window as the window manager sees it: size, place, caption, stacking, and closing."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402


class MainWindow(e2e.LupeTestCase):
    def test_client_size_and_centred_on_the_desktop(self):
        c = self.lupe.client()
        self.assertEqual((c["width"], c["height"]), (e2e.CLIENT_W, e2e.CLIENT_H))
        f = self.lupe.frame()
        want_x = max(0, (self.screen.width - f["width"]) // 2)
        want_y = max(0, (self.screen.height - f["height"]) // 2)
        self.assertLessEqual(abs(f["x"] - want_x), 1, f"outer frame {f}")
        self.assertLessEqual(abs(f["y"] - want_y), 1, f"outer frame {f}")

    def test_caption_tool_window_hints(self):
        self.assertIn(f'"{e2e.CAPTION}"', self.lupe.prop("_NET_WM_NAME"))
        self.assertIn(f'"{e2e.CAPTION}"', self.lupe.prop("WM_NAME"))
        hints = self.lupe.prop("WM_NORMAL_HINTS")
        # Not resizable: the smallest and the largest size are the client size.
        for kind in ("minimum", "maximum"):
            self.assertIn(f"{kind} size: {e2e.CLIENT_W} by {e2e.CLIENT_H}", hints)
        # Motif hints: flags, functions, ... Asked for are closing and no minimise or maximise.
        motif = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", self.lupe.prop("_MOTIF_WM_HINTS"))]
        self.assertTrue(motif and motif[0] & 1, "no Motif functions hint")
        functions = motif[1]

        def offered(bit):  # bit 0 set: every function but the ones listed
            return not functions & bit if functions & 1 else bool(functions & bit)

        self.assertTrue(offered(0x20), "closing not offered")
        self.assertFalse(offered(0x08) or offered(0x10), "minimise or maximise offered")

    def test_stays_above_a_window_activated_over_it(self):
        self.assertIn("_NET_WM_STATE_ABOVE", self.lupe.prop("_NET_WM_STATE"))
        f = self.lupe.frame()
        env = dict(os.environ, DISPLAY=self.display)
        other = subprocess.Popen(
            ["xlogo", "-title", "lupe-e2e-cover", "-geometry",
             f"600x500+{f['x'] - 50}+{f['y'] - 50}"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            out = e2e.run("xdotool", "search", "--sync", "--onlyvisible", "--name",
                          "^lupe-e2e-cover$", display=self.display)
            wid = int(out.split()[0])
            e2e.run("xdotool", "windowactivate", "--sync", str(wid), display=self.display)
            time.sleep(e2e.SETTLE)
            order = e2e.stacking(self.display)
            self.assertIn(wid, order)
            self.assertGreater(order.index(self.lupe.window), order.index(wid),
                               "the activated window went above lupe")
        finally:
            other.terminate()
            other.wait(timeout=10)

    def test_only_the_main_window_is_shown(self):
        self.assertEqual(self.lupe.visible_windows(), [self.lupe.window])
        # The compact window, where it has a native window yet, is not mapped.
        for wid in self.lupe.windows():
            info = e2e.window_info(self.display, wid)
            if (info["width"], info["height"]) == (e2e.COMPACT_W, e2e.COMPACT_H):
                self.assertFalse(info["mapped"], f"compact window {wid:#x} is mapped")


class Closing(e2e.LupeTestCase):
    def test_closing_the_main_window_ends_the_program_with_status_0(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key", "alt+F4",
                display=self.display)
        try:
            status = self.lupe.wait_exit(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("lupe still runs 10 s after its main window was closed")
        self.assertEqual(status, 0, self.lupe.output())


if __name__ == "__main__":
    e2e.main()
