"""The large views on a real X server: the compact window resized (by the window manager and by
its keys) exact at several sizes and zooms, beyond 1000 % too; the push that holds the view
still; the view docked as a panel whose strut keeps a maximised window off it and whose copy
never shows the strip, and that follows its monitor's new size; and a whole second monitor,
exact, still while the pointer is on it, and given up when that monitor goes."""

import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

FRAME = 4  # the black frame of the compact and the docked view
MASK = (0, 0, 220, 70)  # the zoom level's tip over the view's corner, just after a zoom step


def xdotool(display, *args):
    e2e.run("xdotool", *args, display=display)


def geometry(display, wid):
    i = e2e.window_info(display, wid)
    return i["x"], i["y"], i["width"], i["height"]


def exact_rect(aw, ah, z):
    """Where the view lies in its area of aw x ah, and the copy's size."""
    cw, ch = max(1, int(aw // z)), max(1, int(ah // z))
    w, h = int(cw * z), int(ch * z)
    return ((aw - w) // 2, (ah - h) // 2, w, h), (cw, ch)


def centred(p, size, bounds):
    (cw, ch), (bx, by, bw, bh) = size, bounds
    x, y = p[0] - cw // 2, p[1] - ch // 2
    return (min(max(x, bx), bx + bw - cw), min(max(y, by), by + bh - ch), cw, ch)


class LargeView:
    """The large view's window: its client rectangle, and the view inside it."""

    def __init__(self, display, wid, z, frame=FRAME):
        self.display, self.wid, self.z = display, wid, z
        self.x, self.y, self.w, self.h = geometry(display, wid)
        (vx, vy, vw, vh), self.copy = exact_rect(self.w - 2 * frame, self.h - 2 * frame, z)
        self.view = (vx + frame, vy + frame, vw, vh)

    def differences(self, screen, rect, pointer, mask_tip=True, step=3):
        """View pixels (every `step`th along both axes) that do not show `rect` of the test
        picture, the marker's square and the tip's corner left out."""
        vx, vy, vw, vh = self.view
        z = self.z
        shot = e2e.Shot(self.display, self.wid)
        mx = int((pointer[0] - rect[0]) * z)
        my = int((pointer[1] - rect[1]) * z)
        bad = []
        for y in range(0, vh, step):
            row = shot.region(vx, vy + y, vw, 1)
            for x in range(0, vw, step):
                if mx <= x < mx + e2e.MARKER and my <= y < my + e2e.MARKER:
                    continue
                if mask_tip and x < MASK[2] and y < MASK[3]:
                    continue
                want = screen.pattern(rect[0] + int(x // z), rect[1] + int(y // z))
                if row[x] != want:
                    bad.append((x, y))
        return bad


class Large(e2e.LupeTestCase):
    wm = True

    def compact(self):
        for wid in self.lupe.visible_windows():
            if wid != self.lupe.window:
                return wid
        self.fail(f"no large view: {self.lupe.visible_windows()}")

    def key(self, wid, *keys):
        # Without a window manager the focus is set directly.
        xdotool(self.display, "windowactivate" if self.wm else "windowfocus", "--sync", str(wid))
        for k in keys:
            xdotool(self.display, "key", k)
        time.sleep(e2e.SETTLE)

    def to_compact(self, z):
        self.lupe.zoom(z)
        self.key(self.lupe.window, "ctrl+k")
        wid = self.compact()
        xdotool(self.display, "windowmove", "--sync", str(wid), "0", "0")
        return wid

    def back(self, wid):
        self.key(wid, "ctrl+k")

    def wait_shows(self, view, rect, pointer, timeout=3.0, **kw):
        deadline = time.monotonic() + timeout
        time.sleep(2 * e2e.TICK)
        while True:
            bad = view.differences(self.screen, rect, pointer, **kw)
            if not bad or time.monotonic() > deadline:
                return bad
            time.sleep(e2e.TICK)

    def assertShows(self, view, rect, pointer, **kw):
        bad = self.wait_shows(view, rect, pointer, **kw)
        self.assertFalse(bool(bad), f"{len(bad)} pixels differ at {rect}, first {bad[:5]}")


class Resized(Large):
    def test_exact_at_sizes_and_zooms(self):
        screen = (0, 0, self.screen.width, self.screen.height)
        # Resized by the window manager (a request to it, as a resize key or a tiling layout
        # makes one), or by the window's own keys; then stepped beyond 1000 %.
        cases = ((2, (808, 408), (), (900, 700)),
                 (4, (1000, 500), (), (1100, 900)),
                 (10, (600, 300), (), (1000, 800)),
                 (10, (600, 300), ("plus", "plus"), (1000, 800)),  # 1600 %
                 (2, None, ("ctrl+shift+Right", "ctrl+shift+Down"), (900, 700)))
        for z, size, keys, pointer in cases:
            with self.subTest(zoom=z, size=size, keys=keys):
                wid = self.to_compact(z)
                try:
                    self.key(wid, "ctrl+shift+m")  # the pointer kept in the middle
                    if size:
                        xdotool(self.display, "windowsize", "--sync", str(wid), *map(str, size))
                    before = geometry(self.display, wid)[2:]
                    if keys:
                        self.key(wid, *keys)
                    if keys == ("plus", "plus"):
                        z = 16
                    if size is None:  # two key steps from the size last chosen
                        self.assertEqual(geometry(self.display, wid)[2:],
                                         (before[0] + 80, before[1] + 32))
                    self.lupe.point(*pointer)
                    view = LargeView(self.display, wid, z)
                    self.assertShows(view, centred(pointer, view.copy, screen), pointer)
                finally:
                    self.key(wid, "ctrl+shift+m")
                    self.back(wid)

    def test_push_holds_still_then_moves_just_enough(self):
        screen = (0, 0, self.screen.width, self.screen.height)
        start = (900, 700)
        wid = self.to_compact(2)
        self.lupe.point(*start)
        try:
            xdotool(self.display, "windowsize", "--sync", str(wid), "808", "408")
            view = LargeView(self.display, wid, 2)
            first = centred(start, view.copy, screen)
            self.assertShows(view, first, start)
            # Within a sixth of the copy from its edges: the view stays.
            near = (start[0] + 60, start[1] + 20)
            self.lupe.point(*near)
            self.assertShows(view, first, near)
            # Beyond it: moved just so far that the pointer is a sixth inside again.
            far = (start[0] + 200, start[1])
            cw = view.copy[0]
            moved = (far[0] - cw + cw // 6 + 1, first[1], *view.copy)
            self.lupe.point(*far)
            self.assertShows(view, moved, far)
            # The next swap brings back the size chosen.
            self.back(wid)
            self.key(self.lupe.window, "ctrl+k")
            self.assertEqual(geometry(self.display, self.compact())[2:], (808, 408))
        finally:
            self.back(self.compact())


def maximised_window(display):
    """An xmessage window asked to be maximised before it is mapped, and its process."""
    proc = e2e.subprocess.Popen(["xmessage", "-display", display, "-name", "lupe-max", "lupe"])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out = e2e.run("xdotool", "search", "--onlyvisible", "--classname", "lupe-max",
                      display=display, check=False).split()
        if out:
            break
        time.sleep(0.1)
    wid = int(out[0])
    # _NET_WM_STATE add (1) both maximised states, to the root, as EWMH asks.
    with e2e.XConnection(display) as x:
        atoms = [intern(x, n) for n in ("_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                                        "_NET_WM_STATE_MAXIMIZED_HORZ")]
        event = struct.pack("<BBHII5I", 33, 32, 0, wid, atoms[0], 1, atoms[1], atoms[2], 1, 0)
        x._send(25, 0, struct.pack("<II", x.root, 0x180000) + event)  # SendEvent
        x.sync()
    time.sleep(e2e.SETTLE)
    return proc, wid


def intern(x, name):
    data = name.encode()
    x._send(16, 0, struct.pack("<HH", len(data), 0) + data + b"\0" * (-len(data) % 4))
    while True:
        head = x._recv(32)
        if head[0] == 1:
            return struct.unpack_from("<I", head, 8)[0]
        if head[0] == 0:
            raise e2e.XError(f"X error {head[1]} for InternAtom")


def strut(display, wid):
    out = e2e.run("xprop", "-id", str(wid), "_NET_WM_STRUT_PARTIAL", display=display)
    return [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else None


class Docked(Large):
    def dock(self, key):
        self.lupe.zoom(4)
        self.lupe.point(600, 600)
        self.key(self.lupe.window, key)
        wid = self.compact()
        self.key(wid, "ctrl+shift+m")  # the pointer kept in the middle
        return wid

    def test_top_strip_reserves_its_space_and_never_shows_itself(self):
        w, h = self.screen.width, self.screen.height
        wid = self.dock("ctrl+shift+o")
        try:
            third = h // 3
            self.assertEqual(geometry(self.display, wid), (0, 0, w, third))
            self.assertEqual(strut(self.display, wid), [0, 0, third, 0, 0, 0, 0, 0, 0, w - 1, 0, 0])
            # Just below the strip: the copy stays below it.
            pointer = (640, third + 5)
            self.lupe.point(*pointer)
            view = LargeView(self.display, wid, 4)
            beside = (0, third, w, h - third)
            self.assertShows(view, centred(pointer, view.copy, beside), pointer)
            if self.wm:
                proc, other = maximised_window(self.display)
                try:
                    self.assertGreaterEqual(geometry(self.display, other)[1], third)
                    # The program lost the focus to it, and the strip is still a panel in its
                    # place (the toolkit writes its own window type when the focus goes).
                    self.assertIn("_NET_WM_WINDOW_TYPE_DOCK",
                                  e2e.run("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE",
                                          display=self.display))
                    self.assertEqual(geometry(self.display, wid), (0, 0, w, third))
                finally:
                    e2e.end(proc)
            # Its free edge makes it higher, and the strut follows.
            x = 300
            self.lupe.point(x, third - 2)
            xdotool(self.display, "mousedown", "1")
            try:
                for k in range(1, 5):
                    self.lupe.point(x, third - 2 + 25 * k)
            finally:
                xdotool(self.display, "mouseup", "1")
            time.sleep(e2e.SETTLE)
            self.assertEqual(geometry(self.display, wid)[3], third + 100)
            self.assertEqual(strut(self.display, wid)[2], third + 100)
        finally:
            self.key(wid, "ctrl+shift+m", "ctrl+shift+o")  # undocked: the compact window
            self.back(self.compact())

    def test_bottom_strip(self):
        w, h = self.screen.width, self.screen.height
        wid = self.dock("ctrl+shift+u")
        try:
            third = h // 3
            self.assertEqual(geometry(self.display, wid), (0, h - third, w, third))
            self.assertEqual(strut(self.display, wid),
                             [0, 0, 0, third, 0, 0, 0, 0, 0, 0, 0, w - 1])
        finally:
            self.key(wid, "ctrl+shift+m")
            self.back(wid)


class DockedBare(Docked):
    """The same without a window manager: the strip takes its place itself."""

    display_var = "LUPE_DISPLAY_BARE"
    wm = False


SPLIT = 640


def replace_monitor(display, name, rect):
    """The monitor `name` (one without an output) replaced by one at `rect`, in one grab of the
    server, so no client sees the layout without it. This server's RRSetMonitor refuses a name
    that is taken, which `xrandr --setmonitor` would need."""
    x, y, w, h = rect
    with e2e.XConnection(display) as c:
        randr = c.extension_opcode("RANDR")
        atom = intern(c, name)
        c._send(randr, 0, struct.pack("<II", 1, 5))  # RRQueryVersion 1.5
        c.sync()
        c._send(36, 0, b"")  # GrabServer
        c._send(randr, 44, struct.pack("<II", c.root, atom))  # RRDeleteMonitor
        c._send(randr, 43, struct.pack("<IIBBHhhHHII", c.root, atom, 0, 0, 0, x, y, w, h,
                                       w * 169 // SPLIT, h * 271 // 1024))  # RRSetMonitor
        c._send(37, 0, b"")  # UngrabServer
        c.sync()


class SecondMonitor(e2e.PrivateServerTestCase, Large):
    display_var = "LUPE_DISPLAY_LARGE"

    @classmethod
    def prepare_server(cls, display):
        out = e2e.run("xrandr", "--query", display=display)
        cls.output = re.search(r"^(\S+) connected", out, re.M).group(1)
        _, h = 1280, 1024
        e2e.run("xrandr", "--setmonitor", "lupe-left", f"{SPLIT}/169x{h}/271+0+0", cls.output,
                display=display)
        e2e.run("xrandr", "--setmonitor", "lupe-right", f"{SPLIT}/169x{h}/271+{SPLIT}+0", "none",
                display=display)

    def test_strip_follows_its_monitor_size(self):
        h, strip_h = 1024, 1024 // 3
        self.lupe.zoom(4)
        self.lupe.point(SPLIT + 300, 500)
        self.key(self.lupe.window, "ctrl+shift+u")
        wid = self.compact()
        self.key(wid, "ctrl+shift+m")  # the pointer kept in the middle
        try:
            self.assertEqual(geometry(self.display, wid), (SPLIT, h - strip_h, SPLIT, strip_h))
            for height in (768, 1024):
                replace_monitor(self.display, "lupe-right", (SPLIT, 0, SPLIT, height))
                time.sleep(2 * e2e.SETTLE)
                third = height // 3
                self.assertEqual(geometry(self.display, wid), (SPLIT, height - third, SPLIT, third))
                # Reckoned from the bottom of the desktop, which the left monitor keeps.
                self.assertEqual(strut(self.display, wid), [0, 0, 0, h - (height - third), 0, 0,
                                                            0, 0, 0, 0, SPLIT, 2 * SPLIT - 1])
                # Just above the strip the copy stays above it, on the new monitor.
                pointer = (SPLIT + 300, height - third - 5)
                self.lupe.point(*pointer)
                view = LargeView(self.display, wid, 4)
                beside = (SPLIT, 0, SPLIT, height - third)
                self.assertShows(view, centred(pointer, view.copy, beside), pointer)
        finally:
            replace_monitor(self.display, "lupe-right", (SPLIT, 0, SPLIT, h))
            self.key(wid, "ctrl+shift+m", "ctrl+shift+u")  # undocked: the compact window
            self.back(self.compact())

    def test_whole_monitor_exact_still_and_given_up(self):
        h = self.screen.height
        left, right = (0, 0, SPLIT, h), (SPLIT, 0, SPLIT, h)
        self.lupe.zoom(2)
        xdotool(self.display, "windowmove", "--sync", str(self.lupe.window), "10", "10")
        self.lupe.point(300, 500)
        self.key(self.lupe.window, "ctrl+alt+1", "ctrl+alt+2")  # the other one's item alone
        wid = self.compact()
        self.assertEqual(geometry(self.display, wid), right)
        view = LargeView(self.display, wid, 2, frame=0)
        pointer = (300, 500)
        self.lupe.point(*pointer)
        rect = centred(pointer, view.copy, left)
        self.assertShows(view, rect, pointer, mask_tip=False)
        # On the view's own monitor the view holds still.
        self.lupe.point(SPLIT + 300, 300)
        self.assertShows(view, rect, pointer, mask_tip=False)
        # Its monitor goes: the compact window again.
        e2e.run("xrandr", "--delmonitor", "lupe-right", display=self.display)
        time.sleep(2 * e2e.SETTLE)
        self.assertEqual(geometry(self.display, self.compact())[2:], (408, 168))


if __name__ == "__main__":
    e2e.main()
