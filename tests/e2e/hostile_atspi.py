"""A program on the accessibility bus that answers as we choose: it registers with the AT-SPI
registry as an application with one window and one focused text field, sends focus and caret
events at a given rate, and answers the questions about them in one of these ways:

  correct    the field's and its characters' true places (on the screen)
  silent     never
  late       after 30 s
  malformed  every reply in another D-Bus signature than asked for (the cache request GetItems
             included), and every other event in another shape
  offscreen  in the right shape, at places off every screen (1e9, INT_MAX, right of and below
             the screen, sizes of 1e9), one after the other
  many       correct, from PROGRAMS programs that register and leave one after the other
  text       correct places, and the field's text told in a different wrong way at each point
             asked for text (see ODD_TEXTS): offsets past every end, a paragraph of 2 MB, parts
             that do not hold the offset, words larger than the text, giant characters, a
             language name of 100,000 letters, nothing at all

It prints "ready" once registered and "done" when it has sent all; it ends when its standard
input closes or after the last event.

usage: /usr/bin/python3 hostile_atspi.py MODE [--rate N] [--seconds S] [--programs N]
                                         [--field X,Y,W,H] [--other X,Y,W,H] [--switch-ms MS]
                                         [--screen W,H]

With --other, the focused field changes between --field and --other every --switch-ms: a
magnifier that keeps up shows one and then the other.
"""

import argparse
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
WINDOW = "/org/a11y/atspi/accessible/window"
FIELD = "/org/a11y/atspi/accessible/field"
EVENT = "org.a11y.atspi.Event.Object"
INT_MAX = 2**31 - 1
CHARS = 40  # the field's text
CHAR_W, CHAR_H = 8, 16

# AT-SPI's state bits: ACTIVE 1, FOCUSED 12, MULTI_LINE 17, SHOWING 25 (all in the first word).
ACTIVE, FOCUSED, FOCUSABLE, SHOWING, VISIBLE, EDITABLE, ENABLED = 1, 12, 11, 25, 30, 7, 8


def bus_address():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                          "--object-path", "/org/a11y/bus", "--method",
                          "org.a11y.Bus.GetAddress"],
                         capture_output=True, text=True, check=True, timeout=20).stdout
    return out.strip().strip("(),").strip("'")


def off_screen_places(screen):
    """Rectangles that lie on no screen, or are too large to be any place on one."""
    w, h = screen
    return [
        (10**9, 10**9, 200, 24),
        (INT_MAX, INT_MAX, INT_MAX, INT_MAX),
        (INT_MAX - 10, 300, 200, 24),
        (w + 50, 300, 200, 24),
        (300, h + 50, 200, 24),
        (100, 100, 10**9, 10**9),
        (-(2**31), -(2**31), 200, 24),
    ]


PARAGRAPH = "Ein Absatz aus Wörtern, die Lupe groß zeigt und vorliest. " * 3
# The field's text, told wrongly by turns: (offset at the point, (text, start, end) of every part
# asked for, the word's (text, start, end), the character's extents, the language).
ODD_TEXTS = [
    (5, (PARAGRAPH, 0, len(PARAGRAPH)), ("Absatz", 4, 10), (0, 0, 8, 16), "de"),
    (INT_MAX, (PARAGRAPH, 0, len(PARAGRAPH)), ("Ein", 0, 3), (0, 0, 8, 16), "de"),
    (5, ("x" * 2_000_000, 0, 2_000_000), ("x", 0, 1), (0, 0, 8, 16), "de"),
    (5, (PARAGRAPH, 100, 120), ("Ein", 0, 3), (0, 0, 8, 16), "de"),
    (5, (PARAGRAPH, 0, INT_MAX), ("Ein", -7, INT_MAX), (0, 0, INT_MAX, INT_MAX), "d" * 100_000),
    (5, ("\u202e\U0001F600\u0301" * 500, 0, 1500), ("\U0001F600", 3, 1), (0, 0, -8, -16), ""),
    (0, ("", 0, 0), ("", 0, 0), (0, 0, 0, 0), ""),
    (-1, (PARAGRAPH, 0, len(PARAGRAPH)), ("Ein", 0, 3), (0, 0, 8, 16), "de"),
]


def clamp32(v):
    return max(-(2**31), min(INT_MAX, v))


class Program:
    """One application on the accessibility bus, answering from a filter on its connection."""

    def __init__(self, address, mode, place):
        self.mode = mode
        self.place = place  # () -> the field's rectangle now
        self.offset = 0
        self.asked = 0  # points asked for text
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                 Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.name = self.conn.get_unique_name()
        self.conn.add_filter(self.filter)

    def register(self):
        self.conn.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                            GLib.Variant("((so))", ((self.name, ROOT),)), None,
                            Gio.DBusCallFlags.NONE, 5000, None)

    def close(self):
        self.conn.close_sync(None)

    # -- answers --------------------------------------------------------------------------

    def correct(self, path, iface, member, args):
        """The body of the true answer (type string, values), or None for "no such method"."""
        field = self.place()
        if member == "GetState":
            bits = 0
            if path == WINDOW:
                bits = 1 << ACTIVE | 1 << SHOWING | 1 << VISIBLE | 1 << ENABLED
            elif path == FIELD:
                bits = (1 << FOCUSED | 1 << FOCUSABLE | 1 << SHOWING | 1 << VISIBLE |
                        1 << EDITABLE | 1 << ENABLED)
            return "(au)", ([bits, 0],)
        if member == "GetChildren":
            child = {ROOT: WINDOW, WINDOW: FIELD}.get(path)
            return "(a(so))", ([(self.name, child)] if child else [],)
        if member == "GetAttributes":
            return "(a{ss})", ({"toolkit": "hostile"},)
        if member == "GetExtents":
            r = (0, 0, 4000, 4000) if path != FIELD else field
            return "((iiii))", (tuple(clamp32(v) for v in r),)
        if member == "GetCharacterExtents" and self.mode == "text":
            return "(iiii)", ODD_TEXTS[(self.asked - 1) % len(ODD_TEXTS)][3]
        if member == "GetCharacterExtents" and self.mode == "offscreen":
            return "(iiii)", tuple(clamp32(v) for v in field)  # as far off as the field
        if member == "GetCharacterExtents":
            off = args[0]
            return "(iiii)", tuple(clamp32(v) for v in (field[0] + 4 + CHAR_W * off,
                                                         field[1] + 4, CHAR_W, CHAR_H))
        if member == "GetText":
            return "(s)", ("a" * max(0, min(args[1], CHARS) - max(args[0], 0)),)
        if member == "Get":
            prop = args[1]
            value = {"CaretOffset": GLib.Variant("i", self.offset),
                     "CharacterCount": GLib.Variant("i", CHARS),
                     "ToolkitName": GLib.Variant("s", "hostile"),
                     "Id": GLib.Variant("i", 0)}.get(prop)
            return ("(v)", (value,)) if value is not None else None
        if member == "Set":
            return "()", ()
        if member == "GetItems":
            return "(a((so)(so)(so)iiassusau))", ([],)
        if self.mode == "text":
            return self.text(path, member, args)
        return None

    def text(self, path, member, args):
        """The text questions of mode "text": the field at every point, its text told by turns
        in each of the ways of ODD_TEXTS."""
        offset, part, word, extents, language = ODD_TEXTS[(self.asked - 1) % len(ODD_TEXTS)]
        if member == "GetAccessibleAtPoint":
            child = {ROOT: WINDOW, WINDOW: FIELD}.get(path)
            return "((so))", ((self.name, child or "/org/a11y/atspi/null"),)
        if member == "GetOffsetAtPoint":
            self.asked += 1
            return "(i)", (ODD_TEXTS[(self.asked - 1) % len(ODD_TEXTS)][0],)
        if member in ("GetStringAtOffset", "GetTextAtOffset"):
            granularity = args[1]
            return "(sii)", (word if granularity in (1, 2) else part)
        if member == "GetAttributeValue":
            return "(s)", (language,)
        return None

    # Each question answered in another shape than it asks for.
    WRONG = {
        "GetState": ("(s)", ("x",)),
        "GetChildren": ("(as)", (["x"],)),
        "GetAttributes": ("(a{si})", ({"x": 1},)),
        "GetExtents": ("(ii)", (1, 2)),
        "GetCharacterExtents": ("((iiii))", ((1, 2, 3, 4),)),
        "GetText": ("(i)", (7,)),
        "Get": ("(i)", (5,)),
        "GetItems": ("(i)", (1,)),
    }

    def filter(self, conn, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        if message.get_destination() != self.name:
            return message
        path, iface, member = message.get_path(), message.get_interface(), message.get_member()
        body = message.get_body()
        args = body.unpack() if body is not None else ()
        if self.mode == "silent":
            return None
        if self.mode == "malformed":
            answer = self.WRONG.get(member, ("(s)", ("x",)))
        else:
            answer = self.correct(path, iface, member, args)
        if answer is None:
            reply = message.new_method_error_literal("org.freedesktop.DBus.Error.UnknownMethod",
                                                     f"no {member}")
        else:
            reply = message.new_method_reply()
            reply.set_body(GLib.Variant(*answer))
        if self.mode == "late":
            GLib.timeout_add(30000, lambda: self.send(reply) and False)
        else:
            self.send(reply)
        return None

    def send(self, reply):
        try:
            self.conn.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        except GLib.Error:
            pass  # the asker has gone
        return False

    # -- events ---------------------------------------------------------------------------

    def emit(self, i):
        """The i-th event: focus and caret moves by turns; in "malformed" every other one in a
        wrong shape."""
        self.offset = i % CHARS
        if self.mode == "malformed" and i % 2 == 1:
            self.conn.emit_signal(None, FIELD, EVENT, "StateChanged",
                                  GLib.Variant("(sii)", ("focused", 1, 0)))
            return
        if i % 2 == 0:
            self.conn.emit_signal(None, FIELD, EVENT, "StateChanged",
                                  GLib.Variant("(siiva{sv})",
                                               ("focused", 1, 0, GLib.Variant("i", 0), {})))
        else:
            self.conn.emit_signal(None, FIELD, EVENT, "TextCaretMoved",
                                  GLib.Variant("(siiva{sv})",
                                               ("", self.offset, 0, GLib.Variant("i", 0), {})))


def parse_rect(text):
    return tuple(int(v) for v in text.split(","))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["correct", "silent", "late", "malformed", "offscreen",
                                     "many", "text"])
    ap.add_argument("--rate", type=float, default=4.0, help="events a second")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--programs", type=int, default=1200)
    ap.add_argument("--field", type=parse_rect, default=(200, 400, 320, 24))
    ap.add_argument("--other", type=parse_rect, default=None)
    ap.add_argument("--switch-ms", type=int, default=300)
    ap.add_argument("--screen", type=parse_rect, default=(1280, 1024))
    opt = ap.parse_args()

    address = bus_address()
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    start = time.monotonic()

    if opt.mode == "offscreen":
        places = off_screen_places(opt.screen)
        count = [0]

        def place():
            return places[count[0] % len(places)]
    elif opt.other is not None:
        def place():
            phase = int((time.monotonic() - start) * 1000 / opt.switch_ms)
            return opt.field if phase % 2 == 0 else opt.other
    else:
        def place():
            return opt.field

    if opt.mode == "many":
        print("ready", flush=True)
        for _ in range(opt.programs):
            p = Program(address, "correct", place)
            p.register()
            time.sleep(0.005)
            p.close()
        print("done", flush=True)
        return 0

    program = Program(address, opt.mode, place)
    program.register()
    print("ready", flush=True)
    total = int(opt.rate * opt.seconds)
    start = time.monotonic()
    for i in range(total):
        due = start + i / opt.rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        if opt.mode == "offscreen":
            count[0] = i // 2
        program.emit(i)
    print("done", flush=True)
    # The late answers are still to come; the caller ends this program when it is done.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    program.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
