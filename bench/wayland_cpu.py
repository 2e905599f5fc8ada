#!/usr/bin/env python3
"""CPU of lupe and of the desktop on a headless GNOME Shell (the Wayland path: portal + PipeWire),
beside the same session without lupe and beside lupe's X11 path on Xvfb + openbox; while the
pointer moves and while all is still. Prints figures (per cent of one core).

usage: bench/wayland_cpu.py LUPE_BINARY [SECONDS]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import lupe_e2e as e2e  # noqa: E402
import test_wayland as tw  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(pids, seconds, mover=None):
    """Per cent of one core each process used over `seconds`, the pointer moved by `mover`
    (a function of time) meanwhile."""
    before = {p: cpu_seconds(p) for p in pids}
    start = time.monotonic()
    stop = threading.Event()

    def move():
        i = 0
        while not stop.is_set():
            mover(i)
            i += 1
            time.sleep(0.02)

    t = threading.Thread(target=move) if mover else None
    if t:
        t.start()
    time.sleep(seconds)
    stop.set()
    if t:
        t.join()
    wall = time.monotonic() - start
    return {p: 100 * (cpu_seconds(p) - before[p]) / wall for p in pids}


def path(i):
    # A slow circle over the right half, clear of lupe's window in the middle.
    import math
    a = i / 25.0
    return int(1000 + 200 * math.cos(a)), int(500 + 350 * math.sin(a))


def pid_of(name, sid):
    out = subprocess.run(["ps", "-eo", "pid=,sid=,comm="], capture_output=True, text=True).stdout
    for line in out.splitlines():
        pid, s, comm = line.split(None, 2)
        if int(s) == sid and comm.strip() == name:
            return int(pid)
    raise RuntimeError(f"no {name}")


def gnome(binary, seconds):
    work = tempfile.mkdtemp(prefix="lupe-gnome-bench-")
    subprocess.run(["bash", tw.SESSION, "start", work], check=True, timeout=120)
    try:
        tw.WaylandTest.dir = work
        tw.WaylandTest.binary = binary
        tw.WaylandTest.setUpClass()
        os.environ.pop("QT_LOGGING_RULES", None)
        sid = int(open(os.path.join(work, "pgid")).read())
        shell = pid_of("gnome-shell", sid)
        inp = tw.WaylandTest.input
        mover = lambda i: inp.move(*path(i))  # noqa: E731
        time.sleep(2)
        rows = {}
        rows["GNOME without lupe, still"] = measure([shell], seconds)
        rows["GNOME without lupe, pointer moving"] = measure([shell], seconds, mover)
        case = tw.WaylandTest("test_2_refused_permission_is_told_and_lupe_goes_on")
        token = tw.seed_permission()
        began = time.monotonic()
        lupe = case.start_lupe(token)
        lupe.point(*tw.PLACES[2])
        bad = case.wait_view(lupe, 2, tw.PLACES[2], timeout=20)
        first = time.monotonic() - began
        time.sleep(2)
        rows["GNOME with lupe, still"] = measure([shell, lupe.proc.pid], seconds)
        rows["GNOME with lupe, pointer moving"] = measure([shell, lupe.proc.pid], seconds, mover)
        shot = os.path.join(ROOT, "build", "wayland-view.png")
        inp.move(*tw.PLACES[2])
        time.sleep(1)
        inp._do("shot", shot)
        lupe.stop()
        tw.WaylandTest.tearDownClass()
        return rows, shell, first, bool(bad), shot
    finally:
        subprocess.run(["bash", tw.SESSION, "stop", work], timeout=30)
        shutil.rmtree(work, ignore_errors=True)


def xvfb(binary, seconds):
    with e2e.private_xserver() as display:
        screen = e2e.Screen(display)
        screen.put_pattern()
        e2e.move_pointer(display, 0, 0)
        lupe = e2e.Lupe(binary, display)
        xpid = None
        out = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True).stdout
        for line in out.splitlines():
            pid, args = line.split(None, 1)
            if args.startswith("Xvfb " + display + " ") or args.startswith("Xvfb " + display):
                xpid = int(pid)
        mover = lambda i: e2e.move_pointer(display, *path(i))  # noqa: E731
        time.sleep(2)
        rows = {"Xvfb + openbox with lupe, still": measure([xpid, lupe.proc.pid], seconds),
                "Xvfb + openbox with lupe, pointer moving":
                    measure([xpid, lupe.proc.pid], seconds, mover)}
        lupe.stop()
        return rows, xpid


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    rows, shell, first, bad, shot = gnome(binary, seconds)
    for name, figures in rows.items():
        shown = ", ".join(("gnome-shell" if p == shell else "lupe") + f" {v:5.1f} %"
                          for p, v in figures.items())
        print(f"{name:40s} {shown}")
    print(f"start-up to the first exact view (seeded token): {first:.2f} s"
          + (" (NOT exact)" if bad else ""))
    print(f"screenshot of the desktop with lupe: {shot}")
    xrows, xpid = xvfb(binary, seconds)
    for name, figures in xrows.items():
        shown = ", ".join(("Xvfb" if p == xpid else "lupe") + f" {v:5.1f} %"
                          for p, v in figures.items())
        print(f"{name:40s} {shown}")


if __name__ == "__main__":
    main()
