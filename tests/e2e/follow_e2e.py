"""What the tests that follow the focus share: the accessibility bus made ready, and where the
view's picture and its marker are found on the screen."""

import array
import os
import subprocess
import sys

import lupe_e2e as e2e

Z = 2  # the default zoom


def start_checks(usage, arguments):
    """What a test that follows the focus checks as it starts: its arguments (at least
    `arguments` of them, else `usage` and exit 2), an X display (else skipped) and a private
    D-Bus session (else exit 1). The programs run on that X server whatever session the test
    is run from."""
    if len(sys.argv) < 1 + arguments:
        print(f"usage: {sys.argv[0]} {usage}", file=sys.stderr)
        sys.exit(2)
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ.pop("XDG_SESSION_TYPE", None)
    if not e2e.display_answers(os.environ.get("DISPLAY")):
        print("no X display in DISPLAY: skipped")
        sys.exit(e2e.SKIP)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("no private D-Bus session (run under dbus-run-session)", file=sys.stderr)
        sys.exit(1)


def bus_ready():
    """Wakes the accessibility bus and its registry before any program starts (programs that
    come up before the registry may ignore listeners that register later), and sets the
    desktop's accessibility switch, so that Qt programs report and lupe does not ask."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                          "--object-path", "/org/a11y/bus", "--method",
                          "org.a11y.Bus.GetAddress"],
                         capture_output=True, text=True, check=True, timeout=20).stdout
    address = out.strip().strip("(),").strip("'")
    subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.a11y.atspi.Registry",
                    "--object-path", "/org/a11y/atspi/registry", "--method",
                    "org.a11y.atspi.Registry.GetRegisteredEvents"],
                   capture_output=True, check=True, timeout=20)
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.a11y.Status", "IsEnabled", "<true>"],
                   capture_output=True, check=True, timeout=20)


def locate(shot, view, z=Z):
    """The screen rectangle's corner (left, top) whose copy the view shows at zoom z, from the
    places where each of the view's rows is found on the screen (a row found in too many
    places, or nowhere as under the marker, tells nothing); None where not found or not
    unique."""
    _, _, w, h, _ = e2e.ZOOMS[z]
    step = e2e.VIEW_W // w
    bits = shot.colour_bits
    data = array.array("I", (p & bits for p in shot.pixels)).tobytes()
    candidates = None
    for r in range(0, e2e.VIEW_H, e2e.VIEW_H // h):
        row = view[r * e2e.VIEW_W:(r + 1) * e2e.VIEW_W:step]
        if len(set(row)) < 2:
            continue
        want = array.array("I", row).tobytes()
        found = set()
        pos = data.find(want)
        while pos != -1 and len(found) <= 50:
            if pos % 4 == 0:
                sy, sx = divmod(pos // 4, shot.stride)
                if sx + w <= shot.width:
                    found.add((sx, sy - r * h // e2e.VIEW_H))
            pos = data.find(want, pos + 1)
        if found and len(found) <= 50:
            candidates = found if candidates is None else (candidates & found or candidates)
            if len(candidates) == 1:
                break
    if not candidates or len(candidates) != 1:
        return None
    return next(iter(candidates))


def marker_tip(shot, view, at, z=Z):
    """Where on the screen the marker points: the top-left end of the view's pixels that
    differ from the screen's copy (the marker's square); None where none differ or more than
    the marker's square does."""
    _, _, w, h, _ = e2e.ZOOMS[z]
    bits, stride = shot.colour_bits, shot.stride
    xs, ys = [], []
    for y in range(e2e.VIEW_H):
        base = (at[1] + y * h // e2e.VIEW_H) * stride + at[0]
        row = view[y * e2e.VIEW_W:(y + 1) * e2e.VIEW_W]
        differ = [x for x in range(e2e.VIEW_W)
                  if row[x] & bits != shot.pixels[base + x * w // e2e.VIEW_W] & bits]
        if differ:
            xs += (differ[0], differ[-1])
            ys.append(y)
    # Only the marker's square may differ: anything else is a screen that changed meanwhile.
    if not xs or max(xs) - min(xs) >= e2e.MARKER or ys[-1] - ys[0] >= e2e.MARKER:
        return None
    return at[0] + min(xs) * w // e2e.VIEW_W, at[1] + ys[0] * h // e2e.VIEW_H


def shot(display):
    """A screenshot of the whole screen."""
    return e2e.Shot(display)
