"""Dragging both windows on an X server without a window manager, where nobody offers to move
a window for the program: the program moves it itself, by the pointer's offset.

xdotool cannot move the pointer on a server without a window manager, so the pointer is warped
over the X protocol here; the buttons still go through xdotool (XTEST)."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
import test_behaviour as tb  # noqa: E402


def warp_pointer(display, x, y, timeout=5.0):
    """Moves the pointer to (x, y) on the root window and waits until the server has it there."""
    with e2e.XConnection(display) as conn:
        conn._send(41, 0, struct.pack("<IIhhHHhh", 0, conn.root, 0, 0, 0, 0, x, y))
        deadline = time.monotonic() + timeout
        while True:
            conn._send(38, 0, struct.pack("<I", conn.root))  # QueryPointer
            reply = conn._recv(32)
            if struct.unpack_from("<hh", reply, 16) == (x, y):
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"the pointer did not move to ({x}, {y})")
            time.sleep(0.02)


e2e.move_pointer = warp_pointer


class WithoutWindowManager(tb.Behaviour):
    display_var = "LUPE_DISPLAY_BARE"

    def test_no_window_manager_runs(self):
        out = e2e.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", display=self.display,
                      check=False)
        self.assertNotIn("window id", out)

    def test_main_window_follows_the_pointer_while_dragged(self):
        wid = self.main_window()
        start = (e2e.VIEW_X + 200, e2e.VIEW_Y + 80)
        began = self.drag(wid, start, [((60, 40), lambda p: None), ((-150, -90), lambda p: None)])
        want = (began[0] - 90, began[1] - 50) + began[2:]
        # A loaded machine may leave lupe some motions behind for a moment.
        deadline = time.monotonic() + 3
        while tb.frame_of(self.display, wid) != want and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(tb.frame_of(self.display, wid), want)
        # After the release, passing over the view moves nothing.
        rest = tb.frame_of(self.display, wid)
        for x in (100, 200, 300):
            self.point_in(wid, e2e.VIEW_X + x, e2e.VIEW_Y + 80)
        time.sleep(e2e.SETTLE)
        self.assertEqual(tb.frame_of(self.display, wid), rest)

    def test_compact_window_dragged_and_swapped_back_in_place(self):
        before, compact = self.swap_to_compact()
        self.assertEqual(tb.frame_of(self.display, compact)[:2], before[:2])
        began = self.drag(compact, (200, 80), [((70, 45), lambda p: None)])
        place = tb.frame_of(self.display, compact)
        self.assertEqual(place, (began[0] + 70, began[1] + 45) + began[2:])
        main = self.swap_back(compact)
        self.assertEqual(tb.frame_of(self.display, main)[:2], place[:2])
        self.assertMainOnly()


if __name__ == "__main__":
    e2e.main("LUPE_DISPLAY_BARE")
