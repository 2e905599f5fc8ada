"""What the end-to-end tests on a private headless GNOME Shell (tools/gnome-session.sh) share:
the session itself, lupe on its XWayland, the desktop's own pointer and keyboard (Mutter's
RemoteDesktop), the coordinate picture in native Wayland windows and the permission to share the
screen. The helpers that talk to GTK and Mutter run with the system's python3 and its gi
bindings."""

import contextlib
import faulthandler
import os
import re
import select
import shutil
import signal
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
SYSTEM_PYTHON = "/usr/bin/python3"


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


def end_helper(proc):
    """Ends a helper (again, if it has ended already)."""
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    proc.stdin.close()
    proc.stdout.close()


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

    def key(self, *keysyms):
        self._do("key", *keysyms)

    def shot(self, path):
        """The primary monitor's pixels as the desktop shows them (gnome_input.py's shot)."""
        self._do("shot", path)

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
    ratio = 1  # device pixels a point, as Qt scales the program

    def point(self, x, y):
        self.input.move(x, y)

    def click(self, name):
        x, y, _, h = e2e.CONTROLS[name]
        c = self.client()
        self.input.press(c["x"] + round((x + 6) * self.ratio),
                         c["y"] + round((y + h // 2) * self.ratio))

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

    def wait_message_boxes(self, seconds):
        """The message display's windows, once one shows or after SECONDS."""
        deadline = time.monotonic() + seconds
        while not self.message_boxes() and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.message_boxes()


def show_picture(width, height, x=0, y=0):
    """The coordinate picture in a fullscreen native Wayland window on the monitor at (x, y),
    width x height points of it from (x, y) on (pattern_window.py)."""
    return helper("pattern_window.py", str(width), str(height), str(x), str(y),
                  env=dict(os.environ, GDK_BACKEND="wayland"))


def seed_permission(monitors=1):
    """A permission for screen sharing of the virtual monitors (the first `monitors` of them), as
    the desktop stores one after the user allowed it, under a new token; returns the token."""
    token = str(uuid.uuid4())
    sources = ", ".join(f"(uint32 {i}, uint32 1, <'MetaVendor:MetaVirtualMonitor:0x{i:02x}'>)"
                        for i in range(monitors))
    now = int(time.time() * 1e6)
    e2e.run("gdbus", "call", "--session", "-d", "org.freedesktop.impl.portal.PermissionStore",
            "-o", "/org/freedesktop/impl/portal/PermissionStore",
            "-m", "org.freedesktop.impl.portal.PermissionStore.Set", "screencast", "true", token,
            "{'': ['yes']}",
            f"<('GNOME', uint32 1, <(int64 {now}, int64 {now}, "
            f"[{sources}])>)>", timeout=10)
    return token


# GNOME Shell's own magnifier at 2x as GNOME's Settings set it up: full screen, and its lens
# (which moves with the pointer), as large as the screen and as large as its top half.
GNOME_ZOOMS = {
    "GNOME zoom, full screen": [("mag-factor", "2.0"), ("screen-position", "'full-screen'"),
                                ("lens-mode", "false")],
    "GNOME zoom, lens": [("mag-factor", "2.0"), ("screen-position", "'full-screen'"),
                         ("lens-mode", "true")],
    "GNOME zoom, lens of the top half": [("mag-factor", "2.0"), ("screen-position", "'top-half'"),
                                         ("lens-mode", "true")],
}


def gnome_zoom(settings):
    """GNOME Shell's magnifier on with `settings` (a list of (key, GVariant text) of
    org.gnome.desktop.a11y.magnifier), or off (None); only in a session started with
    LUPE_GNOME_SETTINGS=1, whose GSettings key file GNOME Shell watches."""
    def gsettings(*args):
        subprocess.run(["gsettings", "set", *args], timeout=10, check=True,
                       env=dict(os.environ, GSETTINGS_BACKEND="keyfile"))
    for key, value in settings or []:
        gsettings("org.gnome.desktop.a11y.magnifier", key, value)
    gsettings("org.gnome.desktop.a11y.applications", "screen-magnifier-enabled",
              "true" if settings else "false")


def gi_missing():
    """Why the system's python3 cannot run the GNOME helpers, or None."""
    if subprocess.run([SYSTEM_PYTHON, "-c", "import gi, cairo; from gi.repository import Gtk"],
                      capture_output=True).returncode != 0:
        return "no python3-gi / python3-gi-cairo for the GNOME helpers"
    return None


@contextlib.contextmanager
def gnome_session(script=SESSION, **desktop):
    """A headless desktop session started by `script` (tools/gnome-session.sh, or another with
    its commands) with the variables `desktop` (LUPE_GNOME_MONITORS and the others that
    tools/gnome-session.sh reads) for a with block, which runs in its environment (DISPLAY, the
    session bus, ...); yields the session's directory, or None where the desktop is not
    installed. Ended, and the environment restored, on leaving."""
    workdir = tempfile.mkdtemp(prefix="lupe-session-")
    before = dict(os.environ)
    try:
        started = subprocess.run(["bash", script, "start", workdir], timeout=180,
                                 env=dict(os.environ, **desktop))
        if started.returncode == e2e.SKIP:
            yield None
            return
        if started.returncode != 0:
            raise RuntimeError(f"{script} did not start ({started.returncode})")
        with open(os.path.join(workdir, "env")) as f:
            for name, value in re.findall(r"(\w+)=('(?:[^']*)'|\S+)", f.read()):
                os.environ[name] = subprocess.run(["bash", "-c", f"printf %s {value}"],
                                                  capture_output=True, text=True).stdout
        os.environ.pop("QT_QPA_PLATFORM", None)
        yield workdir
    finally:
        os.environ.clear()
        os.environ.update(before)
        subprocess.run(["bash", script, "stop", workdir], timeout=30)
        shutil.rmtree(workdir, ignore_errors=True)


def run_in_session(cls, names):
    """Runs the tests of a test class (those of `names`, or all) in a session started with the
    class's `session` script (default GNOME's) and `desktop`; the status to exit with."""
    script = getattr(cls, "session", SESSION)
    with gnome_session(script, **cls.desktop) as workdir:
        if workdir is None:
            print(f"{os.path.basename(script)}: desktop not installed: skipped")
            return e2e.SKIP
        cls.session_dir = workdir
        prog = unittest.main(argv=[sys.argv[0], "-v"] + (names or [cls.__name__]), exit=False)
        return 0 if prog.result.wasSuccessful() else 1


def main(classes):
    """Runs the test classes of a test program, each in a GNOME session of its own; argv[1] is
    the lupe binary, further arguments name tests (Class.test) to run alone."""
    # When ctest's time is up: where it hung, and the session ended all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    faulthandler.register(signal.SIGTERM, chain=True)
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} LUPE_BINARY [Class.test ...]", file=sys.stderr)
        sys.exit(2)
    if (missing := gi_missing()) is not None:
        print(f"{missing}: skipped")
        sys.exit(e2e.SKIP)
    binary = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    status = 0
    for cls in classes:
        cls.binary = binary
        mine = [n for n in names if n.split(".")[0] == cls.__name__]
        if names and not mine:
            continue
        # A headless GNOME on a loaded two-core machine sometimes dims or stalls a window for a
        # moment (its "not responding" check): a failed run is tried once more on a new
        # session, and the first failure stays in the output.
        for attempt in (1, 2):
            result = run_in_session(cls, mine)
            if result in (0, e2e.SKIP):
                break
            print(f"{cls.__name__}: attempt {attempt} failed", file=sys.stderr)
        if result == e2e.SKIP:
            sys.exit(e2e.SKIP)
        status = status or result
    sys.exit(status)
