"""Time from a 6-pixel step of the pointer, made as a mouse makes it after a second at rest, to
the first change on Lupe's view, seen from outside, with "Flüssig folgen" off and on. Prints
min, median, 90th percentile and max in ms.

On X11 (Xvfb + openbox) the change is the first drawing on the view (DAMAGE on the root window
over it; tests/e2e/view_changes). With --gnome, on a private headless GNOME Shell: the change is
the first picture of a cast of the monitor in which the view differs
(tests/e2e/gnome_view_changes.py), beside GNOME's own magnifier at 2x as a lens and full screen,
seen the same way; it also counts the view's changes a second while the pointer moves at 60 Hz.
Then the floor of any X11 program there: a plain X11 window (bench/plainwindow.cpp) over the
view's place, changed 0 and 10 ms after each step (Lupe hears of a step 8-18 ms after it), with
no other cast, and beside a cast with the pointer as metadata at 7 and at 60 pictures a second,
as Lupe's own.

usage: tools/xserver.sh python3 bench/pointer_latency.py LUPE_BINARY VIEW_CHANGES [STEPS]
       (VIEW_CHANGES: build/tests/e2e/view_changes)
       python3 bench/pointer_latency.py --gnome LUPE_BINARY [STEPS]
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
import lupe_e2e as e2e  # noqa: E402

REST = (300, 700)


def x11(binary, counter, steps):
    display = os.environ["DISPLAY"]
    e2e.Screen(display).put_pattern()
    e2e.move_pointer(display, *REST)
    lupe = e2e.Lupe(os.path.abspath(binary), display)
    try:
        time.sleep(1)
        for fluid in (False, True):
            if fluid:
                e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key",
                        "ctrl+l", display=display)
            c = lupe.client()
            out = e2e.run(counter, "--step", str(c["x"] + e2e.VIEW_X),
                          str(c["y"] + e2e.VIEW_Y), str(e2e.VIEW_W), str(e2e.VIEW_H), steps,
                          *map(str, REST), "6", display=display, timeout=120)
            print(("Flüssig folgen" if fluid else "plain") + ": " + out.strip())
    finally:
        lupe.stop()


def watch(*args, timeout=120):
    """gnome_view_changes.py's answer, with the system's python3."""
    import gnome_e2e as gnome
    return e2e.run(gnome.SYSTEM_PYTHON, os.path.join(E2E, "gnome_view_changes.py"),
                   *map(str, args), timeout=timeout).strip()


def gnome(binary, steps):
    import gnome_e2e as gnome
    import test_wayland as tw
    if (missing := gnome.gi_missing()) is not None:
        print(f"{missing}: skipped")
        return
    rest = tw.PLACES[2]
    with gnome.gnome_session(LUPE_GNOME_SETTINGS="1") as work:
        if work is None:
            print("headless GNOME Shell not installed: skipped")
            return
        tw.WaylandTest.binary = os.path.abspath(binary)
        tw.WaylandTest.setUpClass()
        try:
            case = tw.WaylandTest("test_2_refused_permission_is_told_and_lupe_goes_on")
            lupe = case.start_lupe(gnome.seed_permission())
            lupe.point(*rest)
            bad = case.wait_view(lupe, 2, rest, timeout=20)
            if bad:
                print("lupe's view is not exact: " + e2e.describe(bad))
            time.sleep(1)
            c = lupe.client()
            view = (c["x"] + e2e.VIEW_X, c["y"] + e2e.VIEW_Y, e2e.VIEW_W, e2e.VIEW_H)
            for fluid in (False, True):
                if fluid:
                    e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key",
                            "ctrl+l", display=lupe.display)
                    time.sleep(0.5)
                name = "Lupe, Flüssig folgen" if fluid else "Lupe"
                print(f"{name}: " + watch("--step", *view, steps, *rest, 6))
                out = watch(*view, 2, 60, rest[0], rest[1], rest[0] - 150, rest[1] + 600)
                print(f"{name}, pointer moving at 60 Hz: {out}")
            if os.environ.get("LUPE_BENCH_LOG"):
                print(lupe.output())
            lupe.stop()
            plain_window_floor(binary, view, rest, steps)
            # The lens and the full-screen zoom change around the pointer.
            around = (rest[0] - 150, rest[1] - 60, 300, 120)
            for name, settings in gnome.GNOME_ZOOMS.items():
                gnome.gnome_zoom(settings)
                time.sleep(2)
                print(f"{name}: " + watch("--step", *around, steps, *rest, 6))
                out = watch(*around, 2, 60, rest[0], rest[1], rest[0] - 150, rest[1] + 600)
                print(f"{name}, pointer moving at 60 Hz: {out}")
                gnome.gnome_zoom(None)
                time.sleep(1)
        finally:
            tw.WaylandTest.tearDownClass()


def plain_window_floor(binary, view, rest, steps):
    """How soon a plain X11 window's change shows after a step, drawn at once or 10 ms later,
    with and without a cast that carries the pointer as Lupe's does."""
    import gnome_e2e as gnome
    program = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))), "bench",
                           "lupe_plainwindow")
    if not os.access(program, os.X_OK):
        print(f"no {program}: the floor of a plain X11 window is left out")
        return
    for fps in (None, 7, 60):
        cast = gnome.helper("gnome_view_changes.py", "--cast", str(fps)) if fps else None
        try:
            beside = f"beside a cast at {fps}/s with the pointer" if fps else "no other cast"
            for delay in (0, 10):
                print(f"plain X11 window changed {delay} ms after the step, {beside}: " +
                      watch("--step", *view, steps, *rest, 6, "--draw", delay, program))
        finally:
            if cast:
                gnome.end_helper(cast)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--gnome"] and len(args) >= 2:
        gnome(args[1], args[2] if len(args) > 2 else "20")
        return 0
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    x11(args[0], args[1], args[2] if len(args) > 2 else "20")
    return 0


if __name__ == "__main__":
    sys.exit(main())
