"""Lupe on scaled and several monitors of a Wayland desktop, each in a private headless GNOME
Shell of its own (tools/gnome-session.sh) laid out through Mutter's DisplayConfig: two monitors
side by side with parts of the screen that no monitor shows, one monitor at scale 2 (GNOME's
physical layout: X11 programs see the monitor's pixels) with and without GNOME's settings
daemon for X11 programs, one at 1.5 (GNOME's logical layout: X11 programs see points, and
GNOME enlarges their windows), and one turned by a quarter. The coordinate picture lies in
native Wayland windows drawn at the monitors' own pixels; the view is read back from XWayland's
copy of lupe's window.
Skipped (77) where GNOME Shell, the portals or the system's python3-gi are missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gnome_e2e as gnome  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
import test_hidpi as hidpi  # noqa: E402


def set_layout(*places):
    """Lays the session's monitors out at `places` ("X,Y,SCALE" each, the primary one first);
    returns the layout as the desktop has it: (x, y, width, height, scale) of each monitor in
    the coordinates of the XWayland screen, and whether those are points (a logical layout)."""
    out = subprocess.run([gnome.SYSTEM_PYTHON, os.path.join(gnome.HERE, "gnome_monitors.py"),
                          *places], capture_output=True, text=True, timeout=30, check=True).stdout
    lines = out.split("\n")
    monitors = [tuple(int(v) for v in line.split()[:4]) + (float(line.split()[4]),)
                for line in lines if line and not line.startswith("layout-mode")]
    logical = any(line == "layout-mode 1" for line in lines)
    return monitors, logical


class ScaledDesktop(unittest.TestCase):
    """One lupe on a desktop laid out as `places` says (set_layout), over the coordinate
    picture on every monitor, the pointer moved through the desktop."""

    desktop = {}
    places = ()

    @classmethod
    def setUpClass(cls):
        cls.monitors, cls.logical = set_layout(*cls.places)
        cls.display = os.environ["DISPLAY"]
        right = max(x + w for x, _, w, _, _ in cls.monitors)
        bottom = max(y + h for _, y, _, h, _ in cls.monitors)
        deadline = time.monotonic() + 10
        cls.screen = e2e.Screen(cls.display)
        while (cls.screen.width, cls.screen.height) != (right, bottom):
            if time.monotonic() > deadline:
                raise RuntimeError(f"XWayland's screen is {cls.screen.width}x"
                                   f"{cls.screen.height}, not {right}x{bottom}")
            time.sleep(0.1)
            cls.screen = e2e.Screen(cls.display)
        cls.state = tempfile.mkdtemp(prefix="lupe-state-")
        os.environ["XDG_STATE_HOME"] = cls.state
        os.environ["QT_LOGGING_RULES"] = "lupe.wayland*=true"
        cls.input = gnome.Input()
        gnome.WaylandLupe.input = cls.input
        # GTK counts a monitor in points of its scale where X11 programs see its pixels.
        cls.pictures = []
        for x, y, w, h, scale in cls.monitors:
            f = 1 if cls.logical else scale
            cls.pictures.append(gnome.show_picture(int(w / f), int(h / f), int(x / f),
                                                   int(y / f)))
        cls.token = gnome.seed_permission(len(cls.monitors))

    @classmethod
    def tearDownClass(cls):
        for picture in cls.pictures:
            gnome.end_helper(picture)
        cls.input.close()
        shutil.rmtree(cls.state, ignore_errors=True)

    def start_lupe(self):
        """lupe with the permission kept; each monitor's picture is drawn once more once lupe has
        its streams, since a monitor's stream may send its first picture only once something on
        it changes."""
        token_file = os.path.join(self.state, "lupe", "screencast-token")
        os.makedirs(os.path.dirname(token_file), mode=0o700, exist_ok=True)
        with open(token_file, "w") as f:
            f.write(self.token)
        x, y, w, h, _ = self.monitors[0]
        self.input.move(x + w // 2, y + h // 2)
        lupe = gnome.WaylandLupe(self.binary, self.display)
        self.addCleanup(self.stop_lupe, lupe)
        deadline = time.monotonic() + 15
        while lupe.output().count("lupe.wayland: stream") < len(self.monitors):
            self.assertLess(time.monotonic(), deadline, lupe.output())
            time.sleep(0.1)
        for picture in self.pictures:
            picture.stdin.write("redraw\n")
            picture.stdin.flush()
            self.assertEqual(gnome.answer(picture).strip(), "ok")
        return lupe

    def start_lupe_sized_like_gtk(self, ratio):
        """start_lupe with GNOME's settings daemon for X11 programs running: lupe's window is as
        large as a GTK 3 program's of its size in points, `ratio` device pixels a point, as the
        daemon's Xft.dpi says (96 a point)."""
        resources = e2e.run("xprop", "-root", "RESOURCE_MANAGER", display=self.display)
        self.assertIn(f"Xft.dpi:\\t{96 * ratio}\\n", resources)
        gtk = gnome.helper("plain_window.py", "lupe-e2e-gtk", str(e2e.CLIENT_W), str(e2e.CLIENT_H),
                           env=dict(os.environ, GDK_BACKEND="x11"))
        try:
            wid = e2e.run("xdotool", "search", "--sync", "--name", "^lupe-e2e-gtk$",
                          display=self.display).split()[0]
            gtk_size = e2e.window_info(self.display, wid)
        finally:
            gnome.end_helper(gtk)
        self.assertEqual((gtk_size["width"], gtk_size["height"]),
                         (ratio * e2e.CLIENT_W, ratio * e2e.CLIENT_H))
        lupe = self.start_lupe()
        lupe.ratio = ratio
        client = lupe.client()
        self.assertEqual((client["width"], client["height"]),
                         (gtk_size["width"], gtk_size["height"]))
        return lupe

    def stop_lupe(self, lupe):
        status = lupe.proc.poll()
        output = lupe.output()
        lupe.stop()
        self.assertIn(status, (None, 0), output)
        self.assertEqual(lupe.message_boxes(), [], output)

    def check_views(self, lupe, cases, expected, read, timeout=10.0):
        """For each (zoom, pointer) of `cases`: the zoom chosen, the pointer moved there, and the
        view (as `read(lupe)` gives it) waited for until it is what `expected(z, pointer)`
        says: a list of pixels, e2e.NOT_COMPARED where any will do, or a set of allowed ones."""
        for z, pointer in cases:
            with self.subTest(zoom=z, pointer=pointer):
                f = lupe.frame()
                copy = hidpi.copy_rect(z, pointer, lupe.ratio)
                self.assertFalse(e2e.overlaps(copy, (f["x"], f["y"], f["width"], f["height"])),
                                 f"the copy at {pointer} would show lupe's own window")
                want = expected(z, pointer)
                # The zoom's button clicked (once more where the view does not follow: at 1.5 the
                # desktop lost about one click in eight on the loaded machine, which lupe's X
                # connection never saw), then the pointer moved there.
                for click in (1, 2):
                    lupe.zoom(z)
                    lupe.point(*pointer)
                    deadline = time.monotonic() + timeout / 2
                    while True:
                        got = read(lupe)
                        bad = [(i, g, w) for i, (g, w) in enumerate(zip(got, want))
                               if w != e2e.NOT_COMPARED and g != w
                               and not (isinstance(w, set) and g in w)]
                        if not bad or time.monotonic() > deadline:
                            break
                        time.sleep(e2e.TICK)
                    if not bad:
                        break
                    print(f"zoom {z}, pointer {pointer}: the view did not follow click {click}",
                          file=sys.stderr)
                if bad:
                    width = round(e2e.VIEW_W * lupe.ratio)
                    self.fail(f"{len(bad)} view pixels differ, e.g. " + ", ".join(
                        f"({i % width},{i // width}) {g:06x} not "
                        + (" or ".join(f"{v:06x}" for v in w) if isinstance(w, set)
                           else f"{w:06x}") for i, g, w in bad[:4]))


def monitor_rects(monitors):
    return [(x, y, w, h) for x, y, w, h, _ in monitors]


class SideBySide(ScaledDesktop):
    """Two monitors at scale 1: the primary 1280 x 1024 at the left, a 1024 x 768 one at its
    right, 128 pixels lower; above and below the right one lies no monitor."""

    desktop = {"LUPE_GNOME_MONITORS": "1280x1024 1024x768"}
    places = ("0,0,1", "1280,128,1")

    def test_views_across_the_monitors_edge_and_gaps(self):
        self.assertEqual(monitor_rects(self.monitors),
                         [(0, 0, 1280, 1024), (1280, 128, 1024, 768)])
        lupe = self.start_lupe()
        lupe.ratio = 1
        rects = monitor_rects(self.monitors)
        cases = (
            (1, (1250, 100)),  # both monitors and the gap above the right one
            (2, (1270, 900)),  # both monitors and the gap below the right one
            (4, (1700, 500)),  # the right monitor alone
            (10, (1282, 130)),  # the right monitor's top left corner, the gap and the primary
            (1, (1500, 880)),  # the right monitor and the gap below it
        )
        self.check_views(lupe, cases,
                         lambda z, p: e2e.expected_view(self.screen, z, p, monitors=rects),
                         lambda lupe: lupe.view())


class Scale2(ScaledDesktop):
    """One 2560 x 1600 monitor at scale 2. GNOME keeps X11 programs in the monitor's pixels;
    without a settings daemon they draw themselves at their usual size (half as large to the
    eye), with GNOME's gsd-xsettings running they are told the scale and draw themselves twice
    as large as at scale 1."""

    desktop = {"LUPE_GNOME_MONITORS": "2560x1600"}
    places = ("0,0,2",)
    # Pointer places clear of lupe's window in the middle of the monitor.
    CASES = ((1, (200, 1400)), (2, (2300, 200)), (4, (300, 300)), (10, (2400, 1500)))

    def device_view(self, lupe):
        vx, vy = round(e2e.VIEW_X * lupe.ratio), round(e2e.VIEW_Y * lupe.ratio)
        vw, vh = hidpi.device_view(lupe.ratio)
        return e2e.Shot(self.display, lupe.window).region(vx, vy, vw, vh)

    def test_0_every_zoom_button_takes_at_its_first_click(self):
        # In the fresh session, as soon as lupe shows: each zoom button clicked once, the view
        # at that zoom. Where one does not take, whether lupe's X connection saw the press at
        # all tells whether the desktop or lupe lost it.
        os.environ["QT_LOGGING_RULES"] = "lupe.wayland*=true;qt.qpa.input.events=true"
        try:
            lupe = self.start_lupe()
        finally:
            os.environ["QT_LOGGING_RULES"] = "lupe.wayland*=true"
        lupe.ratio = 1
        pointer = (300, 300)
        lost = []
        for clicks, z in enumerate((1, 2.5, 3, 4, 8, 10, 2), start=1):
            lupe.zoom(z)
            lupe.point(*pointer)
            want = hidpi.expected(self.screen, z, pointer, 1)
            deadline = time.monotonic() + 3
            while True:
                got = self.device_view(lupe)
                same = all(w == e2e.NOT_COMPARED or g == w for g, w in zip(got, want))
                if same or time.monotonic() > deadline:
                    break
                time.sleep(e2e.TICK)
            if not same:
                presses = lupe.output().count("XI2 mouse press")
                lost.append(f"{z}: {presses} presses seen by lupe for {clicks} clicks")
        self.assertEqual(lost, [], lupe.output()[-2000:])

    def test_1_views_exact_in_the_monitors_pixels(self):
        self.assertEqual(self.monitors, [(0, 0, 2560, 1600, 2.0)])
        self.assertFalse(self.logical)
        lupe = self.start_lupe()
        lupe.ratio = 1
        client = lupe.client()
        self.assertEqual((client["width"], client["height"]), (e2e.CLIENT_W, e2e.CLIENT_H))
        self.check_views(lupe, self.CASES,
                         lambda z, p: hidpi.expected(self.screen, z, p, 1),
                         self.device_view)

    def test_2_scaled_like_other_x11_programs_with_the_settings_daemon(self):
        subprocess.run(["bash", gnome.SESSION, "xsettings", self.session_dir], check=True,
                       timeout=30)
        lupe = self.start_lupe_sized_like_gtk(2)
        self.check_views(lupe, self.CASES,
                         lambda z, p: hidpi.expected(self.screen, z, p, 2),
                         self.device_view)


class Scale15(ScaledDesktop):
    """One 1920 x 1200 monitor at 1.5 (Mutter's fractional scales), GNOME's settings daemon for
    X11 programs running: X11 programs see 1280 x 800 points, and the screen-sharing stream has
    the monitor's pixels. Each point of the view shows
    a pixel of the monitor within half a point of the point's own place; what the monitor shows
    is read from a stream of its own (the picture there is GTK's, drawn at scale 2 and reduced
    by GNOME)."""

    desktop = {"LUPE_GNOME_MONITORS": "1920x1200",
               "LUPE_GNOME_FEATURES": "scale-monitor-framebuffer", "LUPE_GNOME_XSETTINGS": "1"}
    places = ("0,0,1.5",)
    # On whole pixels of the monitor (even points), clear of lupe's window.
    CASES = ((1, (200, 700)), (2, (1100, 120)), (4, (150, 150)), (10, (1200, 760)))

    def monitor_pixels(self):
        """The monitor's pixels as it shows them now: rows of 0xRRGGBB values."""
        path = os.path.join(self.state, "monitor.rgb")
        self.input.shot(path)
        with open(path, "rb") as f:
            data = f.read()
        return [int.from_bytes(data[i:i + 3], "big") for i in range(0, len(data), 3)]

    def test_views_within_half_a_point(self):
        self.assertEqual(self.monitors, [(0, 0, 1280, 800, 1.5)])
        self.assertTrue(self.logical)
        # X11 programs stay at their size in points: GNOME enlarges their windows.
        lupe = self.start_lupe_sized_like_gtk(1)
        pixels = self.monitor_pixels()
        width, height = 1920, 1200
        self.assertEqual(len(pixels), width * height)

        def near(s, limit):
            """The monitor pixels whose centres lie within half a point of point s's centre."""
            return [p for p in range(int(1.5 * s) - 1, int(1.5 * s) + 3)
                    if 0 <= p < limit and abs(p + 0.5 - 1.5 * (s + 0.5)) <= 0.75]

        def expected(z, pointer):
            want = e2e.expected_view(self.screen, z, pointer)
            left, top, w, h = e2e.copy_rect(z, pointer)
            for i, v in enumerate(want):
                if v == e2e.NOT_COMPARED:
                    continue
                sx = left + (i % e2e.VIEW_W) * w // e2e.VIEW_W
                sy = top + (i // e2e.VIEW_W) * h // e2e.VIEW_H
                want[i] = {pixels[py * width + px]
                           for py in near(sy, height) for px in near(sx, width)} or {0}
            return want

        self.check_views(lupe, self.CASES, expected, lambda lupe: lupe.view())


class Turned(ScaledDesktop):
    """One 1280 x 1024 monitor turned by a quarter (DisplayConfig's transform 1, as a monitor
    stood on its side): the screen is 1024 x 1280, and so is the monitor's stream."""

    places = ("0,0,1,1",)

    def test_views_a_turned_monitor_exact(self):
        rects = monitor_rects(self.monitors)
        self.assertEqual(rects, [(0, 0, 1024, 1280)])
        lupe = self.start_lupe()
        lupe.ratio = 1
        self.assertIn("QRect(0,0 1024x1280)", lupe.output())
        cases = (
            (2, (150, 1180)),  # below where the unturned monitor ends
            (1, (1000, 120)),  # the right edge and beyond it
            (4, (960, 1250)),  # the bottom right corner and beyond it
            (10, (80, 300)),
        )
        self.check_views(lupe, cases,
                         lambda z, p: e2e.expected_view(self.screen, z, p, monitors=rects),
                         lambda lupe: lupe.view())


if __name__ == "__main__":
    gnome.main([SideBySide, Scale2, Scale15, Turned])
