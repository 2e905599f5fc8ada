"""Typing where people type, followed through the accessibility bus: Firefox ESR, Chromium
started without its accessibility flag, LibreOffice Writer (GTK 3) and a VTE terminal
(xfce4-terminal), one after the other in one private D-Bus session (run under
dbus-run-session) with one Lupe that follows the focus. For each program the screen shows
where a key put its letter; the view must show that place, stay still along the line (it may
move once), and move to a new line at once. A terminal printing in the background never takes
the view. Each key's share of changed view pixels and the time from the key to the view's
change are printed.

A program that is not installed is passed over; the run then ends with the suite's skip code
when everything that ran passed.

usage: test_typing.py LUPE_BINARY
"""

import os
import shutil
import statistics
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e as apps  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready, locate, marker_tip, shot, start_checks  # noqa: E402

Z = 2
PAGE = ("<!DOCTYPE html><title>Tippen</title><body style='margin:40px;font:16px sans-serif'>"
        "<input id=a autofocus size=60><br><br><textarea rows=4 cols=60></textarea></body>")


def changed_box(before, after, skip):
    """The bounding box (left, top, right, bottom) of the pixels that differ between two
    screenshots, outside the rectangle `skip`; None when none do."""
    w, box = before.width, None
    for y in range(before.height):
        a = before.pixels[y * before.stride:y * before.stride + w]
        b = after.pixels[y * after.stride:y * after.stride + w]
        if a == b:
            continue
        xs = [x for x in range(w) if a[x] != b[x] and not (
            skip[0] <= x < skip[0] + skip[2] and skip[1] <= y < skip[1] + skip[3])]
        if xs:
            box = (min(xs), y, max(xs), y) if box is None else (
                min(box[0], xs[0]), box[1], max(box[2], xs[-1]), y)
    return box


class TypingTest(unittest.TestCase):
    binary = None

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        cls.home = tempfile.mkdtemp(prefix="lupe-typing-")
        # A caret that does not blink, for every GTK program: exact screenshots.
        apps.steady_caret(cls.home)
        cls.page = os.path.join(cls.home, "tippen.html")
        with open(cls.page, "w") as f:
            f.write(PAGE)
        cls.page = "file://" + cls.page
        os.environ["HOME"] = cls.home
        os.environ["XDG_CONFIG_HOME"] = os.path.join(cls.home, ".config")
        bus_ready()
        e2e.move_pointer(cls.display, 1270, 1010)
        cls.lupe = e2e.Lupe(cls.binary, cls.display)
        # Lupe's window in the lower right corner, away from the programs' text.
        e2e.run("xdotool", "windowmove", "--sync", str(cls.lupe.window), "840", "730",
                display=cls.display)
        time.sleep(e2e.SETTLE)
        frame = cls.lupe.frame()
        cls.lupe_rect = (frame["x"], frame["y"], frame["width"], frame["height"])
        e2e.run("xdotool", "windowactivate", "--sync", str(cls.lupe.window), "key", "ctrl+f",
                display=cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    start = apps.start

    def keep_shot(self, label):
        """A screenshot to look at, where LUPE_E2E_SHOTS names a folder."""
        shots = os.environ.get("LUPE_E2E_SHOTS")
        if shots:
            e2e.run("sh", "-c", f"xwd -root -silent | convert xwd:- '{shots}/{label}.png'",
                    display=self.display)

    def type_and_follow(self, label, program, text="Lupe folgt dem Text", newline="Return",
                        empty=False):
        """Types `text` key by key and checks, after each key, that the view shows where the
        letter appeared; then a new line. In an `empty` field, tabbed into, the marker must
        point where the first letter then appears before it is typed. Returns the view
        rectangles."""
        program.activate()
        e2e.move_pointer(self.display, 1270, 1010)
        program.activate()
        places, changes, latencies = [], [], []
        time.sleep(4 * e2e.TICK)
        view_before = self.lupe.view()
        if empty:
            # The focus arrives in the empty field as the user tabs there.
            e2e.run("xdotool", "key", "Tab", "shift+Tab", display=self.display)
            time.sleep(4 * e2e.TICK)
            deadline = time.monotonic() + 3
            tip = None
            while tip is None and time.monotonic() < deadline:
                view_before = self.lupe.view()
                screen = shot(self.display)
                at = locate(screen, view_before)
                tip = marker_tip(screen, view_before, at) if at else None
            if tip is None:
                self.keep_shot(label + " empty")
            self.assertIsNotNone(tip, f"{label}: the view with its marker is not found on the "
                                 "screen")
        for ch in text:
            before = shot(self.display)
            t0 = time.monotonic()
            e2e.run("xdotool", "key", "space" if ch == " " else ch, display=self.display)
            while self.lupe.view() == view_before and time.monotonic() - t0 < 2:
                pass
            latencies.append(time.monotonic() - t0)
            time.sleep(2 * e2e.TICK)
            after = shot(self.display)
            view = self.lupe.view()
            letter = changed_box(before, after, self.lupe_rect)
            at = locate(after, view)
            changes.append(sum(a != b for a, b in zip(view_before, view)) * 1000 // len(view))
            view_before = view
            places.append(at)
            if letter is None or at is None:
                self.keep_shot(label)
            self.assertIsNotNone(letter, f"{label}: the key {ch!r} changed nothing on the screen")
            self.assertIsNotNone(at, f"{label}: the view's picture is not found on the screen "
                                 f"after {ch!r}")
            if empty and len(places) == 1:
                # The empty field's caret: where the text starts, not the field's corner.
                self.assertLessEqual(abs(tip[0] - letter[0]), 6,
                                     f"{label}: the marker at {tip} is not where the first "
                                     f"letter appeared ({letter})")
                self.assertTrue(letter[1] - 2 <= tip[1] <= letter[3] + 8,
                                f"{label}: the marker at {tip} is not on the line of the first "
                                f"letter ({letter})")
            _, _, w, h, _ = e2e.ZOOMS[Z]
            # The letter typed (the place the screen changed) shows in the view.
            self.assertTrue(at[0] <= letter[2] and letter[0] < at[0] + w and
                            at[1] <= letter[3] and letter[1] < at[1] + h,
                            f"{label}: the view at {at} does not show the letter typed at "
                            f"{letter}")
        moves = sum(1 for a, b in zip(places, places[1:]) if a != b)
        print(f"\n{label}: {moves} view moves in {len(text)} keys; changed view pixels per key "
              f"(of 1000): median {statistics.median(changes)}, "
              f"{sorted(changes)}; key to view change: median "
              f"{statistics.median(latencies) * 1000:.0f} ms, max {max(latencies) * 1000:.0f} ms",
              file=sys.stderr)
        self.assertLessEqual(moves, 2, f"{label}: the view moved along the line: {places}")
        if newline:
            line_top = places[-1][1]
            e2e.run("xdotool", "key", newline, display=self.display)
            e2e.run("xdotool", "type", "--delay", "60", "Zwei", display=self.display)
            time.sleep(4 * e2e.TICK)
            at = locate(shot(self.display), self.lupe.view())
            self.assertIsNotNone(at, f"{label}: the view is lost after a new line")
            self.assertGreater(at[1], line_top + 5, f"{label}: the view did not go down with "
                               "the new line")
        return places

    def test_firefox(self):
        program = self.start(*apps.firefox(self.home, self.page), name="Mozilla Firefox",
                             settle=4.0)
        # The empty input field at first, Tab to the text area for the new line.
        self.type_and_follow("Firefox", program, newline=None, empty=True)
        e2e.run("xdotool", "key", "Tab", display=self.display)
        self.type_and_follow("Firefox text area", program, text="Hallo")

    def test_chromium(self):
        program = self.start(*apps.chromium(self.home, self.page), name="Chromium", settle=4.0)
        self.type_and_follow("Chromium", program, newline=None)
        e2e.run("xdotool", "key", "Tab", display=self.display)
        self.type_and_follow("Chromium text area", program, text="Hallo")

    def test_writer(self):
        args, env = apps.writer(self.home)
        program = self.start(*args, name="LibreOffice Writer", env=env, settle=5.0)
        self.type_and_follow("LibreOffice Writer", program)

    def test_terminal(self):
        program = self.start("xfce4-terminal", "--disable-server", "--geometry=80x20+0+0",
                             "--title=Terminal zum Tippen", name="Terminal zum Tippen")
        self.type_and_follow("xfce4-terminal", program, text="echo Lupe folgt")

    def test_background_terminal(self):
        """A terminal printing in the background sends caret moves without the focus: the
        view stays with the field being typed in."""
        printer = self.start("xfce4-terminal", "--disable-server", "--geometry=60x10+0+600",
                             "--title=Druckt im Hintergrund", "-x", "sh", "-c",
                             "while :; do date; sleep 0.2; done", name="Druckt im Hintergrund")
        del printer
        typer = self.start("xfce4-terminal", "--disable-server", "--geometry=80x10+0+0",
                           "--title=Terminal im Vordergrund", name="Terminal im Vordergrund")
        places = self.type_and_follow("terminal beside a printing one", typer, text="abc",
                                      newline=None)
        time.sleep(1)
        at = locate(shot(self.display), self.lupe.view())
        self.assertEqual(at, places[-1], "the printing terminal took the view")


if __name__ == "__main__":
    start_checks("LUPE_BINARY", 1)
    TypingTest.binary = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:], exit=False).result
    sys.exit(apps.exit_status(result))
