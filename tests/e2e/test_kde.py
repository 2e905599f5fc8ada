"""Lupe on KDE Plasma's compositor: a private headless KWin (tools/kde-session.sh) with KDE's
portal backend, lupe on its XWayland, a native Wayland window showing the coordinate picture, the
desktop's pointer moved through KWin's fake input protocol (kde_input.py), and the view read back
from XWayland's copy of lupe's own window. Skipped (77) where KWin, the portals or the system's
python3-gi are missing."""

import os
import re
import struct
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
import gnome_e2e as gnome  # noqa: E402
import test_wayland as wayland  # noqa: E402

SESSION = os.path.join(gnome.ROOT, "tools", "kde-session.sh")

# Pointer places per zoom level, clear of lupe's window (which KWin puts at the top left).
PLACES = {1: (900, 300), 2: (1100, 150), 4: (150, 900), 10: (1150, 880)}


class Input(gnome.Input):
    """KWin's pointer (kde_input.py)."""

    def __init__(self):
        self.proc = gnome.helper("kde_input.py")


def qt_string(s):
    """A QString as Qt 5's QDataStream writes it."""
    b = s.encode("utf-16-be")
    return struct.pack(">I", len(b)) + b


def qt_variant(type_id, payload):
    return struct.pack(">IB", type_id, 0) + payload


def restore_payload(output="0x0"):
    """What KDE's portal keeps of a permission for the monitor at OUTPUT (KDE names a monitor by
    its place): a QVariantMap serialised by QDataStream with the lists "outputs" and
    "windows"."""
    q_variant_list, q_string, q_string_list = 9, 10, 11
    outputs = qt_variant(q_variant_list, struct.pack(">I", 1) +
                         qt_variant(q_string, qt_string(output)))
    windows = qt_variant(q_string_list, struct.pack(">I", 0))
    return (struct.pack(">I", 2) + qt_string("outputs") + outputs + qt_string("windows") +
            windows)


def permission_store(method, *args):
    return e2e.run("gdbus", "call", "--session", "-d",
                   "org.freedesktop.impl.portal.PermissionStore",
                   "-o", "/org/freedesktop/impl/portal/PermissionStore",
                   "-m", f"org.freedesktop.impl.portal.PermissionStore.{method}", "screencast",
                   *args, timeout=10)


def seed_permission():
    """A permission for screen sharing of the monitor, as KDE's portal stores one after the user
    allowed it with "Allow restoring on future sessions" ticked; returns its new token."""
    token = str(uuid.uuid4())
    data = ", ".join(f"byte 0x{b:02x}" for b in restore_payload())
    permission_store("Set", "true", token, "{'': ['yes']}", f"<('KDE', uint32 1, <@ay [{data}]>)>")
    return token


def stored_payload(token):
    """The bytes KDE's portal keeps for TOKEN."""
    out = permission_store("Lookup", token)
    found = re.search(r"'KDE', uint32 1, <\[(.*?)\]>", out)
    if not found:
        return b""
    return bytes(int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", found.group(1)))


def kwin_major(session_dir):
    """KWin's major version, from the session's copy of kwin_wayland (the installed binary's file
    capability may forbid running it)."""
    out = subprocess.run([os.path.join(session_dir, "kwin_wayland"), "--version"],
                         capture_output=True, text=True).stdout
    found = re.search(r"(\d+)\.\d+", out)
    return int(found.group(1)) if found else 0


class KdeTest(wayland.WaylandDesktop):
    session = SESSION
    Input = Input

    def answer_dialog(self, lupe, answer):
        """Answers KDE's screen-sharing dialog (kde_chooser.py) where KWin puts it: in the
        middle, where lupe's window, which starts pinned above all others, lies too. While the
        dialog waits, lupe's window is not kept above others, so the dialog comes above it and
        the click reaches the dialog; afterwards it is pinned again."""
        done = subprocess.run([gnome.SYSTEM_PYTHON, os.path.join(gnome.HERE, "kde_chooser.py"),
                               answer, self.session_dir], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.stdout.strip(), "ok", done.stderr)
        deadline = time.monotonic() + 5
        while ("_NET_WM_STATE_ABOVE" not in lupe.prop("_NET_WM_STATE") and
               time.monotonic() < deadline):
            time.sleep(0.1)
        self.assertIn("_NET_WM_STATE_ABOVE", lupe.prop("_NET_WM_STATE"))

    def assert_streaming(self, lupe):
        deadline = time.monotonic() + 15
        while "-> streaming" not in lupe.output() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("stream 0 paused -> streaming", lupe.output())

    def test_1_first_start_asks_and_the_kept_token_asks_no_more(self):
        lupe = self.start_lupe()
        self.answer_dialog(lupe, "share")
        self.assert_streaming(lupe)
        # KWin hands the pointer over as metadata (in buffers that come with its motion):
        # nothing to tell the user.
        for place in PLACES.values():
            lupe.point(*place)
        self.assertEqual(lupe.wait_message_boxes(2), [], lupe.output())
        self.assert_token_kept()
        with open(self.token_file()) as f:
            kept = f.read()
        # The permission that seed_permission writes for the other cases is the portal's own.
        self.assertEqual(stored_payload(kept), restore_payload())
        lupe.stop()

        # The next start passes the token back: sharing without a dialog (nobody answers one).
        lupe = self.start_lupe(kept)
        self.assert_streaming(lupe)
        self.assertEqual(lupe.message_boxes(), [], lupe.output())
        self.assertIsNone(lupe.proc.poll())

    def test_2_refused_permission_is_told_and_lupe_goes_on(self):
        lupe = self.start_lupe()
        self.answer_dialog(lupe, "cancel")
        self.assert_refusal_told(lupe)

    def test_3_views_over_a_wayland_window_exact_at_every_zoom(self):
        if kwin_major(self.session_dir) < 6:
            self.skipTest("KWin 5 casts no picture of a virtual output, only pointer-only "
                          "buffers (docs/kde-plasma.md)")
        # Beyond the monitor: the bottom left corner.
        lupe = self.views_exact_at_every_zoom(seed_permission(), PLACES,
                                              (20, wayland.HEIGHT - 24))
        self.assertIsNone(lupe.proc.poll())


if __name__ == "__main__":
    gnome.main([KdeTest])
