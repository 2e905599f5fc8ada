#!/usr/bin/env python3
"""On a headless GNOME Shell: moves the desktop's pointer as a mouse does (Mutter's
RemoteDesktop) and counts, from outside, how often the pixels of a screen rectangle change
meanwhile, as the desktop shows them: each picture of a cast of the monitor (at the monitor's
rate, without the pointer) whose rectangle differs from the one before counts once.

    gnome_view_changes.py X Y W H SECONDS HZ FROM_X FROM_Y TO_X TO_Y

Prints "changes N per-second R". With --step, it measures instead how long a step of the
pointer from rest takes to show: REPEATS times, the pointer rests a second at (FROM_X, FROM_Y)
or DX pixels right of it (in turn), then steps to the other place, and the time from the step to
the first picture in which the rectangle changed is taken:

    gnome_view_changes.py --step X Y W H REPEATS FROM_X FROM_Y DX

Prints "step-to-view ms: min M median M p90 M max M" (the cast's own delivery included: the
desktop draws a frame, then casts it). Places are in the primary monitor's pixels at scale 1.
With --draw DELAY PROGRAM after the arguments of --step, PROGRAM (bench/plainwindow.cpp) shows
a plain X11 window over the rectangle and changes it DELAY ms after each step: the floor of any
X11 program that draws as soon as it hears of the step. It also prints the median time from the
window's change reaching the X server to the picture showing it ("flush-to-view").

    gnome_view_changes.py --cast FPS

only casts the monitor at up to FPS pictures a second, the pointer as metadata (as lupe asks),
the pictures ignored, from its "ready" until its input ends: what a cast alone costs the
desktop.
Runs with the system's python3 (python3-gi, GStreamer's pipewiresrc)."""

import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

from gnome_input import call, remote_session, stop_remote  # noqa: E402
from gnome_monitors import logical_monitors  # noqa: E402

RDS = "org.gnome.Mutter.RemoteDesktop.Session"


class Watch:
    """The pictures of the monitor's cast, cut to a rectangle: the time each one that differs
    from the one before arrived."""

    def __init__(self, node, rect, size):
        x, y, w, h = rect
        mw, mh = size
        self.lock = threading.Lock()
        self.changes = []
        self.last = None
        self.arrived = threading.Event()
        self.pipe = Gst.parse_launch(
            f"pipewiresrc path={node} always-copy=true ! "
            f"videocrop left={x} top={y} right={mw - x - w} bottom={mh - y - h} ! "
            "fakesink name=sink signal-handoffs=true sync=false")
        self.pipe.get_by_name("sink").connect("handoff", self.handoff)
        self.pipe.set_state(Gst.State.PLAYING)

    def handoff(self, _sink, buffer, _pad):
        now = time.monotonic()
        ok, info = buffer.map(Gst.MapFlags.READ)
        if not ok:
            return
        data = bytes(info.data)
        buffer.unmap(info)
        with self.lock:
            if self.last is not None and data != self.last:
                self.changes.append(now)
            self.last = data
        self.arrived.set()

    def since(self, t):
        with self.lock:
            return [c for c in self.changes if c >= t]

    def stop(self):
        self.pipe.set_state(Gst.State.NULL)


def cast(bus, fps):
    """A bare cast at up to `fps` pictures a second until stdin ends."""
    connector = logical_monitors(bus)[0][5]
    rd, streams = remote_session(bus, [("RecordMonitor", GLib.Variant(
        "(sa{sv})", (connector, {"cursor-mode": GLib.Variant("u", 2)})))])
    if streams[0][1] is None:
        print("error: no cast of the monitor", flush=True)
        return 1
    pipe = Gst.parse_launch(f"pipewiresrc path={streams[0][1]} ! "
                            f"video/x-raw,max-framerate={fps}/1 ! fakesink sync=false")
    pipe.set_state(Gst.State.PLAYING)
    print("ready", flush=True)
    sys.stdin.read()
    pipe.set_state(Gst.State.NULL)
    stop_remote(bus, rd)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--cast":
        Gst.init(None)
        return cast(Gio.bus_get_sync(Gio.BusType.SESSION, None), int(argv[2]))
    stepping = len(argv) > 1 and argv[1] == "--step"
    drawing = None
    if stepping and len(argv) > 4 and argv[-3] == "--draw":
        drawing = (float(argv[-2]) / 1000, argv[-1])
        argv = argv[:-3]
    args = [int(float(a)) for a in argv[2 if stepping else 1:]]
    if len(args) != (8 if stepping else 10):
        print(__doc__, file=sys.stderr)
        return 2
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    mx, my, mw, mh, _scale, connector = logical_monitors(bus)[0]
    rd, streams = remote_session(bus, [("RecordMonitor",
                                        GLib.Variant("(sa{sv})", (connector, {})))])
    stream, node = streams[0]
    if node is None:
        print("error: no cast of the monitor", file=sys.stderr)
        return 1

    def move(x, y):
        call(bus, rd, RDS, "NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (stream, x, y)))

    window = None
    if drawing:
        window = subprocess.Popen([drawing[1], *map(str, args[:4]), "0"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        if window.stdout.readline().strip() != "ready":
            print("error: the plain window did not start", file=sys.stderr)
            return 1

    def draw():
        window.stdin.write("draw\n")
        window.stdin.flush()
        return float(window.stdout.readline())

    watch = Watch(node, tuple(args[:4]), (mw, mh))
    try:
        if not watch.arrived.wait(10):
            print("error: no picture from the monitor", file=sys.stderr)
            return 1
        if stepping:
            repeats, fx, fy, dx = args[4:]
            move(fx, fy)
            took = []
            flushed = []
            for i in range(repeats):
                time.sleep(1.0)
                x = fx + (dx if i % 2 == 0 else 0)
                t0 = time.monotonic()
                move(x, fy)
                if drawing:
                    while time.monotonic() < t0 + drawing[0]:
                        time.sleep(0.0005)
                    t1 = draw()
                deadline = t0 + 0.5
                seen = []
                while not seen and time.monotonic() < deadline:
                    time.sleep(0.001)
                    seen = watch.since(t0)
                if seen:
                    took.append(1000 * (seen[0] - t0))
                    if drawing:
                        flushed.append(1000 * (seen[0] - t1))
            if not took:
                print("no change seen")
                return 1
            took.sort()
            pick = lambda q: took[min(len(took) - 1, int(q * len(took)))]  # noqa: E731
            line = (f"step-to-view ms: min {took[0]:.1f} median {pick(0.5):.1f} "
                    f"p90 {pick(0.9):.1f} max {took[-1]:.1f} ({len(took)} of {repeats} seen)")
            if flushed:
                line += f"; flush-to-view median {sorted(flushed)[len(flushed) // 2]:.1f}"
            print(line)
        else:
            seconds, hz, fx, fy, tx, ty = args[4:]
            move(fx, fy)
            time.sleep(0.5)
            n = max(1, int(seconds * hz))
            t0 = time.monotonic()
            for i in range(n + 1):
                move(fx + (tx - fx) * i / n, fy + (ty - fy) * i / n)
                wait = t0 + (i + 1) / hz - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            t1 = time.monotonic()
            got = [c for c in watch.since(t0) if c <= t1]
            print(f"changes {len(got)} per-second {len(got) / (t1 - t0):.1f}")
    finally:
        watch.stop()
        stop_remote(bus, rd)
        if window:
            window.kill()
            window.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
