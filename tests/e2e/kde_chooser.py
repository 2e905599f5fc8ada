#!/usr/bin/env python3
"""KDE's screen-sharing dialog, answered as a user answers it. Waits for the dialog of the
portal's backend ("Screen Sharing", read through Qt's AT-SPI bridge), then
    share     picks the monitor (a click through KWin's pointer on its card) and presses "Share"
              ("Allow restoring on future sessions" stays ticked, as it comes)
    cancel    presses "Cancel"
and prints "ok", or "error: ..." when there was no dialog or no such control.
usage: kde_chooser.py share|cancel SESSION_DIR
SESSION_DIR is tools/kde-session.sh's: KWin's log there tells where KWin put the dialog. Runs with
the system's python3 (gir1.2-atspi-2.0) in the session's environment."""
import os
import re
import subprocess
import sys
import time
import uuid

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Screen Sharing"
VIRTUAL = "New Virtual Output"  # the card that makes a new output instead of sharing one


def descendants(obj):
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


def dialog(timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or "portal" not in (app.get_name() or ""):
                continue
            for obj in descendants(app):
                if obj.get_role() == Atspi.Role.FRAME and obj.get_name() == TITLE:
                    return obj
        time.sleep(0.2)
    raise RuntimeError(f"no {TITLE!r} dialog")


def find(root, role, name=None):
    return [o for o in descendants(root)
            if o.get_role() == role and (name is None or o.get_name() == name)]


def press(root, name):
    buttons = find(root, Atspi.Role.PUSH_BUTTON, name)
    if not buttons:
        raise RuntimeError(f"no button {name!r}")
    buttons[0].do_action(0)


def extents(obj):
    # Qt on Wayland knows no place of its windows: "screen" coordinates are the window's own.
    return obj.get_extents(Atspi.CoordType.SCREEN)


def window_frame(session_dir):
    """Where KWin put the dialog's window, frame included: (x, y, width, height), from a KWin
    script that prints it into KWin's log."""
    mark = f"lupe-e2e-{uuid.uuid4().hex}"
    script = os.path.join(session_dir, f"{mark}.js")
    with open(script, "w") as f:
        f.write(f"""var ws = workspace.clientList();
for (var i = 0; i < ws.length; i++) {{
    var g = ws[i].geometry;
    if (ws[i].caption.indexOf("{TITLE}") == 0)
        print("{mark} " + g.x + " " + g.y + " " + g.width + " " + g.height);
}}
""")

    def kwin(path, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", path,
                               "-m", method, *args], capture_output=True, text=True,
                              timeout=5, check=True).stdout

    number = re.search(r"-?\d+", kwin("/Scripting", "org.kde.kwin.Scripting.loadScript",
                                      script, mark)).group()
    kwin(f"/{number}", "org.kde.kwin.Script.run")
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with open(os.path.join(session_dir, "kwin.log"), errors="replace") as f:
                found = re.search(rf"{mark} (-?\d+) (-?\d+) (\d+) (\d+)", f.read())
            if found:
                return tuple(int(v) for v in found.groups())
            time.sleep(0.1)
        raise RuntimeError("KWin did not say where the dialog is")
    finally:
        kwin("/Scripting", "org.kde.kwin.Scripting.unloadScript", mark)
        os.unlink(script)


def click(x, y):
    proc = subprocess.run([sys.executable, os.path.join(HERE, "kde_input.py")],
                          input=f"press {x} {y}\n", capture_output=True, text=True, timeout=10)
    if proc.stdout.split()[-1:] != ["ok"]:
        raise RuntimeError(f"no click: {proc.stdout} {proc.stderr}")


def share(root, session_dir):
    cards = [c for c in find(root, Atspi.Role.LIST_ITEM)
             if VIRTUAL not in [o.get_name() for o in find(c, Atspi.Role.LABEL)]]
    if not cards:
        raise RuntimeError("no monitor to pick")
    card, window = extents(cards[0]), extents(root)
    fx, fy, fw, fh = window_frame(session_dir)
    # The client area sits at the bottom of the frame, centred (a title bar, even borders).
    side = (fw - window.width) // 2
    left, top = fx + side, fy + fh - window.height - side
    click(left + card.x - window.x + card.width // 2, top + card.y - window.y + card.height // 2)
    deadline = time.monotonic() + 5
    while not cards[0].get_state_set().contains(Atspi.StateType.CHECKED):
        if time.monotonic() > deadline:
            raise RuntimeError("the monitor's card did not take the click")
        time.sleep(0.1)
    press(root, "Share")


def main():
    what, session_dir = sys.argv[1], sys.argv[2]
    try:
        root = dialog(15)
        if what == "share":
            share(root, session_dir)
        elif what == "cancel":
            press(root, "Cancel")
        else:
            raise RuntimeError(f"unknown answer {what}")
        print("ok", flush=True)
    except (RuntimeError, subprocess.SubprocessError, OSError, GLib.Error) as e:
        print(f"error: {e}", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
