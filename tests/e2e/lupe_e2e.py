"""Helpers for driving the built lupe on a real X server from outside.

Everything here talks to the X server the way a user's tools do: xdotool moves and clicks,
xwininfo and xprop read windows, xwd takes screenshots (parsed here), xrandr sets monitors.
The one thing no command-line tool does exactly, putting a picture with exact pixel values on
the root window, is done over the X protocol itself by a tiny client below.

The test programs take the lupe binary as their first argument and the X display from DISPLAY;
without a display that answers they exit with 77 (skipped).
"""

import array
import atexit
import contextlib
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77

# The view: IMG lies at (8, 8) in PCIMG, which lies at (8, 88) in the main window's client area.
VIEW_X, VIEW_Y, VIEW_W, VIEW_H = 16, 96, 400, 160
MARKER = 32
CAPTION = "Tessarwind Lupe by tessarwind.example"
CLIENT_W, CLIENT_H = 430, 269
COMPACT_W, COMPACT_H = 408, 168

# Control rectangles in the main window's client area: left, top, width, height.
CONTROLS = {
    "RBZ1": (64, 24, 49, 17),
    "RBZ2": (112, 24, 49, 17),
    "RBZ25": (160, 24, 49, 17),
    "RBZ3": (208, 24, 49, 17),
    "RBZ4": (256, 24, 49, 17),
    "RBZ8": (304, 24, 49, 17),
    "RBZ10": (352, 24, 55, 17),
    "MOUSE": (48, 56, 137, 17),
    "INV": (192, 56, 73, 17),
    "SW": (272, 56, 73, 17),
}

# Zoom level -> (button, offset c, copy width W, copy height H, marker distance d).
ZOOMS = {
    1: ("RBZ1", 27, 400, 160, 27),
    2: ("RBZ2", 15, 200, 80, 31),
    2.5: ("RBZ25", 12, 160, 64, 32),
    3: ("RBZ3", 11, 133, 53, 35),
    4: ("RBZ4", 9, 100, 40, 37),
    8: ("RBZ8", 6, 50, 20, 50),
    10: ("RBZ10", 5, 40, 16, 53),
}

# Timer ticks every 150 ms; a change shows at the latest two ticks later.
TICK = 0.15
SETTLE = 0.4


def run(*cmd, display=None, check=True, timeout=20):
    env = dict(os.environ)
    if display is not None:
        env["DISPLAY"] = display
    res = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and res.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({res.returncode}): {res.stderr.strip()}")
    return res.stdout


def end(proc, timeout=5):
    """Ends a process started here: asked first, killed after TIMEOUT seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def display_answers(display):
    if not display:
        return False
    try:
        run("xdpyinfo", display=display, timeout=10)
        return True
    except (RuntimeError, subprocess.TimeoutExpired, FileNotFoundError):
        return False



@contextlib.contextmanager
def private_xserver(*xvfb_args, wm=True, size="1280x1024", depth=24, env=None, prefix=()):
    """A private Xvfb (with openbox unless wm is False) for one test, stopped on leaving.
    `xvfb_args` replace the default single screen (e.g. two `-screen` options); `prefix` runs
    the server under a command (e.g. unshare); yields ":N". Display numbers start at
    LUPE_XDISPLAY_PRIVATE_FROM (default 400)."""
    args = list(xvfb_args) or ["-screen", "0", f"{size}x{depth}"]
    procs = []
    display = None
    first = int(os.environ.get("LUPE_XDISPLAY_PRIVATE_FROM", "400"))
    try:
        for n in range(first, first + 100):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            xvfb = subprocess.Popen([*prefix, "Xvfb", f":{n}", "-noreset", "-nolisten", "tcp",
                                     *args],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            procs.append(xvfb)
            deadline = time.monotonic() + 20
            while xvfb.poll() is None and time.monotonic() < deadline:
                if display_answers(f":{n}"):
                    display = f":{n}"
                    break
                time.sleep(0.05)
            if display:
                break
            xvfb.kill()
            xvfb.wait()
            procs.remove(xvfb)
        if display is None:
            raise RuntimeError("no private X server could be started")
        if wm:
            penv = dict(os.environ if env is None else env, DISPLAY=display)
            procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=penv,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                out = subprocess.run(["xprop", "-display", display, "-root",
                                      "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
                if "window id" in out.stdout:
                    break
                time.sleep(0.05)
        yield display
    finally:
        for p in reversed(procs):
            end(p, timeout=10)

# --------------------------------------------------------------------------------------------
# A minimal X protocol client: enough to put exact pixels on the root window.
# --------------------------------------------------------------------------------------------


class XError(RuntimeError):
    pass


class XConnection:
    """One connection to a local X server (little-endian requests)."""

    def __init__(self, display):
        m = re.fullmatch(r"[^:]*:(\d+)(?:\.(\d+))?", display)
        if not m:
            raise XError(f"cannot parse display {display!r}")
        self.number = int(m.group(1))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{self.number}")
        self._next_id = 0
        self._setup(display)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _recv(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise XError("connection closed by the X server")
            data += chunk
        return bytes(data)

    def _cookie(self, display):
        """The MIT-MAGIC-COOKIE-1 for this display from xauth, if there is one."""
        try:
            out = run("xauth", "list", display, check=False, timeout=5)
        except (FileNotFoundError, subprocess.TimeoutExpired):
            return b"", b""
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] == "MIT-MAGIC-COOKIE-1":
                return b"MIT-MAGIC-COOKIE-1", bytes.fromhex(parts[2])
        return b"", b""

    def _setup(self, display):
        name, data = self._cookie(display)

        def pad(b):
            return b + b"\0" * (-len(b) % 4)

        self.sock.sendall(
            struct.pack("<BxHHHHxx", 0x6C, 11, 0, len(name), len(data)) + pad(name) + pad(data)
        )
        status, _, _, _, length = struct.unpack("<BBHHH", self._recv(8))
        body = self._recv(length * 4)
        if status != 1:
            raise XError(f"X server refused the connection: {body!r}")
        (_, self.id_base, self.id_mask, _, vendor_len, self.max_request, n_screens, n_formats,
         self.image_byte_order) = struct.unpack_from("<IIIIHHBBB", body, 0)
        off = 32 + vendor_len + (-vendor_len % 4)
        self.formats = {}
        for _ in range(n_formats):
            depth, bpp, pad_bits = struct.unpack_from("<BBB", body, off)
            self.formats[depth] = (bpp, pad_bits)
            off += 8
        (self.root, _, _, _, _, self.width, self.height, _, _, _, _, root_visual, _, _,
         self.depth, n_depths) = struct.unpack_from("<IIIIIHHHHHHIBBBB", body, off)
        off += 40
        self.masks = None
        for _ in range(n_depths):
            _, n_visuals = struct.unpack_from("<BxH", body, off)
            off += 8
            for _ in range(n_visuals):
                vid, _, _, _, red, green, blue = struct.unpack_from("<IBBHIII", body, off)
                if vid == root_visual:
                    self.masks = (red, green, blue)
                off += 24
        if self.masks is None:
            raise XError("root visual not found")

    def _new_id(self):
        self._next_id += 1
        return self.id_base | (self._next_id & self.id_mask)

    def _send(self, opcode, data1, body):
        assert len(body) % 4 == 0
        self.sock.sendall(struct.pack("<BBH", opcode, data1, 1 + len(body) // 4) + body)

    def extension_opcode(self, name):
        """The major opcode of the named extension, or None where the server lacks it."""
        data = name.encode()
        self._send(98, 0, struct.pack("<HH", len(data), 0) + data + b"\0" * (-len(data) % 4))
        while True:
            head = self._recv(32)
            if head[0] == 1:
                present, opcode = head[8], head[9]
                return opcode if present else None
            if head[0] == 0:
                raise XError(f"X error {head[1]} for QueryExtension")

    def move_pointer_as_mouse(self, x, y):
        """Moves the pointer through XTEST, as a mouse moves it (unlike a warp, programs see
        device motion)."""
        opcode = self.extension_opcode("XTEST")
        assert opcode is not None, "no XTEST"
        # FakeInput: MotionNotify, absolute, now, on our root, device 0.
        self._send(opcode, 2, struct.pack("<BBxxII8xhh7xB", 6, 0, 0, self.root, x, y, 0))
        self.sync()

    def sync(self):
        """Round trip (GetInputFocus): raises XError if any request before it failed."""
        self._send(43, 0, b"")
        while True:
            head = self._recv(32)
            if head[0] == 0:
                code, _, bad, _, major = struct.unpack_from("<xBHIHB", head, 0)
                raise XError(f"X error {code} for request {major} (resource {bad:#x})")
            if head[0] == 1:
                extra = struct.unpack_from("<I", head, 4)[0]
                self._recv(extra * 4)
                return
            # An event: nothing here asks for any, but skip it.

    def pack_pixels(self, rows):
        """Packs rows of raw pixel values into ZPixmap bytes for the root's depth."""
        bpp, pad_bits = self.formats[self.depth]
        typecode = {32: "I", 16: "H", 8: "B"}[bpp]
        stride = ((self.width * bpp + pad_bits - 1) // pad_bits) * pad_bits // 8
        out = bytearray()
        for row in rows:
            a = array.array(typecode, row)
            if (sys.byteorder == "little") != (self.image_byte_order == 0):
                a.byteswap()
            b = a.tobytes()
            out += b + b"\0" * (stride - len(b))
        return bytes(out), stride

    def set_root_picture(self, rows):
        """Makes the root window show the given rows of raw pixel values (its background)."""
        pixels, stride = self.pack_pixels(rows)
        pix, gc = self._new_id(), self._new_id()
        self._send(53, self.depth, struct.pack("<IIHH", pix, self.root, self.width, self.height))
        self._send(55, 0, struct.pack("<III", gc, pix, 0))
        limit = self.max_request * 4 - 24
        per_req = max(1, limit // stride)
        for y in range(0, self.height, per_req):
            n = min(per_req, self.height - y)
            chunk = pixels[y * stride:(y + n) * stride]
            self._send(72, 2, struct.pack("<IIHHhhBBxx", pix, gc, self.width, n, 0, y, 0,
                                          self.depth) + chunk)
        self._send(2, 0, struct.pack("<III", self.root, 1, pix))  # CWBackPixmap
        self._send(61, 0, struct.pack("<IhhHH", self.root, 0, 0, 0, 0))  # ClearArea
        self._send(60, 0, struct.pack("<I", gc))
        self._send(54, 0, struct.pack("<I", pix))  # the root keeps its own reference
        self.sync()


# --------------------------------------------------------------------------------------------
# The test picture: every pixel's colour tells its coordinates.
# --------------------------------------------------------------------------------------------


# Each picture is the channel-wise XOR of a part that depends on x alone and one that depends
# on y alone, so whole rows are cheap to make.


class RGBPattern:
    """24-bit picture: red = x mod 256, green = y mod 256, blue = 0x80 + the high bits of x and
    y. Never black, and unique over 2048 x 2048 pixels."""

    @staticmethod
    def column(x):
        return x & 0xFF, 0, ((x >> 8) & 7) << 3

    @staticmethod
    def row(y):
        return 0, y & 0xFF, 0x80 | ((y >> 8) & 7)


class Pattern565:
    """16-bit picture as 5/6/5-bit channel values: red = x mod 32, green = y mod 64, blue mixes
    the higher bits of both, so a shift by a multiple of 32 or 64 pixels still shows."""

    @staticmethod
    def column(x):
        return x & 31, 0, (x >> 5) & 31

    @staticmethod
    def row(y):
        return 0, y & 63, (5 * (y >> 6)) & 31


class Pattern1010:
    """30-bit picture as 10-bit channel values: the 24-bit picture with each 8-bit value v
    widened to 10 bits as (v << 2) | (v >> 6), so inverting a channel inverts its high 8 bits."""

    @staticmethod
    def _wide(rgb):
        return tuple((v << 2) | (v >> 6) for v in rgb)

    @staticmethod
    def column(x):
        return Pattern1010._wide(RGBPattern.column(x))

    @staticmethod
    def row(y):
        return Pattern1010._wide(RGBPattern.row(y))


class Screen:
    """The root window of one display: its size, depth and channel layout. Pixels are handled
    as the server's raw values; rgb() splits one into its channels."""

    def __init__(self, display):
        self.display = display
        with XConnection(display) as x:
            self.width, self.height, self.depth, self.masks = x.width, x.height, x.depth, x.masks
        self.shifts = tuple((m & -m).bit_length() - 1 for m in self.masks)
        self.widths = tuple(bin(m).count("1") for m in self.masks)
        self.colour_bits = self.masks[0] | self.masks[1] | self.masks[2]
        patterns = {(8, 8, 8): RGBPattern, (5, 6, 5): Pattern565, (10, 10, 10): Pattern1010}
        if self.widths not in patterns:
            raise XError(f"no test picture for channel widths {self.widths}")
        pattern = patterns[self.widths]
        self._columns = [self.pack(pattern.column(x)) for x in range(self.width)]
        self._rows = [self.pack(pattern.row(y)) for y in range(self.height)]

    def pack(self, rgb):
        return sum(v << s for v, s in zip(rgb, self.shifts))

    def rgb(self, pixel):
        return tuple((pixel & m) >> s for m, s in zip(self.masks, self.shifts))

    def pattern(self, x, y):
        """The test picture's pixel at (x, y)."""
        return self._columns[x] ^ self._rows[y]

    def put_pattern(self):
        """Puts the coordinate picture on the root window."""
        cols = self._columns
        with XConnection(self.display) as x:
            x.set_root_picture([c ^ r for c in cols] for r in self._rows)

    def invert(self, pixel):
        """Each channel inverted within its own width."""
        return pixel ^ self.colour_bits


class Shot:
    """A screenshot from xwd, of the whole screen or of one window, as raw pixel values."""

    def __init__(self, display, window=None):
        target = ["-id", str(window)] if window is not None else ["-root"]
        # xwd reads the attributes of every top-level window, even for one window's shot: a
        # window that goes meanwhile (a tooltip, a menu) fails it. Such a failure is retried.
        for attempt in range(3):
            res = subprocess.run(["xwd", "-silent", "-display", display, *target],
                                 capture_output=True, timeout=20)
            if res.returncode == 0:
                break
            if attempt == 2:
                raise RuntimeError(
                    f"xwd of {target} failed: {res.stderr.decode(errors='replace')}")
            time.sleep(0.2)
        raw = res.stdout
        h = struct.unpack_from(">25I", raw, 0)
        header_size, version = h[0], h[1]
        if version != 7 or h[2] != 2:  # XWD version 7, ZPixmap
            raise ValueError("unexpected xwd dump")
        self.depth, self.width, self.height = h[3], h[4], h[5]
        byte_order, bpp, stride = h[7], h[11], h[12]
        self.colour_bits = h[14] | h[15] | h[16]
        ncolors = h[19]
        off = header_size + 12 * ncolors
        data = raw[off:off + stride * self.height]
        if bpp == 24:
            # Packed three bytes a pixel (xwd writes 32-bit screens so): widen to four.
            order = (0, 1, 2) if byte_order == 0 else (2, 1, 0)
            wide = bytearray(4 * self.width * self.height)
            for y in range(self.height):
                row = data[y * stride:y * stride + 3 * self.width]
                base = 4 * self.width * y
                for i, k in enumerate(order):
                    wide[base + i:base + 4 * self.width:4] = row[k::3]
            data, stride, bpp = bytes(wide), 4 * self.width, 32
            byte_order = 0 if sys.byteorder == "little" else 1
        typecode = {32: "I", 16: "H"}[bpp]
        self.pixels = array.array(typecode)
        self.pixels.frombytes(data)
        if (sys.byteorder == "little") != (byte_order == 0):
            self.pixels.byteswap()
        self.stride = stride // (bpp // 8)

    def region(self, x, y, w, h):
        """The pixels of a rectangle, row by row, in one list."""
        bits, out = self.colour_bits, []
        for row in range(y, y + h):
            start = row * self.stride + x
            out.extend(p & bits for p in self.pixels[start:start + w])
        return out


# --------------------------------------------------------------------------------------------
# The program under test.
# --------------------------------------------------------------------------------------------


def window_info(display, wid):
    """Place (of the client area, on the screen), size and map state of a window."""
    out = run("xwininfo", "-id", str(wid), display=display)
    info = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("width", "Width"), ("height", "Height")):
        info[key] = int(re.search(rf"^\s*{name}:\s*(-?\d+)", out, re.M).group(1))
    info["mapped"] = re.search(r"Map State:\s*IsViewable", out) is not None
    return info


class Lupe:
    """The lupe program running on a display, found by its process id."""

    def __init__(self, binary, display, prefix=()):
        self.display = display
        env = dict(os.environ, DISPLAY=display)
        env.pop("QT_QPA_PLATFORM", None)
        self.log = tempfile.TemporaryFile()
        # A prefix that executes the program in its place (unshare without --fork) keeps its pid.
        self.proc = subprocess.Popen([*prefix, binary], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        atexit.register(self.stop)
        self.window = self._wait_for_main_window()

    def _search(self, *extra):
        out = run("xdotool", "search", *extra, "--pid", str(self.proc.pid),
                  display=self.display, check=False)
        return [int(w) for w in out.split()]

    def _wait_for_main_window(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"lupe ended with {self.proc.returncode}: {self.output()}")
            visible = self._search("--onlyvisible")
            if visible:
                # Let the window manager finish placing it, and the first ticks run.
                time.sleep(SETTLE)
                return visible[0]
            time.sleep(0.05)
        raise RuntimeError("lupe's main window did not appear")

    def output(self):
        """What the program printed so far."""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def windows(self):
        return self._search()

    def visible_windows(self):
        return self._search("--onlyvisible")

    def client(self):
        return window_info(self.display, self.window)

    def frame(self):
        """The outer rectangle of the main window, the window manager's frame included."""
        c = self.client()
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", self.prop("_NET_FRAME_EXTENTS"))
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        return {"x": c["x"] - left, "y": c["y"] - top, "width": c["width"] + left + right,
                "height": c["height"] + top + bottom}

    def prop(self, name):
        return run("xprop", "-id", str(self.window), name, display=self.display)

    def click(self, name):
        """Clicks a control of the main window near the left end of its middle line (where the
        box or circle of a check box or radio button is)."""
        x, y, _, h = CONTROLS[name]
        c = self.client()
        self.point(c["x"] + x + 6, c["y"] + y + h // 2)
        run("xdotool", "click", "1", display=self.display)

    @contextlib.contextmanager
    def toggled(self, name):
        """Clicks a check box for the duration of a with block, and once more at its end."""
        self.click(name)
        try:
            yield
        finally:
            self.click(name)

    def zoom(self, z):
        self.click(ZOOMS[z][0])

    def point(self, x, y):
        move_pointer(self.display, x, y)

    def view(self):
        """The 400 x 160 pixels of the main window's view, from a screenshot of the window."""
        return Shot(self.display, self.window).region(VIEW_X, VIEW_Y, VIEW_W, VIEW_H)

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        end(self.proc)
        if not self.log.closed:
            self.log.close()


def move_pointer(display, x, y, timeout=5.0):
    """Moves the pointer as a mouse moves it (XTEST) and waits until the server has it there."""
    with XConnection(display) as x11:
        x11.move_pointer_as_mouse(x, y)
    deadline = time.monotonic() + timeout
    while True:
        out = run("xdotool", "getmouselocation", display=display)
        if out.startswith(f"x:{x} y:{y} "):
            return
        if time.monotonic() > deadline:
            raise RuntimeError(f"the pointer did not move to ({x}, {y}): {out.strip()}")
        time.sleep(0.02)


def stacking(display):
    """The managed windows from bottom to top, as the window manager keeps them."""
    out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", display=display)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def copy_rect(z, pointer):
    """The screen rectangle that the view copies: left, top, width, height."""
    _, c, w, h, _ = ZOOMS[z]
    return pointer[0] - c, pointer[1] - c, w, h


def overlaps(a, b):
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and
            a[1] < b[1] + b[3] and b[1] < a[1] + a[3])


NOT_COMPARED = -1


def expected_view(screen, z, pointer, inverted=False, monitors=None):
    """What the view must show at zoom z with the pointer at `pointer` over the test picture,
    pixel by pixel as view() gives them; NOT_COMPARED inside the marker square. What lies on
    no monitor (by default: off the screen) is black."""
    if monitors is None:
        monitors = [(0, 0, screen.width, screen.height)]

    def shown(sx, sy):
        return any(mx <= sx < mx + mw and my <= sy < my + mh for mx, my, mw, mh in monitors)

    d = ZOOMS[z][4]
    left, top, w, h = copy_rect(z, pointer)
    xs = [left + x * w // VIEW_W for x in range(VIEW_W)]
    out = []
    for y in range(VIEW_H):
        sy = top + y * h // VIEW_H
        row = [0] * VIEW_W
        for x, sx in enumerate(xs):
            if shown(sx, sy):
                p = screen.pattern(sx, sy)
                row[x] = screen.invert(p) if inverted else p
        if d <= y < d + MARKER:
            row[d:d + MARKER] = [NOT_COMPARED] * len(row[d:d + MARKER])
        out.extend(row)
    return out


def compare_view(screen, got, want):
    """The view pixels that differ from what is expected, as (x, y, got, wanted) with channel
    tuples."""
    got = [NOT_COMPARED if w == NOT_COMPARED else g for g, w in zip(got, want)]
    if got == want:
        return []
    return [(i % VIEW_W, i // VIEW_W, screen.rgb(g), screen.rgb(w))
            for i, (g, w) in enumerate(zip(got, want)) if g != w]


def describe(bad, limit=6):
    head = ", ".join(f"({x},{y}) {got} != {want}" for x, y, got, want in bad[:limit])
    return f"{len(bad)} view pixels differ: {head}"


class LupeTestCase(unittest.TestCase):
    """A test class with one lupe running on DISPLAY (or `display_var`) for all its tests, over
    the coordinate picture on the root window."""

    display_var = "DISPLAY"
    binary = None
    prefix = ()

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ[cls.display_var]
        cls.screen = Screen(cls.display)
        cls.screen.put_pattern()
        move_pointer(cls.display, 0, 0)
        cls.lupe = Lupe(cls.binary, cls.display, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        status = cls.lupe.proc.poll()
        output = cls.lupe.output()
        cls.lupe.stop()
        if status not in (None, 0):
            raise RuntimeError(f"lupe ended by itself with status {status}:\n{output}")

    def wait_view(self, expected, timeout=3.0):
        """Waits until the view shows `expected` (or the time is up) and returns the last
        differences found."""
        deadline = time.monotonic() + timeout
        time.sleep(2 * TICK)
        while True:
            bad = compare_view(self.screen, self.lupe.view(), expected)
            if not bad or time.monotonic() > deadline:
                return bad
            time.sleep(TICK)

    def assertView(self, z, pointer, inverted=False, monitors=None):
        """Points at `pointer` and checks the whole view against the test picture."""
        f = self.lupe.frame()
        self.assertFalse(overlaps(copy_rect(z, pointer), (f["x"], f["y"], f["width"], f["height"])),
                         f"the copy at {pointer} would show lupe's own window")
        self.lupe.point(*pointer)
        want = expected_view(self.screen, z, pointer, inverted, monitors)
        bad = self.wait_view(want)
        self.assertFalse(bad, f"zoom {z}, pointer {pointer}: " + describe(bad) if bad else "")

    def assertViews(self, cases, **kwargs):
        """assertView for each (zoom, pointer) of a table, the zoom chosen by its button."""
        for z, pointer in cases:
            with self.subTest(zoom=z, pointer=pointer):
                self.lupe.zoom(z)
                self.assertView(z, pointer, **kwargs)


class PrivateServerTestCase(LupeTestCase):
    """A LupeTestCase on an X server of its own, started as private_xserver(*server_args,
    **server_options) and named in `display_var`, ended after the class's tests."""

    server_args = ()
    server_options = {}

    @classmethod
    def prepare_server(cls, display):
        """Sets up the new server before lupe starts on it."""

    @classmethod
    def release_server(cls):
        """Undoes prepare_server after lupe has ended, before the server ends."""

    @classmethod
    def setUpClass(cls):
        cls._server = private_xserver(*cls.server_args, **cls.server_options)
        display = cls._server.__enter__()
        try:
            cls.prepare_server(display)
            os.environ[cls.display_var] = display
            super().setUpClass()
        except BaseException:
            cls._server.__exit__(*sys.exc_info())
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            try:
                cls.release_server()
            finally:
                cls._server.__exit__(None, None, None)


def main(display_var="DISPLAY"):
    """Runs the unittest classes of the calling module: argv[1] is the lupe binary."""
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} LUPE_BINARY", file=sys.stderr)
        sys.exit(2)
    LupeTestCase.binary = os.path.abspath(sys.argv[1])
    display = os.environ.get(display_var)
    if not display_answers(display):
        print(f"no X display in {display_var}: skipped")
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
