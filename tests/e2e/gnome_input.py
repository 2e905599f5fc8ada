#!/usr/bin/env python3
"""Pointer and keys on a headless GNOME Shell, through Mutter's RemoteDesktop interface (the only
way to move the desktop's own pointer there). Reads commands from stdin, one a line, and answers
each with "ok" or "error: ..." once it is done:
    move X Y        the pointer to (X, Y) on the virtual screen
    press X Y       the left button pressed and released at (X, Y)
    double X Y      the same twice in a row: a double click
    key KEYSYM      a key pressed and released (X keysym, decimal)
    shot PATH       a PNG of the monitor as the desktop shows it (GStreamer's pipewiresrc)
Runs with the system's python3 (python3-gi). Prints "ready" when the session runs."""
import sys

import gi
from gi.repository import Gio, GLib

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
    pipe = Gst.parse_launch(f"pipewiresrc path={node} num-buffers=1 ! videoconvert ! pngenc ! "
                            f"filesink location={path}")
    pipe.set_state(Gst.State.PLAYING)
    msg = pipe.get_bus().timed_pop_filtered(10 * Gst.SECOND,
                                            Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipe.set_state(Gst.State.NULL)
    if msg is None or msg.type != Gst.MessageType.EOS:
        raise RuntimeError("no picture from the monitor")


def remote_session(bus, record, args, wait_s=5):
    """A RemoteDesktop session with a screen cast of its own (`record`: RecordMonitor or
    RecordVirtual with `args`), started; returns the session, the stream and its PipeWire node
    (None when none came within `wait_s` seconds)."""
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
    stream = call(bus, sc, "org.gnome.Mutter.ScreenCast.Session", record, args,
                  "(o)").unpack()[0]
    node = []
    bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                         "PipeWireStreamAdded", stream, None, Gio.DBusSignalFlags.NONE,
                         lambda *a: node.append(a[5].unpack()[0]))
    call(bus, rd, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)
    ctx = GLib.MainContext.default()
    deadline = GLib.get_monotonic_time() + wait_s * 1_000_000
    while not node and GLib.get_monotonic_time() < deadline:
        ctx.iteration(False)
        GLib.usleep(10_000)
    return rd, stream, node[0] if node else None


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    rd, stream, node = remote_session(bus, "RecordMonitor", GLib.Variant("(sa{sv})", ("", {})))
    print("ready", flush=True)
    rds = "org.gnome.Mutter.RemoteDesktop.Session"
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "move":
                call(bus, rd, rds, "NotifyPointerMotionAbsolute",
                     GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
            elif words[0] in ("press", "double"):
                call(bus, rd, rds, "NotifyPointerMotionAbsolute",
                     GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
                for pressed in (True, False) * (2 if words[0] == "double" else 1):
                    call(bus, rd, rds, "NotifyPointerButton",
                         GLib.Variant("(ib)", (BTN_LEFT, pressed)))
            elif words[0] == "key":
                for pressed in (True, False):
                    call(bus, rd, rds, "NotifyKeyboardKeysym",
                         GLib.Variant("(ub)", (int(words[1]), pressed)))
            elif words[0] == "shot":
                shot(node, words[1])
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except Exception as e:  # noqa: BLE001 - the answer carries it
            print(f"error: {e}", flush=True)
    try:
        call(bus, rd, rds, "Stop", None)
    except GLib.Error:
        pass  # the desktop stopped it already


if __name__ == "__main__":
    main()
