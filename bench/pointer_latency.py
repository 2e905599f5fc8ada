"""Time from a 6-pixel step of the pointer, made as a mouse makes it after a second at rest, to
the first drawing on Lupe's view, seen from outside (DAMAGE on the root window over the view),
with "Flüssig folgen" off and on. Prints min, median, 90th percentile and max in ms.

usage: tools/xserver.sh python3 bench/pointer_latency.py LUPE_BINARY VIEW_CHANGES [STEPS]
       (VIEW_CHANGES: build/tests/e2e/view_changes)
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import lupe_e2e as e2e  # noqa: E402

REST = (300, 700)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    steps = sys.argv[3] if len(sys.argv) > 3 else "20"
    display = os.environ["DISPLAY"]
    e2e.Screen(display).put_pattern()
    e2e.move_pointer(display, *REST)
    lupe = e2e.Lupe(os.path.abspath(sys.argv[1]), display)
    try:
        time.sleep(1)
        for fluid in (False, True):
            if fluid:
                e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key",
                        "ctrl+l", display=display)
            c = lupe.client()
            out = e2e.run(sys.argv[2], "--step", str(c["x"] + e2e.VIEW_X),
                          str(c["y"] + e2e.VIEW_Y), str(e2e.VIEW_W), str(e2e.VIEW_H), steps,
                          *map(str, REST), "6", display=display, timeout=120)
            print(("Flüssig folgen" if fluid else "plain") + ": " + out.strip())
    finally:
        lupe.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
