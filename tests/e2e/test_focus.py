"""Following the keyboard focus and the text caret of other programs, on a real X server with a
window manager and a private D-Bus session with the accessibility bus (run under
dbus-run-session): a GTK 3 program and a Qt 6 program with two text fields each, typed into and
tabbed through with xdotool. With the option on, the view shows the screen around the caret,
stays still along the line while the marker follows the caret, and moves to the next field; a
pointer motion takes the view back; with the option off nothing of this happens.

usage: test_focus.py LUPE_BINARY QT_TARGET_BINARY
"""

import os
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready, locate, marker_tip, start_checks  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
QT_TARGET = None
Z = 2  # the default zoom
NEAR = 6  # how far the caret that the toolkit reports may be from the one on the bus (px)
TARGET_AT = (40, 60)  # where the target window goes, far from lupe's own window


class Target:
    """A program with two text fields that prints where its caret is."""

    def __init__(self, cmd, display, env=None):
        self.display = display
        penv = dict(os.environ, DISPLAY=display, **(env or {}))
        penv.pop("QT_QPA_PLATFORM", None)
        self.proc = subprocess.Popen(cmd, env=penv, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.buffer = ""
        self.caret = None
        self.wait_line("ready")
        deadline = time.monotonic() + 10
        self.window = None
        while self.window is None and time.monotonic() < deadline:
            out = e2e.run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                          display=display, check=False).split()
            self.window = int(out[0]) if out else None
            time.sleep(0.05)
        if self.window is None:
            raise RuntimeError("the target's window did not appear")
        e2e.run("xdotool", "windowmove", "--sync", str(self.window), *map(str, TARGET_AT),
                display=display)

    def read(self):
        try:
            chunk = self.proc.stdout.read()
        except (BlockingIOError, TypeError):
            chunk = None
        if chunk:
            self.buffer += chunk
        while "\n" in self.buffer:
            line, self.buffer = self.buffer.split("\n", 1)
            words = line.split()
            if words[:1] == ["caret"]:
                self.caret = (int(words[1]), int(words[2]))
            yield line

    def wait_line(self, want, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(line == want for line in self.read()):
                return
            if self.proc.poll() is not None:
                raise RuntimeError(f"the target ended with {self.proc.returncode}")
            time.sleep(0.02)
        raise RuntimeError(f"the target did not say {want!r}")

    def settled_caret(self, timeout=2.0):
        """The caret the program last reported, once it has stopped moving."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            list(self.read())
            if self.caret is not None and self.caret == last:
                return self.caret
            last = self.caret
            time.sleep(0.15)
        return self.caret

    def activate(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.window), display=self.display)

    def stop(self):
        self.proc.stdout.close()
        e2e.end(self.proc)


def view_of(shot, z, p):
    """What the view must show at zoom z around point p, read from a screenshot of the screen;
    NOT_COMPARED inside the marker square."""
    _, c, w, h, d = e2e.ZOOMS[z]
    left, top = p[0] - c, p[1] - c
    bits, out = shot.colour_bits, []
    xs = [left + x * w // e2e.VIEW_W for x in range(e2e.VIEW_W)]
    for y in range(e2e.VIEW_H):
        sy = top + y * h // e2e.VIEW_H
        base = sy * shot.stride
        row = [shot.pixels[base + sx] & bits if 0 <= sx < shot.width and 0 <= sy < shot.height
               else 0 for sx in xs]
        if d <= y < d + e2e.MARKER:
            row[d:d + e2e.MARKER] = [e2e.NOT_COMPARED] * e2e.MARKER
        out.extend(row)
    return out


def same(got, want):
    return all(w == e2e.NOT_COMPARED or g == w for g, w in zip(got, want))


def centre_found(shot, view, z, near, radius):
    """The points within `radius` of `near` whose surroundings the view shows exactly."""
    rows = [e2e.VIEW_H // 2, e2e.VIEW_H - 1, 0]
    found = []
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            p = (near[0] + dx, near[1] + dy)
            want = view_of(shot, z, p)
            # A few rows first: most candidates fail there.
            if not all(same(view[r * e2e.VIEW_W:(r + 1) * e2e.VIEW_W],
                            want[r * e2e.VIEW_W:(r + 1) * e2e.VIEW_W]) for r in rows):
                continue
            if same(view, want):
                found.append(p)
    return found


class FocusTest(unittest.TestCase):
    binary = None

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        bus_ready()
        e2e.move_pointer(cls.display, 1000, 900)
        cls.lupe = e2e.Lupe(cls.binary, cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()

    def lupe_key(self, key):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key", key,
                display=self.display)

    def shows_around(self, point, radius=0, timeout=3.0):
        """Waits until the view shows the screen around a point within `radius` of `point`
        exactly, and returns the points that fit (empty when none did in time)."""
        deadline = time.monotonic() + timeout
        time.sleep(2 * e2e.TICK)
        while True:
            view = self.lupe.view()
            shot = e2e.Shot(self.display)
            found = centre_found(shot, view, Z, point, radius)
            if found or time.monotonic() > deadline:
                return found
            time.sleep(e2e.TICK)

    def shows_caret(self, caret, near=NEAR, timeout=3.0):
        """Waits until the view is found on the screen with the caret (its top-left as the
        program tells it) inside and the marker's tip on the caret's line within `near` pixels
        of it; returns the view's corner and the tip (None, None when not in time)."""
        _, _, w, h, _ = e2e.ZOOMS[Z]
        deadline = time.monotonic() + timeout
        time.sleep(2 * e2e.TICK)
        while True:
            view = self.lupe.view()
            shot = e2e.Shot(self.display)
            at = locate(shot, view)
            tip = marker_tip(shot, view, at) if at else None
            if (tip and at[0] <= caret[0] < at[0] + w and at[1] <= caret[1] < at[1] + h and
                    abs(tip[0] - caret[0]) <= near and
                    caret[1] - near <= tip[1] <= caret[1] + 30 + near):
                return at, tip
            if time.monotonic() > deadline:
                return None, None
            time.sleep(e2e.TICK)

    def follow(self, target, name):
        pointer = (1000, 900)
        e2e.move_pointer(self.display, *pointer)

        # Off: typing in the other program leaves the view on the pointer.
        target.activate()
        e2e.run("xdotool", "type", "--delay", "30", "abc", display=self.display)
        self.assertTrue(self.shows_around(pointer), f"{name}: with the option off the view left "
                        "the pointer")

        # On: the view goes to the caret as the focus arrives, follows the typing, and moves to
        # the next field on Tab.
        # On: the view goes to the caret as the focus arrives, stays while the marker follows
        # the typing along the line, and moves to the next field on Tab.
        self.lupe_key("ctrl+f")
        target.activate()
        caret = target.settled_caret()
        at, before = self.shows_caret(caret)
        self.assertTrue(at, f"{name}: the view does not show the caret at {caret}")

        e2e.run("xdotool", "type", "--delay", "30", "Lupe", display=self.display)
        caret = target.settled_caret()
        at2, tip = self.shows_caret(caret)
        self.assertTrue(at2, f"{name}: the view does not follow the typing to {caret}")
        self.assertEqual(at2, at, f"{name}: the view moved along the line")
        self.assertGreater(tip[0], before[0] + 10, f"{name}: the marker moved right")

        e2e.run("xdotool", "key", "Tab", display=self.display)
        caret2 = target.settled_caret()
        self.assertGreater(caret2[1], caret[1] + 10, f"{name}: Tab moved the caret down")
        at3, _ = self.shows_caret(caret2)
        self.assertTrue(at3, f"{name}: the view does not move to the next field at {caret2}")
        shots = os.environ.get("LUPE_E2E_SHOTS")  # a folder for screenshots to look at
        if shots:
            e2e.run("sh", "-c", f"xwd -root -silent | convert xwd:- '{shots}/{name[:2]}.png'",
                    display=self.display)

        # The latency from a key press to the view's new picture.
        times = []
        for ch in "wxyz":
            old = self.lupe.view()
            t0 = time.monotonic()
            e2e.run("xdotool", "key", ch, display=self.display)
            while self.lupe.view() == old and time.monotonic() - t0 < 2:
                pass
            times.append(time.monotonic() - t0)
        print(f"\n{name}: key press to view change: median {statistics.median(times) * 1000:.0f} "
              f"ms, max {max(times) * 1000:.0f} ms (screenshots cost part of it)", file=sys.stderr)

        # A pointer motion takes the view back.
        pointer = (1010, 880)
        e2e.move_pointer(self.display, *pointer)
        self.assertTrue(self.shows_around(pointer), f"{name}: the pointer did not take it back")

        # Off again: typing leaves the view on the pointer.
        self.lupe_key("ctrl+f")
        target.activate()
        e2e.run("xdotool", "type", "--delay", "30", "off", display=self.display)
        self.assertTrue(self.shows_around(pointer), f"{name}: with the option off again the view "
                        "left the pointer")

    def test_gtk3(self):
        target = Target(["/usr/bin/python3", os.path.join(HERE, "focus_target_gtk.py")],
                        self.display)
        try:
            self.follow(target, "GTK 3")
        finally:
            target.stop()

    def test_scaled(self):
        """GTK at GDK_SCALE=2 and Qt at QT_SCALE_FACTOR=2 report logical pixels: the view goes to
        the caret in device pixels."""
        for name, cmd, env in (
                ("GTK 3", ["/usr/bin/python3", os.path.join(HERE, "focus_target_gtk.py")],
                 {"GDK_SCALE": "2"}),
                ("Qt 6", [QT_TARGET], {"QT_SCALE_FACTOR": "2"})):
            with self.subTest(name):
                target = Target(cmd, self.display, env=env)
                try:
                    e2e.move_pointer(self.display, 1000, 900)
                    self.lupe_key("ctrl+f")
                    target.activate()
                    e2e.run("xdotool", "type", "--delay", "30", "HiDPI", display=self.display)
                    x, y = target.settled_caret()
                    found, _ = self.shows_caret((2 * x, 2 * y), 2 * NEAR)
                    self.assertTrue(found, f"{name}: the view does not show the caret at "
                                    f"{(2 * x, 2 * y)} (logical {(x, y)})")
                finally:
                    self.lupe_key("ctrl+f")
                    target.stop()

    def test_qt6(self):
        target = Target([QT_TARGET], self.display)
        try:
            self.follow(target, "Qt 6")
        finally:
            target.stop()


if __name__ == "__main__":
    start_checks("LUPE_BINARY QT_TARGET", 2)
    FocusTest.binary = os.path.abspath(sys.argv[1])
    QT_TARGET = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
