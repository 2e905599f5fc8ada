#!/usr/bin/env python3
"""A second monitor plugged into a headless GNOME Shell at run time: a virtual monitor of
Mutter's ScreenCast (RecordVirtual in a RemoteDesktop session), which exists while a consumer
takes its stream, and the pointer moved on it. Usage: gnome_plugged_monitor.py WIDTH HEIGHT. Prints
"ready X Y" (the monitor's place on the virtual screen) once the desktop has placed it, then
reads commands from stdin, one a line, answering each with "ok" or "error: ...":
    move X Y        the pointer to (X, Y) on this monitor
    left            this monitor moved to the left of the others (at x = 0: the others move
                    right by its width), as the desktop's display settings do
The monitor goes when stdin closes. Runs with the system's python3 (python3-gi, GStreamer's
pipewiresrc)."""
import os
import sys

import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_input import TIMEOUT_MS, call, remote_session, stop_remote  # noqa: E402

RDS = "org.gnome.Mutter.RemoteDesktop.Session"
CURSOR_HIDDEN = 0


def logical_monitors(bus):
    """The places (x, y) of the desktop's logical monitors."""
    return {(lm[0], lm[1]) for lm in display_config(bus, "GetCurrentState").unpack()[2]}


def display_config(bus, method, args=None, reply=None):
    return bus.call_sync("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                         "org.gnome.Mutter.DisplayConfig", method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE,
                         TIMEOUT_MS, None)


def place_left(bus, place, width):
    """Moves the logical monitor at `place` to x = 0 and the others right by `width`."""
    serial, monitors, logical, _ = display_config(bus, "GetCurrentState").unpack()
    modes = {}
    for (connector, *_), mode_list, _ in monitors:
        for mode in mode_list:
            if mode[6].get("is-current"):
                modes[connector] = mode[0]
    config = []
    for x, y, scale, transform, primary, mons, _ in logical:
        x = 0 if (x, y) == place else x + width
        config.append((x, y, scale, transform, primary,
                       [(m[0], modes[m[0]], {}) for m in mons]))
    display_config(bus, "ApplyMonitorsConfig",
                   GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})))


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    before = logical_monitors(bus)
    rd, [(stream, node)] = remote_session(
        bus, [("RecordVirtual",
               GLib.Variant("(a{sv})", ({"cursor-mode": GLib.Variant("u", CURSOR_HIDDEN)},)))], 10)
    if node is None:
        print("error: no stream for the virtual monitor", flush=True)
        return 1
    # The monitor takes the size its consumer asks for, and lives while the stream runs.
    pipe = Gst.parse_launch(f"pipewiresrc path={node} always-copy=true ! "
                            f"video/x-raw,width={width},height={height} ! fakesink sync=false")
    pipe.set_state(Gst.State.PLAYING)
    deadline = GLib.get_monotonic_time() + 20_000_000
    added = set()
    while not added and GLib.get_monotonic_time() < deadline:
        GLib.usleep(100_000)
        added = logical_monitors(bus) - before
    if not added:
        print("error: the virtual monitor did not appear", flush=True)
        return 1
    x, y = added.pop()
    print(f"ready {x} {y}", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "move":
                call(bus, rd, RDS, "NotifyPointerMotionAbsolute",
                     GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
            elif words[0] == "left":
                place_left(bus, (x, y), width)
                x, y = 0, 0
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is an answer
            print(f"error: {e}", flush=True)
    pipe.set_state(Gst.State.NULL)
    stop_remote(bus, rd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
