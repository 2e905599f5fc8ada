#!/usr/bin/env python3
"""The monitor layout of a GNOME Shell session, through Mutter's DisplayConfig interface.
    gnome_monitors.py X,Y,SCALE[,TRANSFORM] [X,Y,SCALE[,TRANSFORM] ...]
places the session's monitors (in the order of their connectors: Meta-0, Meta-1, ...; the first
is the primary one) at those logical positions with those scales and turns (DisplayConfig's
transform: 0 none, 1 90 degrees, 2 180, 3 270, 4 to 7 the same flipped), until the session ends
(ApplyMonitorsConfig, method 1: temporary), and prints the layout the desktop then has, one
logical monitor a line, the primary one first: "X Y WIDTH HEIGHT SCALE CONNECTOR" in logical
coordinates, and "layout-mode N" (1: logical, 2: physical) last. Without arguments it prints the layout only. A scale is the
nearest one the monitor's mode offers. Runs with the system's python3 (python3-gi)."""
import sys
import time

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"
STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"


def state(bus):
    return bus.call_sync(NAME, PATH, NAME, "GetCurrentState", None, GLib.VariantType(STATE),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def current_modes(monitors):
    """Connector -> (mode id, width, height, supported scales) of its current mode."""
    out = {}
    for (connector, *_), modes, _ in monitors:
        for mode_id, w, h, _, _, scales, props in modes:
            if props.get("is-current"):
                out[connector] = (mode_id, w, h, scales)
    return out


def logical_monitors(bus):
    """The logical monitors, the primary one first: x, y, width and height in logical
    coordinates (those of the XWayland screen), the factor from those to the monitor's own
    pixels (those of its screen-sharing stream), and its connector."""
    _, monitors, logical, props = state(bus)
    modes = current_modes(monitors)
    # In a logical layout (1) a monitor has its scale times as many pixels as points; in a
    # physical one (2) the same number.
    logical_layout = props.get("layout-mode", 1) == 1
    out = []
    for x, y, scale, transform, primary, members, _ in logical:
        connector = members[0][0]
        _, w, h, _ = modes[connector]
        if transform % 2:  # turned by a quarter: the mode's width runs down the screen
            w, h = h, w
        f = scale if logical_layout else 1.0
        out.append((not primary, (x, y, round(w / f), round(h / f), f, connector)))
    return [m for _, m in sorted(out, key=lambda e: e[0])]


def layout(bus):
    _, _, logical, props = state(bus)
    scales = {members[0][0]: scale for _, _, scale, _, _, members, _ in logical}
    lines = [f"{x} {y} {w} {h} {scales[c]:g} {c}" for x, y, w, h, _, c in logical_monitors(bus)]
    return lines + [f"layout-mode {props.get('layout-mode', 1)}"]


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    wanted = [tuple(float(v) for v in arg.split(",")) for arg in sys.argv[1:]]
    if wanted:
        serial, monitors, _, _ = state(bus)
        modes = current_modes(monitors)
        connectors = sorted(modes)
        if len(wanted) != len(connectors):
            sys.exit(f"{len(connectors)} monitors, {len(wanted)} places given")
        config = []
        for i, (connector, (x, y, scale, *turn)) in enumerate(zip(connectors, wanted)):
            mode_id, _, _, scales = modes[connector]
            near = min(scales, key=lambda s: abs(s - scale))
            config.append((int(x), int(y), near, int(turn[0]) if turn else 0, i == 0,
                           [(connector, mode_id, {})]))
        bus.call_sync(NAME, PATH, NAME, "ApplyMonitorsConfig",
                      GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})),
                      None, Gio.DBusCallFlags.NONE, 10000, None)
        # The new layout is the current state once the desktop has made it so.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            _, _, logical, _ = state(bus)
            if sorted((x, y) for x, y, *_ in logical) == sorted((c[0], c[1]) for c in config):
                break
            time.sleep(0.1)
    print("\n".join(layout(bus)), flush=True)


if __name__ == "__main__":
    main()
