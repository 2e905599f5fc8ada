#!/usr/bin/env python3
"""Pointer and keys on a headless GNOME Shell, through Mutter's RemoteDesktop interface (the only
way to move the desktop's own pointer there). Reads commands from stdin, one a line, and answers
each with "ok" or "error: ..." once it is done:
    move X Y        the pointer to (X, Y) on the virtual screen
    press X Y       the left button pressed and released at (X, Y)
    double X Y      the same twice in a row: a double click
    key KEYSYM...   keys pressed in order and released in reverse (X keysyms, decimal): one
                    key, or a chord such as Control_L and l
    shot PATH [X Y] a picture of the monitor at (X, Y) (default: the primary one) as the desktop
                    shows it, in its own pixels, without the pointer (GStreamer's pipewiresrc):
                    a PNG, or the bare rows of RGB bytes where PATH ends in .rgb
Places are in the desktop's logical coordinates (those of its XWayland screen), on any of its
monitors, as they are laid out when the helper starts. Runs with the system's python3
(python3-gi). Prints "ready" when the session runs."""
import sys

import gi
from gi.repository import Gio, GLib

from gnome_monitors import logical_monitors

TIMEOUT_MS = 5000
BTN_LEFT = 0x110


def call(bus, path, iface, method, args, reply="()"):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop" if "RemoteDesktop" in iface else
                         "org.gnome.Mutter.ScreenCast", path, iface, method, args,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


def shot(node, path):
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    encode = "video/x-raw,format=RGB" if path.endswith(".rgb") else "pngenc"
    pipe = Gst.parse_launch(f"pipewiresrc path={node} num-buffers=1 ! videoconvert ! {encode} ! "
                            f"filesink location={path}")
    pipe.set_state(Gst.State.PLAYING)
    msg = pipe.get_bus().timed_pop_filtered(10 * Gst.SECOND,
                                            Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipe.set_state(Gst.State.NULL)
    if msg is None or msg.type != Gst.MessageType.EOS:
        raise RuntimeError("no picture from the monitor")


def remote_session(bus, records, wait_s=5):
    """A RemoteDesktop session with screen casts of its own (`records`: (method, args) pairs,
    RecordMonitor or RecordVirtual), started; returns the session and, for each record, its
    stream and its PipeWire node (None when none came within `wait_s` seconds)."""
    rd = call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
              "CreateSession", None, "(o)").unpack()[0]
    sid = bus.call_sync("org.gnome.Mutter.RemoteDesktop", rd, "org.freedesktop.DBus.Properties",
                        "Get", GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                     "SessionId")),
                        GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, TIMEOUT_MS,
                        None).unpack()[0]
    sc = call(bus, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
              GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", sid)},)),
              "(o)").unpack()[0]
    streams = []
    for record, args in records:
        stream = call(bus, sc, "org.gnome.Mutter.ScreenCast.Session", record, args,
                      "(o)").unpack()[0]
        node = []
        bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                             "PipeWireStreamAdded", stream, None, Gio.DBusSignalFlags.NONE,
                             lambda *a, n=node: n.append(a[5].unpack()[0]))
        streams.append((stream, node))
    call(bus, rd, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)
    ctx = GLib.MainContext.default()
    deadline = GLib.get_monotonic_time() + wait_s * 1_000_000
    while not all(n for _, n in streams) and GLib.get_monotonic_time() < deadline:
        ctx.iteration(False)
        GLib.usleep(10_000)
    return rd, [(stream, n[0] if n else None) for stream, n in streams]


def stop_remote(bus, rd):
    """Ends a RemoteDesktop session (again, if the desktop ended it already)."""
    try:
        call(bus, rd, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", None)
    except GLib.Error:
        pass  # the desktop stopped it already


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    rds = "org.gnome.Mutter.RemoteDesktop.Session"
    # One stream for each monitor: a place is given to the desktop in the pixels of the
    # monitor's stream.
    places = logical_monitors(bus)
    rd, streams = remote_session(bus, [("RecordMonitor", GLib.Variant("(sa{sv})", (c, {})))
                                       for *_, c in places])
    monitors = [{"rect": (x, y, w, h), "scale": scale, "stream": stream, "node": node}
                for (x, y, w, h, scale, _), (stream, node) in zip(places, streams)]

    def at(x, y):
        """The monitor at (x, y) (the primary one for a place on none) and the place in the
        pixels of its stream."""
        for m in monitors:
            mx, my, mw, mh = m["rect"]
            if mx <= x < mx + mw and my <= y < my + mh:
                return m, (x - mx) * m["scale"], (y - my) * m["scale"]
        return monitors[0], x, y

    def move(x, y):
        m, sx, sy = at(x, y)
        call(bus, rd, rds, "NotifyPointerMotionAbsolute",
             GLib.Variant("(sdd)", (m["stream"], sx, sy)))

    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "move":
                move(float(words[1]), float(words[2]))
            elif words[0] in ("press", "double"):
                move(float(words[1]), float(words[2]))
                # The desktop delivers the motion to the window under the new place before the
                # button: a press sent at once may find the pointer's focus not yet moved there
                # (seen as lost clicks on a loaded machine).
                GLib.usleep(60_000)
                for pressed in (True, False) * (2 if words[0] == "double" else 1):
                    call(bus, rd, rds, "NotifyPointerButton",
                         GLib.Variant("(ib)", (BTN_LEFT, pressed)))
                    GLib.usleep(20_000)
            elif words[0] == "key":
                keys = [int(w) for w in words[1:]]
                for keysym, pressed in [(k, True) for k in keys] + [(k, False)
                                                                    for k in reversed(keys)]:
                    call(bus, rd, rds, "NotifyKeyboardKeysym",
                         GLib.Variant("(ub)", (keysym, pressed)))
            elif words[0] == "shot":
                m = at(*(float(w) for w in words[2:4]))[0] if len(words) >= 4 else monitors[0]
                shot(m["node"], words[1])
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except Exception as e:  # noqa: BLE001 - the answer carries it
            print(f"error: {e}", flush=True)
    stop_remote(bus, rd)


if __name__ == "__main__":
    main()
