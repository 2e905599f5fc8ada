"""Lupe following the keyboard focus beside hostile programs on the accessibility bus
(tests/e2e/hostile_atspi.py): for each build given, side by side, the longest gap between two
changes of the view while the pointer moves with no such program, with one that never answers
(4 events a second) and during a flood (5,000 focus and caret events a second for 10 s,
answered correctly, the field changing place every 300 ms); lupe's CPU during the flood; how
long after the flood the view follows the pointer; its RSS before and after.

The view is read by screenshots of lupe's window (a few tens of milliseconds each), so a gap is
known to about that much.

usage: tools/xserver.sh dbus-run-session -- python3 bench/hostile_a11y.py [NAME=]LUPE_BINARY...
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import hostile_e2e as h  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready  # noqa: E402

FIELD_A = "200,400,320,24"
FIELD_B = "200,700,320,24"
FOLLOW_LIMIT = 30.0  # s: how long to wait for the view to follow the pointer after the flood


def measure(binary, display, screen):
    e2e.move_pointer(display, 1000, 900)
    lupe = e2e.Lupe(binary, display)
    pid = lupe.proc.pid
    out = {}
    try:
        path = h.pointer_path(lupe, screen)
        e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key", "ctrl+f",
                display=display)
        time.sleep(1)
        times, _ = h.watch_view(lupe, screen, 6, path)
        out["gap, no program"] = f"{h.longest_gap(times):.2f} s"
        with h.Peer("silent", "--rate", 4, "--seconds", 30):
            times, _ = h.watch_view(lupe, screen, 8, path)
            out["gap, a program that never answers"] = f"{h.longest_gap(times):.2f} s"
        h.follows_pointer(lupe, screen, path[10], 10)
        time.sleep(1)
        rss_before = h.rss_kb(pid)
        with h.Peer("correct", "--rate", 5000, "--seconds", 10, "--field", FIELD_A,
                    "--other", FIELD_B, "--switch-ms", 300) as peer:
            cpu0, t0 = h.cpu_seconds(pid), time.monotonic()
            times, _ = h.watch_view(lupe, screen, 9)
            out["CPU during the flood"] = \
                f"{(h.cpu_seconds(pid) - cpu0) / (time.monotonic() - t0) * 100:.0f} %"
            out["gap during the flood"] = f"{h.longest_gap(times):.2f} s"
            peer.wait_done(60)
            took = h.follows_pointer(lupe, screen, path[40], FOLLOW_LIMIT)
            out["follows the pointer after the flood"] = \
                f"{took:.2f} s" if took is not None else f"> {FOLLOW_LIMIT:.0f} s"
            cpu1, t1 = h.cpu_seconds(pid), time.monotonic()
            time.sleep(3)
            out["CPU in the 3 s after"] = \
                f"{(h.cpu_seconds(pid) - cpu1) / (time.monotonic() - t1) * 100:.0f} %"
        time.sleep(1)
        out["RSS before the flood"] = f"{rss_before / 1024:.1f} MB"
        out["RSS after the flood"] = f"{h.rss_kb(pid) / 1024:.1f} MB"
        out["alive"] = "yes" if lupe.proc.poll() is None else f"no ({lupe.proc.returncode})"
    finally:
        lupe.stop()
    return out


def main():
    if len(sys.argv) < 2 or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print(__doc__, file=sys.stderr)
        return 2
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ.pop("XDG_SESSION_TYPE", None)
    display = os.environ["DISPLAY"]
    bus_ready()
    screen = e2e.Screen(display)
    screen.put_pattern()
    names, results = [], []
    for arg in sys.argv[1:]:
        name, _, binary = arg.rpartition("=")
        names.append(name or binary)
        results.append(measure(os.path.abspath(binary), display, screen))
    rows = list(results[0])
    width = max(len(r) for r in rows) + 2
    cols = [max(len(n), 10) + 2 for n in names]
    print("".ljust(width) + "".join(n.rjust(c) for n, c in zip(names, cols)))
    for row in rows:
        print(row.ljust(width) + "".join(r.get(row, "-").rjust(c) for r, c in zip(results, cols)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
