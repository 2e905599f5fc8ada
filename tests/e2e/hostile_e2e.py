"""What the tests and the benchmark of hostile accessibility programs share: the program itself
(hostile_atspi.py, run with the system's Python and its GObject bindings), and what is judged
from outside: how often lupe's view changes while the pointer moves, how soon it follows the
pointer, and lupe's CPU time, memory and descriptors."""

import os
import subprocess
import time

import lupe_e2e as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "hostile_atspi.py")
SYSTEM_PYTHON = "/usr/bin/python3"
Z = 2  # the default zoom


class Peer:
    """hostile_atspi.py running in MODE with more options; a context manager that ends it."""

    def __init__(self, mode, *options):
        self.proc = subprocess.Popen([SYSTEM_PYTHON, PEER, mode, *map(str, options)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.wait_line("ready", 30)

    def wait_line(self, want, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"the hostile program ended before saying {want!r}")
            if line.strip() == want:
                return
        raise RuntimeError(f"the hostile program did not say {want!r}")

    def wait_done(self, timeout=60):
        self.wait_line("done", timeout)

    def stop(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        e2e.end(self.proc)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def cpu_seconds(pid):
    """The CPU time a process has used so far (user and system)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def pointer_path(lupe, screen):
    """A horizontal line for the pointer over the test picture, clear of lupe's window, from
    which the view's copy stays clear of it too."""
    f = lupe.frame()
    y = f["y"] + f["height"] + 120
    if y + 100 > screen.height:
        y = max(60, f["y"] - 120)
    left = 60 if f["x"] > screen.width // 2 else screen.width // 2 + 60
    return [(left + x, y) for x in range(0, 400, 3)] + [(left + x, y) for x in range(400, 0, -3)]


def watch_view(lupe, screen, seconds, path=None):
    """Moves the pointer along `path` (round and round, one step a screenshot; no motion without
    a path) and takes screenshots of the view for `seconds`; returns the times at which the view
    had changed since the shot before, the first shot's time first, and the number of shots that
    were black but for a few pixels."""
    shots, changes, black = 0, [], 0
    last = None
    start = time.monotonic()
    with e2e.XConnection(lupe.display) as x:
        while time.monotonic() - start < seconds:
            if path:
                x.move_pointer_as_mouse(*path[shots % len(path)])
            view = lupe.view()
            now = time.monotonic()
            shots += 1
            if view.count(0) > len(view) * 0.9:
                black += 1
            if view != last:
                changes.append(now)
                last = view
    return [start] + changes + [time.monotonic()], black


def longest_gap(times):
    return max((b - a for a, b in zip(times, times[1:])), default=0.0)


def follows_pointer(lupe, screen, point, timeout):
    """Moves the pointer to `point` and returns how long the view took to show the screen around
    it exactly (None when not within `timeout`)."""
    want = e2e.expected_view(screen, Z, point)
    with e2e.XConnection(lupe.display) as x:
        x.move_pointer_as_mouse(*point)
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if not e2e.compare_view(screen, lupe.view(), want):
            return time.monotonic() - start
    return None
