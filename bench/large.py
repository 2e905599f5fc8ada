#!/usr/bin/env python3
"""The large views' cost beside xzoom's, in one run on a private Xvfb + openbox of two 1920 x 1080
monitors side by side: the CPU (share of one core) while the pointer circles on the left
monitor, and while it rests, for Lupe's view at 400 x 160 (the compact window), as a strip
docked along the top of the left monitor (1920 x 360, its view 1912 x 352 inside the frame) and
on the whole right monitor (1920 x 1080), each at 200, 400 and 1000 %; beside xzoom at the same
zoom and sizes (`xzoom -mag Z -geometry WxH`, which shows a fixed area and redraws it all the
time), and beside KMag where it is installed and has the zoom (200 and 400 %; its levels jump
from 800 to 1200 %): its window of the same size, following the mouse at its default refresh,
started with settings of its own in a private home (its zoom starts at the level saved there).

    bench/large.py BUILD [--against OTHER] [--seconds S] [--still S]

BUILD is a build directory with app/lupe (Release or RelWithDebInfo); OTHER, another one (an
earlier state) measured in the same run beside it. The pointer is moved by this process through
XTEST; only the measured program's CPU time is read, from /proc."""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import lupe_e2e as e2e  # noqa: E402

TCK = os.sysconf("SC_CLK_TCK")
SIZES = (("400x160", "compact"), ("1920x360", "strip"), ("1920x1080", "monitor"))
ZOOMS = (2, 4, 10)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TCK


class Mover(threading.Thread):
    """Circles the pointer on the left monitor below the strip, 60 times a second."""

    def __init__(self, display):
        super().__init__(daemon=True)
        self.display, self.on = display, threading.Event()
        self.stop = False

    def run(self):
        with e2e.XConnection(self.display) as x:
            t = 0.0
            while not self.stop:
                if self.on.is_set():
                    t += 1 / 60
                    x.move_pointer_as_mouse(int(960 + 500 * math.cos(t)),
                                            int(720 + 250 * math.sin(t)))
                time.sleep(1 / 60)


def measure(pid, mover, seconds, still):
    mover.on.clear()
    time.sleep(1.0)
    a = cpu_seconds(pid)
    time.sleep(still)
    rest = (cpu_seconds(pid) - a) / still
    mover.on.set()
    time.sleep(1.0)
    a = cpu_seconds(pid)
    time.sleep(seconds)
    moving = (cpu_seconds(pid) - a) / seconds
    mover.on.clear()
    return moving, rest


def key(display, wid, *keys):
    e2e.run("xdotool", "windowactivate", "--sync", str(wid), display=display)
    for k in keys:
        e2e.run("xdotool", "key", k, display=display)
    time.sleep(0.5)


def lupe_in(display, binary, place, z):
    e2e.move_pointer(display, 960, 720)
    lupe = e2e.Lupe(binary, display)
    e2e.run("xdotool", "windowmove", "--sync", str(lupe.window), "10", "400", display=display)
    time.sleep(0.3)
    lupe.zoom(z)
    e2e.move_pointer(display, 960, 720)
    keys = {"compact": ("ctrl+k",), "strip": ("ctrl+shift+o",),
            "monitor": ("ctrl+alt+1", "ctrl+alt+2")}[place]
    key(display, lupe.window, *keys)
    return lupe


# KMag's settings: its zoom is an index into its list of levels (4: 200 %, 6: 400 %), the window's
# size is kept under "Geometry", and the menu bar is hidden; its toolbar stays (its view is about
# 14 x 50 pixels smaller than its window).
KMAG_ZOOM_INDEX = {2: 4, 4: 6}
KMAG_RC = """[General Options]
Mode=followmouse
ZoomIndex={index}
Geometry={w},{h}

[MainWindow]
MenuBar=Disabled
"""
# Where each view is placed, off the pointer's path.
PLACES = {"compact": (10, 400), "strip": (0, 0), "monitor": (1920, 0)}


def kmag_cost(display, size, place, z, mover, args):
    """KMag's CPU while the pointer moves, its window sized and placed as Lupe's view, or None
    where it is missing or has no such zoom."""
    kmag = shutil.which("kmag")
    if not kmag or z not in KMAG_ZOOM_INDEX:
        return None
    w, h = (int(v) for v in size.split("x"))
    with tempfile.TemporaryDirectory(prefix="bench-kmag-") as home:
        config = os.path.join(home, "config")
        os.makedirs(config)
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(config, "kmagrc"), "w") as f:
            f.write(KMAG_RC.format(index=KMAG_ZOOM_INDEX[z], w=w, h=h))
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=runtime)
        p = subprocess.Popen([kmag], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            wid = None
            deadline = time.monotonic() + 15
            while wid is None and time.monotonic() < deadline:
                found = e2e.run("xdotool", "search", "--onlyvisible", "--pid", str(p.pid),
                                display=display, check=False).split()
                wid = found[0] if found else None
                time.sleep(0.2)
            if wid is None:
                return None
            x, y = PLACES[place]
            e2e.run("xdotool", "windowsize", "--sync", wid, str(w), str(h), display=display,
                    check=False)
            e2e.run("xdotool", "windowmove", "--sync", wid, str(x), str(y), display=display,
                    check=False)
            got = e2e.window_info(display, int(wid))
            if (got["width"], got["height"]) != (w, h):
                print(f"  (KMag's window is {got['width']}x{got['height']}, not {size})",
                      flush=True)
            time.sleep(1.0)
            moving, _ = measure(p.pid, mover, args.seconds, 0.5)
            return moving
        finally:
            e2e.end(p)


def lupe_cost(display, binary, place, z, mover, args):
    lupe = lupe_in(display, binary, place, z)
    try:
        return measure(lupe.proc.pid, mover, args.seconds, args.still)
    finally:
        lupe.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--against", help="another build directory, measured beside BUILD")
    ap.add_argument("--seconds", type=float, default=8)
    ap.add_argument("--still", type=float, default=4)
    args = ap.parse_args()
    binary = os.path.join(args.build, "app", "lupe")
    against = os.path.join(args.against, "app", "lupe") if args.against else None
    xzoom = shutil.which("xzoom")
    with e2e.private_xserver(size="3840x1080") as display:
        out = e2e.run("xrandr", "--query", display=display)
        output = next(line.split()[0] for line in out.splitlines() if " connected" in line)
        e2e.run("xrandr", "--setmonitor", "bench-left", "1920/508x1080/286+0+0", output,
                display=display)
        e2e.run("xrandr", "--setmonitor", "bench-right", "1920/508x1080/286+1920+0", "none",
                display=display)
        anim = subprocess.Popen(["ico", "-r", "-display", display], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        mover = Mover(display)
        mover.start()
        print(f"Large views on {os.cpu_count()} CPUs, Xvfb {display} 3840x1080 (two monitors) "
              f"+ openbox, ico on the root; {args.seconds:g} s moving, {args.still:g} s still")
        other = f" | {'other moving':>12} {'other still':>11} | {'other/xzoom':>11}"
        print(f"{'view':>10} {'zoom':>5} | {'lupe moving':>11} {'lupe still':>10} | "
              f"{'xzoom':>7} {'kmag':>7} | {'lupe/xzoom':>10} {'lupe/kmag':>9}"
              + (other if against else ""))
        try:
            for size, place in SIZES:
                for z in ZOOMS:
                    moving, rest = lupe_cost(display, binary, place, z, mover, args)
                    if against:
                        omoving, orest = lupe_cost(display, against, place, z, mover, args)
                    xz = None
                    if xzoom:
                        p = subprocess.Popen([xzoom, "-display", display, "-mag", str(z),
                                              "-geometry", size], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                        try:
                            time.sleep(1.0)
                            xz, _ = measure(p.pid, mover, args.seconds, 0.5)
                        finally:
                            e2e.end(p)
                    km = kmag_cost(display, size, place, z, mover, args)
                    ratio = f"{moving / xz:10.2f}" if xz else f"{'-':>10}"
                    kratio = f"{moving / km:9.2f}" if km else f"{'-':>9}"
                    xzs = f"{100 * xz:6.1f}%" if xz is not None else f"{'-':>7}"
                    kms = f"{100 * km:6.1f}%" if km is not None else f"{'-':>7}"
                    line = (f"{size:>10} {100 * z:4d}% | {100 * moving:10.1f}% {100 * rest:9.1f}% | "
                            f"{xzs} {kms} | {ratio} {kratio}")
                    if against:
                        oratio = f"{omoving / xz:11.2f}" if xz else f"{'-':>11}"
                        line += f" | {100 * omoving:11.1f}% {100 * orest:10.1f}% | {oratio}"
                    print(line, flush=True)
        finally:
            mover.stop = True
            e2e.end(anim)


if __name__ == "__main__":
    main()
