"""Time from a key press in another program to Lupe's view showing it, while Lupe follows the
text caret: types KEYS letters (default 40) into a small GTK 3 program and prints the
distribution (min, median, 90th percentile, max, and in ticks of 150 ms). The view is read by
screenshots of Lupe's window, so each figure includes up to one screenshot's time (printed too).

usage: tools/xserver.sh dbus-run-session -- python3 bench/focus_latency.py LUPE_BINARY [KEYS]
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready  # noqa: E402
from test_focus import Target  # noqa: E402


def main():
    if len(sys.argv) < 2 or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print(__doc__, file=sys.stderr)
        return 2
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    display = os.environ["DISPLAY"]
    bus_ready()
    e2e.move_pointer(display, 1000, 900)
    lupe = e2e.Lupe(os.path.abspath(sys.argv[1]), display)
    target = Target(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "e2e",
                                                      "focus_target_gtk.py")], display)
    try:
        e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key", "ctrl+f",
                display=display)
        target.activate()
        time.sleep(1)
        latencies, shots = [], []
        for i in range(keys):
            if i % 30 == 29:
                e2e.run("xdotool", "key", "ctrl+a", "BackSpace", display=display)
                time.sleep(0.5)
            old = lupe.view()
            t0 = time.monotonic()
            e2e.run("xdotool", "key", "abcdefghij"[i % 10], display=display)
            while True:
                s0 = time.monotonic()
                changed = lupe.view() != old
                shots.append(time.monotonic() - s0)
                if changed or time.monotonic() - t0 > 2:
                    break
            latencies.append(time.monotonic() - t0)
            time.sleep(0.3)
    finally:
        target.stop()
        lupe.stop()
    ms = sorted(v * 1000 for v in latencies)
    p90 = ms[int(0.9 * (len(ms) - 1))]
    print(f"key press to view change, {len(ms)} keys (ms): min {ms[0]:.0f}, median "
          f"{statistics.median(ms):.0f}, 90% {p90:.0f}, max {ms[-1]:.0f}")
    print("in ticks of 150 ms: " + " ".join(f"{v / 150:.1f}" for v in ms))
    print(f"one screenshot of the view: median {statistics.median(shots) * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
