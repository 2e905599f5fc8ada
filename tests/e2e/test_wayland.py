"""Lupe on a Wayland desktop: a private headless GNOME Shell (tools/gnome-session.sh) with lupe on
its XWayland, a native Wayland window showing the coordinate picture, the desktop's pointer moved
through Mutter's RemoteDesktop interface, and the view read back from XWayland's copy of lupe's
own window. Skipped (77) where GNOME Shell, the portals or the system's python3-gi are missing."""

import os
import faulthandler
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SESSION = os.path.join(ROOT, "tools", "gnome-session.sh")
# The helpers that talk to GTK and Mutter need the system's python3 with its gi bindings.
SYSTEM_PYTHON = "/usr/bin/python3"
WIDTH, HEIGHT = 1280, 1024
# The stop button of GNOME 43's screen-sharing indicator in the top bar at 1280 pixels wide.
INDICATOR_STOP = (1204, 16)

# Pointer places per zoom level, clear of lupe's window (which GNOME puts in the middle).
PLACES = {1: (100, 100), 2: (1100, 150), 4: (150, 900), 10: (1150, 880)}


def answer(proc, timeout=15.0):
    """The next line a helper prints, or "" when none comes in time."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline() if ready else ""


def helper(script, *args, env=None):
    """Starts one of the gi helpers and waits for its "ready"."""
    proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, script), *args], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    line = answer(proc, 30)
    if line.strip() != "ready":
        proc.kill()
        raise RuntimeError(f"{script} did not start: {line!r}")
    return proc


class Input:
    """The desktop's own pointer and keyboard (gnome_input.py)."""

    def __init__(self):
        self.proc = helper("gnome_input.py")

    def _do(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        said = answer(self.proc).strip()
        if said != "ok":
            raise RuntimeError(f"{words}: {said or 'no answer'}")

    def move(self, x, y):
        self._do("move", x, y)

    def press(self, x, y):
        self._do("press", x, y)

    def double(self, x, y):
        self._do("double", x, y)

    def key(self, keysym):
        self._do("key", keysym)

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class WaylandLupe(e2e.Lupe):
    """lupe on XWayland: pointer and clicks go through the desktop, not through XTEST (which
    XWayland keeps to itself)."""

    input = None

    def point(self, x, y):
        self.input.move(x, y)

    def click(self, name):
        x, y, _, h = e2e.CONTROLS[name]
        c = self.client()
        self.input.press(c["x"] + x + 6, c["y"] + y + h // 2)

    def close_message(self):
        """Closes the message display with its one button, in the middle of its bottom."""
        # A window that has just come up may take the first click as the one that activates it.
        for _ in range(3):
            boxes = self.message_boxes()
            if not boxes:
                return
            box = e2e.window_info(self.display, boxes[0])
            self.input.press(box["x"] + box["width"] // 2, box["y"] + box["height"] - 24)
            deadline = time.monotonic() + 2
            while self.message_boxes() and time.monotonic() < deadline:
                time.sleep(0.1)

    def move_message_off_the_window(self):
        """Moves the message display below the main window: XWayland cannot read back a window
        part that another window covers, and the display stays above the program's windows."""
        for box in self.message_boxes():
            e2e.run("xdotool", "windowmove", str(box), "20", "800", display=self.display)
            deadline = time.monotonic() + 3
            while e2e.window_info(self.display, box)["y"] < 700 and time.monotonic() < deadline:
                time.sleep(0.1)

    def message_boxes(self):
        """lupe's visible windows titled like the application (the message display)."""
        return [w for w in self.visible_windows()
                if w != self.window and e2e.run("xdotool", "getwindowname", str(w),
                                                display=self.display,
                                                check=False).strip() == "lupe"]


def show_picture():
    """The coordinate picture in a fullscreen native Wayland window."""
    return helper("pattern_window.py", str(WIDTH), str(HEIGHT),
                  env=dict(os.environ, GDK_BACKEND="wayland"))


def seed_permission():
    """A permission for screen sharing of the virtual monitor, as the desktop stores one after
    the user allowed it, under a new token; returns the token."""
    token = str(uuid.uuid4())
    now = int(time.time() * 1e6)
    e2e.run("gdbus", "call", "--session", "-d", "org.freedesktop.impl.portal.PermissionStore",
            "-o", "/org/freedesktop/impl/portal/PermissionStore",
            "-m", "org.freedesktop.impl.portal.PermissionStore.Set", "screencast", "true", token,
            "{'': ['yes']}",
            f"<('GNOME', uint32 1, <(int64 {now}, int64 {now}, "
            "[(uint32 0, uint32 1, <'MetaVendor:MetaVirtualMonitor:0x00'>)])>)>", timeout=10)
    return token


class WaylandSession(unittest.TestCase):
    """What the tests on the headless desktop share: the session's environment, the desktop's
    pointer, the coordinate picture, and lupe started and checked there."""

    dir = None

    @classmethod
    def setUpClass(cls):
        cls.env_before = dict(os.environ)
        # The session's environment is the test's from here on: every tool talks to it.
        with open(os.path.join(cls.dir, "env")) as f:
            for name, value in re.findall(r"(\w+)=('(?:[^']*)'|\S+)", f.read()):
                os.environ[name] = subprocess.run(["bash", "-c", f"printf %s {value}"],
                                                  capture_output=True, text=True).stdout
        os.environ.pop("QT_QPA_PLATFORM", None)
        cls.state = tempfile.mkdtemp(prefix="lupe-state-")
        os.environ["XDG_STATE_HOME"] = cls.state
        os.environ["QT_LOGGING_RULES"] = "lupe.wayland*=true"
        cls.display = os.environ["DISPLAY"]
        cls.input = Input()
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


class WaylandTest(WaylandSession):
    def test_1_views_over_a_wayland_window_exact_at_every_zoom(self):
        token = seed_permission()
        began = time.monotonic()
        lupe = self.start_lupe(token)
        # Start-up to the first exact view, the permission kept from an earlier run.
        lupe.point(*PLACES[2])
        bad = self.wait_view(lupe, 2, PLACES[2], timeout=15)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        print(f"start-up to the first exact view: {time.monotonic() - began:.2f} s",
              file=sys.stderr)
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        for z, pointer in PLACES.items():
            with self.subTest(zoom=z):
                lupe.zoom(z)
                self.assertView(lupe, z, pointer)
        # Beyond the monitor: black (the bottom corner: the top-left one opens the overview).
        lupe.zoom(1)
        self.assertView(lupe, 1, (20, HEIGHT - 24))
        # The desktop may hand out a new token; whichever it is, it is kept for the user alone.
        st = os.stat(self.token_file())
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        with open(self.token_file()) as f:
            kept = f.read()
        self.assertRegex(kept, r"^[0-9a-f-]{36}$")
        type(self).kept_token = kept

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
        deadline = time.monotonic() + 10
        while not lupe.message_boxes() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(lupe.message_boxes()), 1, lupe.output())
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
        deadline = time.monotonic() + 10
        while not lupe.message_boxes() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(lupe.message_boxes()), 1, lupe.output())
        self.assertIn("Start cancelled", lupe.output())
        lupe.close_message()
        time.sleep(1)
        self.assertIsNone(lupe.proc.poll())
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        self.assertFalse(os.path.exists(self.token_file()))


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


def run_session(args):
    """Starts a headless GNOME session, runs the tests in it, ends it; the status to exit with."""
    workdir = tempfile.mkdtemp(prefix="lupe-gnome-")
    WaylandSession.dir = workdir
    status = 1
    try:
        started = subprocess.run(["bash", SESSION, "start", workdir], timeout=120)
        if started.returncode == e2e.SKIP:
            print("no GNOME Shell: skipped")
            status = e2e.SKIP
        elif started.returncode == 0:
            prog = unittest.main(argv=[sys.argv[0], "-v"] + args, exit=False)
            status = 0 if prog.result.wasSuccessful() else 1
    finally:
        subprocess.run(["bash", SESSION, "stop", workdir], timeout=30)
        shutil.rmtree(workdir, ignore_errors=True)
    return status


def main():
    # When ctest's time is up: where it hung, and the session ended all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    faulthandler.register(signal.SIGTERM, chain=True)
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} LUPE_BINARY", file=sys.stderr)
        sys.exit(2)
    if subprocess.run([SYSTEM_PYTHON, "-c", "import gi, cairo; from gi.repository import Gtk"],
                      capture_output=True).returncode != 0:
        print("no python3-gi / python3-gi-cairo for the GNOME helpers: skipped")
        sys.exit(e2e.SKIP)
    e2e.LupeTestCase.binary = WaylandSession.binary = os.path.abspath(sys.argv[1])
    # A headless GNOME on a loaded two-core machine sometimes dims or stalls a window for a
    # moment (its "not responding" check): a failed run is tried once more on a new session,
    # and the first failure stays in the output.
    status = 1
    for attempt in (1, 2):
        status = run_session(sys.argv[2:])
        if status in (0, e2e.SKIP):
            break
        print(f"attempt {attempt} failed", file=sys.stderr)
    sys.exit(status)


if __name__ == "__main__":
    main()
