#!/usr/bin/env python3
"""CPU of lupe and of the desktop on a headless GNOME Shell (the Wayland path: portal + PipeWire),
beside the same session without a magnifier, with GNOME's own magnifier at 2x (full screen and as
a lens, as GNOME's Settings set them up), with a bare cast of the monitor (pictures ignored), with
the floor of any magnifier drawn in an X11 window (a plain X11 window redrawn at a rate,
bench/plainwindow.cpp, alone and beside a bare cast at the same rate; a native Wayland window
redrawn 50 times a second, alone and beside a plain X11 window redrawn 7 times a second), and
beside lupe's X11 path on Xvfb + openbox; while the pointer moves and while all is still. Prints
figures (per cent of one core).

The states alternate (ROUNDS rounds of one window each, the same pointer path), so that the other
load on the machine falls on all alike; each LUPE_BINARY given has its window in each round,
plain and with "Flüssig folgen", and the ratios of gnome-shell's CPU with it to the other states
are printed beside the figures (medians of the rounds' ratios). A binary may be followed by
",NAME=VALUE,..." for its environment.

usage: bench/wayland_cpu.py LUPE_BINARY[,NAME=VALUE...] [LUPE_BINARY...] [--seconds S]
                            [--rounds N] [--no-xvfb]
"""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
E2E = os.path.join(ROOT, "tests", "e2e")
sys.path.insert(0, E2E)
import gnome_e2e as gnome  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
import test_wayland as tw  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(pids, seconds, mover=None):
    """Per cent of one core each process used over `seconds`, the pointer moved by `mover`
    (a function of time) meanwhile. Still (no mover), it first waits until the desktop has
    worked off the motions it received (a busy GNOME Shell lags behind them by a second or
    more), so that the figure is that of stillness."""
    if mover is None:
        time.sleep(1.5)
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


def median(values):
    v = sorted(values)
    return (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2


class Variant:
    """One lupe to measure: a binary and what it gets in its environment, with "Flüssig folgen"
    on or off."""

    def __init__(self, described, fluid=False):
        binary, *env = described.split(",")
        self.binary = os.path.abspath(binary)
        self.env = dict(e.split("=", 1) for e in env)
        self.fluid = fluid
        self.label = (os.path.relpath(self.binary) + "".join("," + e for e in env) +
                      (", Flüssig folgen" if fluid else ""))

    def start(self, case):
        saved = {k: os.environ.get(k) for k in self.env}
        os.environ.update(self.env)
        try:
            tw.WaylandTest.binary = self.binary
            lupe = case.start_lupe(gnome.seed_permission())
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        began = time.monotonic()
        lupe.point(*tw.PLACES[2])
        bad = case.wait_view(lupe, 2, tw.PLACES[2], timeout=20)
        first = time.monotonic() - began
        if self.fluid:
            e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key", "ctrl+l",
                    display=lupe.display)
        return lupe, first, bool(bad)


class Cast:
    """A bare cast of the monitor at up to `fps` pictures a second, the pointer as metadata, the
    pictures ignored (tests/e2e/gnome_view_changes.py --cast)."""

    def __init__(self, fps):
        self.fps = fps
        self.label = f"bare cast, {fps}/s"

    def start(self):
        self.proc = gnome.helper("gnome_view_changes.py", "--cast", str(self.fps))

    def stop(self):
        gnome.end_helper(self.proc)


class PlainWindow:
    """A plain X11 window (bench/plainwindow.cpp, beside the lupe binary's build) whose picture
    changes `rate` times a second."""

    def __init__(self, program, rate):
        self.program, self.rate = program, rate
        self.label = f"plain X11 window, {rate}/s"

    def start(self):
        self.proc = subprocess.Popen([self.program, "100", "500", "400", "160", str(self.rate)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError(f"{self.program} did not start")

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class WaylandWindow:
    """A native Wayland window whose picture changes `rate` times a second
    (tests/e2e/redrawn_window.py)."""

    def __init__(self, rate):
        self.rate = rate
        self.label = f"Wayland window, {rate}/s"

    def start(self):
        self.proc = gnome.helper("redrawn_window.py", str(self.rate),
                                 env=dict(os.environ, GDK_BACKEND="wayland"))

    def stop(self):
        gnome.end_helper(self.proc)


class Together:
    """Several states at once."""

    def __init__(self, *parts):
        self.parts = parts
        self.label = " + ".join(p.label for p in parts)

    def start(self):
        for p in self.parts:
            p.start()

    def stop(self):
        for p in reversed(self.parts):
            p.stop()


def floor_states(binary):
    """What any magnifier drawn in an X11 window pays at Lupe's rates (none where the bench's
    plain window was not built)."""
    program = os.path.join(os.path.dirname(os.path.dirname(binary)), "bench", "lupe_plainwindow")
    if not os.access(program, os.X_OK):
        print(f"no {program}: the floor states are left out")
        return []
    return [PlainWindow(program, 7), Together(Cast(7), PlainWindow(program, 7)),
            Together(Cast(60), PlainWindow(program, 60)), WaylandWindow(50),
            Together(WaylandWindow(50), PlainWindow(program, 7))]


class Zoom:
    """GNOME Shell's own magnifier with the settings `name` (gnome_e2e.GNOME_ZOOMS)."""

    def __init__(self, name):
        self.label = name

    def start(self):
        gnome.gnome_zoom(gnome.GNOME_ZOOMS[self.label])
        time.sleep(2)  # the magnifier takes a moment to come up

    def stop(self):
        gnome.gnome_zoom(None)


def on_gnome(variants, seconds, rounds):
    with gnome.gnome_session(LUPE_GNOME_SETTINGS="1") as work:
        if work is None:
            raise RuntimeError("headless GNOME Shell not installed")
        tw.WaylandTest.binary = variants[0].binary
        tw.WaylandTest.setUpClass()
        try:
            return measure_states(work, variants, seconds, rounds)
        finally:
            tw.WaylandTest.tearDownClass()


def measure_states(work, variants, seconds, rounds):
    os.environ.pop("QT_LOGGING_RULES", None)
    sid = int(open(os.path.join(work, "pgid")).read())
    shell = pid_of("gnome-shell", sid)
    # The rest of the desktop that works for the screen sharing.
    others = [pid_of(name, sid) for name in ("Xwayland", "pipewire")]
    inp = tw.WaylandTest.input
    mover = lambda i: inp.move(*path(i))  # noqa: E731
    case = tw.WaylandTest("test_2_refused_permission_is_told_and_lupe_goes_on")
    time.sleep(5)  # the desktop settles after its start
    others_states = ([Cast(7), Cast(60)] + [Zoom(name) for name in gnome.GNOME_ZOOMS] +
                     floor_states(variants[0].binary))
    # (label, state) -> list of (gnome-shell, lupe, Xwayland + pipewire) per round
    got = {}
    firsts = {v.label: [] for v in variants}
    shot = None
    for _ in range(rounds):
        for state, move in (("moving", mover), ("still", None)):
            m = measure([shell, *others], seconds, move)
            got.setdefault(("without", state), []).append(
                (m[shell], None, sum(m[p] for p in others)))
        for o in others_states:
            o.start()
            time.sleep(1)
            for state, move in (("moving", mover), ("still", None)):
                m = measure([shell, *others], seconds, move)
                got.setdefault((o.label, state), []).append(
                    (m[shell], None, sum(m[p] for p in others)))
            o.stop()
            time.sleep(1)
        for v in variants:
            lupe, first, bad = v.start(case)
            firsts[v.label].append((first, bad))
            time.sleep(1)
            for state, move in (("moving", mover), ("still", None)):
                m = measure([shell, lupe.proc.pid, *others], seconds, move)
                got.setdefault((v.label, state), []).append(
                    (m[shell], m[lupe.proc.pid], sum(m[p] for p in others)))
            if shot is None:
                shot = os.path.join(ROOT, "build", "wayland-view.png")
                inp.move(*tw.PLACES[2])
                time.sleep(1)
                inp.shot(shot)
            lupe.stop()
            time.sleep(1)
    return got, firsts, [o.label for o in others_states], shot


def report(variants, others, got, firsts, seconds, rounds):
    print(f"headless GNOME Shell, {rounds} rounds of {seconds:g} s windows, alternating; "
          "per cent of one core, median of the rounds [each round]; "
          "rest: Xwayland + pipewire; ratios: medians of the rounds' ratios of gnome-shell's CPU")
    for state in ("moving", "still"):
        shell_of = {label: [g for g, _, _ in got[(label, state)]]
                    for label in ["without", *others, *(v.label for v in variants)]}
        print(f"pointer {state}:")
        for label, shell in shell_of.items():
            rows = got[(label, state)]
            lupe = [lp for _, lp, _ in rows if lp is not None]
            line = (f"  {'no magnifier' if label == 'without' else label:36s} "
                    f"gnome-shell {median(shell):5.1f} %  "
                    f"[{' '.join(f'{g:.1f}' for g in shell)}]  "
                    f"rest {median([o for _, _, o in rows]):4.1f} %")
            if lupe:
                line += f"  lupe {median(lupe):4.1f} %"
            print(line)
        for v in variants:
            mine = shell_of[v.label]
            ratios = "  ".join(
                f"x{median([g / max(b, 0.1) for g, b in zip(mine, shell_of[o])]):.2f} of "
                f"{'no magnifier' if o == 'without' else o}"
                for o in ["without", *others])
            print(f"  {v.label}: {ratios}")
    for label, runs in firsts.items():
        times = [f for f, _ in runs]
        bad = any(b for _, b in runs)
        print(f"start-up to the first exact view ({label}, seeded token): "
              f"{median(times):.2f} s" + (" (NOT exact)" if bad else ""))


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
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("lupe", nargs="+")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--no-xvfb", action="store_true")
    args = ap.parse_args()
    variants = [Variant(described, fluid) for described in args.lupe for fluid in (False, True)]
    if len(args.lupe) == 1 and not variants[0].env:
        variants[0].label, variants[1].label = "Lupe", "Lupe, Flüssig folgen"
    got, firsts, others, shot = on_gnome(variants, args.seconds, args.rounds)
    report(variants, others, got, firsts, args.seconds, args.rounds)
    print(f"screenshot of the desktop with lupe: {shot}")
    if args.no_xvfb:
        return
    xrows, xpid = xvfb(variants[0].binary, args.seconds)
    for name, figures in xrows.items():
        shown = ", ".join(("Xvfb" if p == xpid else "lupe") + f" {v:5.1f} %"
                          for p, v in figures.items())
        print(f"{name:40s} {shown}")


if __name__ == "__main__":
    main()
