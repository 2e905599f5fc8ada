"""A desktop portal of a desktop of one's choice, on the session bus: org.freedesktop.portal.Desktop
with the ScreenCast interface as desktops offer it, answering through Request objects as the
real portal does. It hands out one end of a socket pair as the PipeWire remote (nothing answers
on it: no picture ever comes) and prints each call it gets, one line each ("SelectSources
cursor_mode=1 persist_mode=2"), after "ready".

usage: fake_portal.py [--cursor-modes N] [--refuse] [--no-screencast] [--dialog]
  --cursor-modes N  the AvailableCursorModes offered (1 hidden, 2 embedded, 4 metadata)
  --refuse          the user cancels the dialog (SelectSources answers 1)
  --no-screencast   the portal runs but offers no screen sharing
  --dialog          Start shows a dialog: it answers when a line "share" comes on the input
"""

import argparse
import socket
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"

SCREENCAST = """
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  </interface>
</node>
"""

# Some other interface, for a portal without screen sharing.
OTHER = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cursor-modes", type=int, default=7)
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--no-screencast", action="store_true")
    parser.add_argument("--dialog", action="store_true")
    args = parser.parse_args()

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    kept = []  # our ends of the PipeWire "remotes"
    waiting = []  # Start answers that wait for the user (--dialog)
    restored = set()  # sessions that passed a kept permission
    session_info = Gio.DBusNodeInfo.new_for_xml(SESSION).interfaces[0]

    def say(line):
        print(line, flush=True)

    def request_path(sender, options):
        token = options.get("handle_token", "t")
        return f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"

    def respond(path, response, results):
        def emit():
            bus.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                            GLib.Variant("(ua{sv})", (response, results)))
            return False
        GLib.idle_add(emit)

    def session_call(conn, sender, path, iface, method, params, invocation):
        say(f"{method}")
        invocation.return_value(None)

    def call(conn, sender, path, iface, method, params, invocation):
        p = params.unpack()
        if method == "CreateSession":
            options = p[0]
            session = (f"{PATH}/session/{sender[1:].replace('.', '_')}/"
                       f"{options.get('session_handle_token', 's')}")
            bus.register_object(session, session_info, session_call, None, None)
            handle = request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            respond(handle, 0, {"session_handle": GLib.Variant("s", session)})
            say("CreateSession")
        elif method == "SelectSources":
            options = p[1]
            handle = request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            if "restore_token" in options:
                restored.add(p[0])
            respond(handle, 1 if args.refuse else 0, {})
            say(f"SelectSources cursor_mode={options.get('cursor_mode')} "
                f"persist_mode={options.get('persist_mode')} types={options.get('types')}")
        elif method == "Start":
            options = p[2]
            handle = request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            stream = (42, {"position": GLib.Variant("(ii)", (0, 0)),
                           "size": GLib.Variant("(ii)", (1280, 1024))})
            results = {"streams": GLib.Variant("a(ua{sv})", [stream])}
            if args.dialog:
                waiting.append((handle, results))
            else:
                respond(handle, 0, results)
            say(f"Start restore_token={p[0] in restored}")
        elif method == "OpenPipeWireRemote":
            ours, theirs = socket.socketpair()
            kept.append(ours)
            fds = Gio.UnixFDList.new()
            fds.append(theirs.fileno())
            theirs.close()
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
            say("OpenPipeWireRemote")

    def get_property(conn, sender, path, iface, name):
        values = {"AvailableSourceTypes": 3, "AvailableCursorModes": args.cursor_modes,
                  "version": 4}
        return GLib.Variant("u", values[name])

    xml = OTHER if args.no_screencast else SCREENCAST
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    if args.no_screencast:
        bus.register_object(PATH, info, lambda *a: a[-1].return_value(None), None, None)
    else:
        bus.register_object(PATH, info, call, get_property, None)

    def acquired(*_):
        say("ready")

    def lost(*_):
        say("name lost")
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    def command(channel, condition):
        status, line, _, _ = channel.read_line()
        if status == GLib.IOStatus.EOF or not line and condition & GLib.IOCondition.HUP:
            loop.quit()  # the test closed the input
            return False
        if line.strip() == "share":
            for handle, results in waiting:
                respond(handle, 0, results)
            waiting.clear()
        return True

    # Ends with its input (the test closing it) or a signal.
    stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      command)
    loop.run()


if __name__ == "__main__":
    main()
