"""What the user does with both windows, on a real X server under openbox: fold, pin, pick up the
magnifier, drag, swap to the compact window and back, close it, and the compact window's place
in the stacking order while another program is active.

Window places are outer places (the window manager's frame included), read with xwininfo and
_NET_FRAME_EXTENTS. The windows' X ids change when a window is re-created, so each test finds
the window it needs again by its size.
"""

import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

# Points in the main window's client area.
BTN = (11, 71)
PIN = (11, 11)
ICON = (21, 43)  # the magnifier icon CUR_IMG at (5, 27), 32 x 32
ICON_RECT = (5, 27, 32, 32)
BTN_RECT = (0, 63, 23, 16)
FOLD = 190
# The marker distance during a pick-up, by zoom (without one it is ZOOMS[z][4]).
PICK_UP_D = {1: 27, 2: 63, 2.5: 72, 3: 83, 4: 93, 8: 138, 10: 149}
# The compact window: its view lies at (4, 4); its marker at the main marker's place.
COMPACT_VIEW = (4, 4)


def xprop(display, wid, name):
    return e2e.run("xprop", "-id", str(wid), name, display=display)


def frame_of(display, wid):
    """Outer left, top, width, height of a window, and whether it is mapped."""
    c = e2e.window_info(display, wid)
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", xprop(display, wid, "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
    return (c["x"] - left, c["y"] - top, c["width"] + left + right, c["height"] + top + bottom)


def above(display, wid):
    return "_NET_WM_STATE_ABOVE" in xprop(display, wid, "_NET_WM_STATE")


def xdotool(display, *args):
    e2e.run("xdotool", *args, display=display)


class CursorImage(e2e.XConnection):
    """The cursor the pointer shows now, through the XFIXES extension."""

    def __init__(self, display):
        super().__init__(display)
        name = b"XFIXES"
        self._send(98, 0, struct.pack("<HH", len(name), 0) + name + b"\0" * (-len(name) % 4))
        head, _ = self._reply()
        if not head[8]:
            raise e2e.XError("the X server has no XFIXES")
        self.major = head[9]
        self._send(self.major, 0, struct.pack("<II", 4, 0))  # QueryVersion 4.0
        self._reply()

    def _reply(self):
        while True:
            head = self._recv(32)
            if head[0] == 0:
                raise e2e.XError(f"X error {head[1]}")
            if head[0] == 1:
                return head, self._recv(struct.unpack_from("<I", head, 4)[0] * 4)

    def get(self):
        """(width, height), hot spot, ARGB pixels."""
        self._send(self.major, 4, b"")  # GetCursorImage
        head, body = self._reply()
        w, h, xhot, yhot = struct.unpack_from("<HHHH", head, 12)
        return (w, h), (xhot, yhot), struct.unpack_from(f"<{w * h}I", body)


class Behaviour(e2e.LupeTestCase):
    """Base: finds the windows again and puts the pointer and buttons where a test wants them."""

    def setUp(self):
        self.main_window()

    def main_window(self):
        """The main window's current X id (also made the harness's)."""
        for wid in self.lupe.visible_windows():
            if e2e.window_info(self.display, wid)["width"] == e2e.CLIENT_W:
                self.lupe.window = wid
                return wid
        self.fail(f"the main window is not visible: {self.lupe.visible_windows()}")

    def compact_window(self):
        for wid in self.lupe.visible_windows():
            info = e2e.window_info(self.display, wid)
            if (info["width"], info["height"]) == (e2e.COMPACT_W, e2e.COMPACT_H):
                return wid
        self.fail(f"the compact window is not visible: {self.lupe.visible_windows()}")

    def at(self, wid, x, y):
        """Screen point of a point in a window's client area."""
        c = e2e.window_info(self.display, wid)
        return c["x"] + x, c["y"] + y

    def point_in(self, wid, x, y):
        self.lupe.point(*self.at(wid, x, y))

    def click_in(self, wid, x, y, button=1, repeat=1):
        self.point_in(wid, x, y)
        xdotool(self.display, "click", "--repeat", str(repeat), "--delay", "80", str(button))
        time.sleep(e2e.SETTLE)

    def region(self, wid, rect):
        return e2e.Shot(self.display, wid).region(*rect)

    def drag(self, wid, start, moves):
        """Presses the left button at `start` in the window, nudges the pointer so that the
        move begins, then moves it by each (dx, dy) in turn and calls back after each with the
        pointer's screen point; releases at the end. Returns the frame where the move began."""
        x, y = self.at(wid, *start)
        self.lupe.point(x, y)
        xdotool(self.display, "mousedown", "1")
        try:
            x, y = x + 2, y + 2
            self.lupe.point(x, y)
            time.sleep(e2e.SETTLE)
            began = frame_of(self.display, wid)
            for (dx, dy), check in moves:
                for k in range(1, 5):  # in steps, as a hand moves
                    self.lupe.point(x + dx * k // 4, y + dy * k // 4)
                x, y = x + dx, y + dy
                time.sleep(e2e.SETTLE)
                check((x, y))
        finally:
            xdotool(self.display, "mouseup", "1")
            time.sleep(e2e.SETTLE)
        return began

    def swap_to_compact(self):
        main = self.main_window()
        before = frame_of(self.display, main)
        self.click_in(main, e2e.VIEW_X + 300, e2e.VIEW_Y + 120, repeat=2)
        compact = self.compact_window()
        return before, compact

    def swap_back(self, compact):
        self.click_in(compact, COMPACT_VIEW[0] + 300, COMPACT_VIEW[1] + 120, repeat=2)
        return self.main_window()

    def assertMainOnly(self):
        visible = self.lupe.visible_windows()
        self.assertEqual(visible, [self.main_window()], "only the main window should show")


class MainWindow(Behaviour):
    def test_fold_twice_restores_height_and_caption(self):
        wid = self.main_window()
        before = frame_of(self.display, wid)

        def caption():
            # With the pointer off the flat button, which lights up under it.
            self.point_in(wid, 300, 30)
            time.sleep(e2e.SETTLE)
            return self.region(wid, BTN_RECT)

        unfolded = caption()
        self.click_in(wid, *BTN)
        self.assertEqual(frame_of(self.display, wid), before[:3] + (before[3] - FOLD,))
        self.assertNotEqual(caption(), unfolded, "the caption should read <<")
        self.click_in(wid, *BTN)
        self.assertEqual(frame_of(self.display, wid), before)
        self.assertEqual(caption(), unfolded)

    def test_pin_toggles_above_keeping_place_and_size(self):
        wid = self.main_window()
        before = frame_of(self.display, wid)
        self.assertTrue(above(self.display, wid))
        for round_ in range(3):
            with self.subTest(round=round_):
                self.click_in(wid, *PIN)
                self.assertFalse(above(self.display, wid))
                self.assertEqual(frame_of(self.display, wid), before)
                self.click_in(wid, *PIN)
                self.assertTrue(above(self.display, wid))
                self.assertEqual(frame_of(self.display, wid), before)

    def pick_up_expected(self, z, pointer):
        """The view over the test picture during a pick-up: the marker square lies at the
        pick-up distance, and the square at the normal distance shows the picture."""
        want = e2e.expected_view(self.screen, z, pointer)
        left, top, w, h = e2e.copy_rect(z, pointer)
        d, p = e2e.ZOOMS[z][4], PICK_UP_D[z]
        for y in range(e2e.VIEW_H):
            for x in range(e2e.VIEW_W):
                i = y * e2e.VIEW_W + x
                if p <= x < p + e2e.MARKER and p <= y < p + e2e.MARKER:
                    want[i] = e2e.NOT_COMPARED
                elif d <= x < d + e2e.MARKER and d <= y < d + e2e.MARKER:
                    sx, sy = left + x * w // e2e.VIEW_W, top + y * h // e2e.VIEW_H
                    want[i] = self.screen.pattern(sx, sy)
        return want

    def test_pick_up_follows_until_release_of_its_button(self):
        # With following off only the pick-up moves the view. Any button starts it, and the
        # release of that button ends it wherever the pointer is.
        cursor = CursorImage(self.display)
        try:
            wid = self.main_window()
            self.lupe.click("MOUSE")
            f = frame_of(self.display, wid)
            icon = self.region(wid, ICON_RECT)
            self.point_in(wid, 300, 30)
            normal = cursor.get()
            for button, release_inside in ((1, True), (3, False), (2, False), (3, True)):
                with self.subTest(button=button, release_inside=release_inside):
                    self.point_in(wid, *ICON)
                    xdotool(self.display, "mousedown", str(button))
                    try:
                        time.sleep(e2e.SETTLE)
                        size, hot, _ = cursor.get()
                        self.assertEqual((size, hot), ((32, 32), (0, 0)), "READLUPE cursor")
                        self.assertNotEqual(self.region(wid, ICON_RECT), icon, "icon hidden")
                        for pointer in ((f[0] - 300, f[1] + 100), (f[0] - 200, f[1] + 420)):
                            self.lupe.point(*pointer)
                            bad = self.wait_view(self.pick_up_expected(2, pointer))
                            self.assertFalse(bad, describe_at(pointer, bad))
                        if release_inside:
                            self.point_in(wid, *ICON)
                        self.assertEqual(cursor.get()[:2], ((32, 32), (0, 0)))
                    finally:
                        xdotool(self.display, "mouseup", str(button))
                    time.sleep(e2e.SETTLE)
                    self.assertEqual(self.region(wid, ICON_RECT), icon, "icon back")
                    # Ended: the view stays as it was, and the next movement over the window
                    # brings the normal cursor back.
                    frozen = self.lupe.view()
                    self.point_in(wid, 300, 30)
                    self.point_in(wid, 310, 35)
                    time.sleep(3 * e2e.TICK)
                    self.assertEqual(self.lupe.view(), frozen)
                    self.assertEqual(cursor.get(), normal)
        finally:
            cursor.close()
            self.lupe.click("MOUSE")

    def test_drag_moves_window_with_pointer_and_view_keeps_updating(self):
        # At 100 % the view copies 400 x 160 pixels from 27 above and left of the pointer, so
        # with the pointer low on the view most of the copy lies below the window, where the
        # test picture is: that part must follow the pointer during the drag.
        self.lupe.zoom(1)
        try:
            wid = self.main_window()
            start = (e2e.VIEW_X + 200, e2e.VIEW_Y + 150)

            def window_follows_and_view_updates(pointer):
                f = frame_of(self.display, wid)
                grabbed = self.at(wid, start[0] + 2, start[1] + 2)
                self.assertEqual(grabbed, pointer, f"window {f} lags the pointer")
                want = e2e.expected_view(self.screen, 1, pointer)
                left, top, _, _ = e2e.copy_rect(1, pointer)
                for i in range(len(want)):
                    sx, sy = left + i % e2e.VIEW_W, top + i // e2e.VIEW_W
                    if f[0] <= sx < f[0] + f[2] and f[1] <= sy < f[1] + f[3]:
                        want[i] = e2e.NOT_COMPARED  # lupe's own window
                compared = len(want) - want.count(e2e.NOT_COMPARED)
                self.assertGreater(compared, 100 * e2e.VIEW_W, "too little of the view compared")
                bad = self.wait_view(want)
                self.assertFalse(bad, describe_at(pointer, bad))

            began = self.drag(wid, start, [((60, 40), window_follows_and_view_updates),
                                           ((-150, -90), window_follows_and_view_updates)])
            self.assertEqual(frame_of(self.display, wid), (began[0] - 90, began[1] - 50) +
                             began[2:])

            # Merely passing over the view moves nothing.
            rest = frame_of(self.display, wid)
            for x in (100, 200, 300):
                self.point_in(wid, e2e.VIEW_X + x, e2e.VIEW_Y + 80)
            time.sleep(e2e.SETTLE)
            self.assertEqual(frame_of(self.display, wid), rest)
        finally:
            self.lupe.zoom(2)

    def test_marker_square_takes_the_pointer(self):
        wid = self.main_window()
        before = frame_of(self.display, wid)
        d = e2e.ZOOMS[2][4]
        marker = (e2e.VIEW_X + d + 10, e2e.VIEW_Y + d + 10)
        self.click_in(wid, *marker, repeat=2)
        self.assertMainOnly()
        self.drag(wid, marker, [((40, 30), lambda p: None)])
        self.assertEqual(frame_of(self.display, wid), before)

    def test_double_click_with_following_off_does_nothing(self):
        wid = self.main_window()
        with self.lupe.toggled("MOUSE"):
            self.click_in(wid, e2e.VIEW_X + 300, e2e.VIEW_Y + 120, repeat=2)
            self.assertMainOnly()


class CompactWindow(Behaviour):
    def test_swap_drag_and_swap_back_land_on_each_others_place(self):
        before, compact = self.swap_to_compact()
        self.assertEqual(frame_of(self.display, compact)[:2], before[:2])
        self.assertEqual(self.lupe.visible_windows(), [compact])
        self.assertTrue(above(self.display, compact))

        # Dragged by its view and by the marker's square; a double click on the marker does
        # nothing.
        # The compact marker takes the main marker's Left and Top unchanged: 8 + d.
        marker = (8 + e2e.ZOOMS[2][4] + 10,) * 2
        for start, (dx, dy) in (((200, 80), (70, 45)), (marker, (-30, 25))):
            began = self.drag(compact, start, [((dx, dy), lambda p: None)])
            self.assertEqual(frame_of(self.display, compact),
                             (began[0] + dx, began[1] + dy) + began[2:])
        self.click_in(compact, *marker, repeat=2)
        self.assertEqual(self.lupe.visible_windows(), [compact])

        place = frame_of(self.display, compact)
        main = self.swap_back(compact)
        self.assertEqual(frame_of(self.display, main)[:2], place[:2])
        self.assertMainOnly()
        self.assertTrue(above(self.display, main))

    def test_round_trips_with_the_pin_released_keep_the_places(self):
        # Changing the stay-on-top state makes Qt re-create a window when it is shown next.
        main = self.main_window()
        for round_ in range(2):
            with self.subTest(round=round_):
                self.click_in(main, *PIN)
                before, compact = self.swap_to_compact()
                self.assertEqual(frame_of(self.display, compact)[:2], before[:2])
                self.drag(compact, (200, 80), [((33 + round_, 21), lambda p: None)])
                place = frame_of(self.display, compact)
                main = self.swap_back(compact)
                self.assertEqual(frame_of(self.display, main), place[:2] + before[2:])

    def test_closing_brings_main_window_back_at_its_old_place(self):
        before, compact = self.swap_to_compact()
        self.drag(compact, (200, 80), [((90, 60), lambda p: None)])
        xdotool(self.display, "windowactivate", "--sync", str(compact), "key", "alt+F4")
        time.sleep(e2e.SETTLE)
        self.assertIsNone(self.lupe.proc.poll(), "closing the compact window ended lupe")
        main = self.main_window()
        # The window manager may take a moment to put the window back on a loaded machine.
        deadline = time.monotonic() + 3
        while frame_of(self.display, main) != before and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(frame_of(self.display, main), before)
        self.assertMainOnly()

    def test_top_band_left_while_another_program_is_active(self):
        env = dict(os.environ, DISPLAY=self.display)
        other = subprocess.Popen(["xlogo", "-title", "lupe-e2e-other", "-geometry", "300x200+0+0"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            out = e2e.run("xdotool", "search", "--sync", "--onlyvisible", "--name",
                          "^lupe-e2e-other$", display=self.display)
            xlogo = int(out.split()[0])
            for pinned in (True, False):
                with self.subTest(pinned=pinned):
                    main = self.main_window()
                    if not pinned:
                        self.click_in(main, *PIN)
                    _, compact = self.swap_to_compact()
                    self.assertTrue(above(self.display, compact))
                    f = frame_of(self.display, compact)
                    xdotool(self.display, "windowmove", "--sync", str(xlogo), str(f[0] + 50),
                            str(f[1] + 50), "windowactivate", "--sync", str(xlogo))
                    time.sleep(e2e.SETTLE)
                    self.assertFalse(above(self.display, compact))
                    order = e2e.stacking(self.display)
                    # Pinned, each tick raises it over the active program; released, the
                    # active program covers it.
                    self.assertEqual(order.index(compact) > order.index(xlogo), pinned, order)

                    # Activated again (a click on a part of it that is not covered).
                    self.click_in(compact, 10, 10)
                    self.assertTrue(above(self.display, compact))
                    main = self.swap_back(compact)
                    if not pinned:
                        self.click_in(main, *PIN)
                    self.assertTrue(above(self.display, main))
        finally:
            other.terminate()
            other.wait(timeout=10)


def describe_at(pointer, bad):
    return f"pointer {pointer}: " + e2e.describe(bad) if bad else ""


if __name__ == "__main__":
    e2e.main()
