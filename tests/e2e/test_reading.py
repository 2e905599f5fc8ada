""""Text groß" and "Vorlesen" on a real X server with a window manager and a private D-Bus session with the
accessibility bus (run under dbus-run-session): a GTK 3 and a Qt 6 program hold a line typed
into them; with the pointer resting on a word, the view shows the paragraph there as text,
pixel for pixel as the large text draws what the program holds (read here through AT-SPI), the
word marked; where the point holds no text, and with the item off, the view shows the screen.
Read aloud from the word under the pointer and from the caret, speech-dispatcher (started by
lupe's client on demand) hands the words to a capture module that writes them down; a reading
stopped in time writes nothing.

usage: test_reading.py LUPE_BINARY QT_TARGET_BINARY RENDER_BINARY
"""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready, start_checks  # noqa: E402
from speech_e2e import CaptureHome  # noqa: E402
import apps_e2e as apps  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
QT_TARGET = None
RENDER = None
Z = 2  # the default zoom
LINE = "Die Lupe zeigt den Text groß"
WORD = "zeigt"
TARGET_AT = (40, 60)
AWAY = (700, 500)  # the bare desktop, no text
SAME = 0.98  # of the view's pixels as the large text draws them
SCREEN = Atspi.CoordType.SCREEN

# speech-dispatcher with a module that writes down what it is given, a second after it is given
# (a reading stopped before then writes nothing), and no sound device.
def holding(root, text, depth=0):
    """The accessible under `root` whose text holds `text`."""
    if depth > 16:
        return None
    if "Text" in root.get_interfaces():
        try:
            if text in Atspi.Text.get_text(root, 0, -1):
                return root
        except gi.repository.GLib.Error:
            pass
    for i in range(min(root.get_child_count(), 64)):
        child = root.get_child_at_index(i)
        found = child and holding(child, text, depth + 1)
        if found:
            return found
    return None


def program_text(name, text, timeout=10):
    """The accessible of the program `name` (any where None) that holds `text`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and name in (None, app.get_name()):
                found = holding(app, text)
                if found:
                    return found
        time.sleep(0.2)
    return None


def around(acc, offset, unit):
    """The word, line or paragraph at `offset`, asked as the program answers it: the newer way,
    else (Qt) the older one, which knows no paragraphs."""
    try:
        got = Atspi.Text.get_string_at_offset(acc, offset,
                                              getattr(Atspi.TextGranularity, unit))
        if got.content:
            return got
    except gi.repository.GLib.Error:
        pass
    if unit == "PARAGRAPH":
        return None
    return Atspi.Text.get_text_at_offset(acc, offset,
                                         getattr(Atspi.TextBoundaryType, unit + "_START"))


def paragraph(acc, offset):
    para = around(acc, offset, "PARAGRAPH")
    if para is None or not para.content.strip():  # no paragraphs: the line
        para = around(acc, offset, "LINE")
    return para


def expected_view(acc, offset, invert=False, greys=False):
    """The view as the large text draws the paragraph at `offset` that the program holds."""
    para = paragraph(acc, offset)
    word = around(acc, offset, "WORD")
    height = Atspi.Text.get_character_extents(acc, offset, SCREEN).height
    text = para.content.rstrip()
    start = word.start_offset - para.start_offset
    end = start + len(word.content.rstrip())
    out = subprocess.run([RENDER, text, str(start), str(end), str(height * Z),
                          str(e2e.VIEW_W), str(e2e.VIEW_H), str(int(invert)), str(int(greys))],
                         capture_output=True, text=True, check=True, timeout=20,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.split()
    return [int(v, 16) for v in out[2:]]


def keep(label, pixels):
    """The view's pixels as a picture to look at, where LUPE_E2E_SHOTS names a folder."""
    shots = os.environ.get("LUPE_E2E_SHOTS")
    if shots:
        with open(os.path.join(shots, label + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (e2e.VIEW_W, e2e.VIEW_H))
            f.write(bytes(b for p in pixels for b in (p >> 16 & 255, p >> 8 & 255, p & 255)))


def alike(got, want):
    """The share of the pixels that are not paper, in either, that are alike: ink, mark and the
    letters' soft edges where they are drawn, not the paper around them."""
    paper = want[0]  # the margin
    drawn = [(g, w) for g, w in zip(got, want) if g != paper or w != paper]
    return sum(g == w for g, w in drawn) / max(1, len(drawn))


class Target:
    def __init__(self, cmd, display, name):
        penv = dict(os.environ, DISPLAY=display)
        penv.pop("QT_QPA_PLATFORM", None)
        self.display = display
        self.name = name
        self.proc = subprocess.Popen(cmd, env=penv, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        self.window = None
        while self.window is None and time.monotonic() < deadline:
            out = e2e.run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                          display=display, check=False).split()
            self.window = int(out[0]) if out else None
            time.sleep(0.1)
        if self.window is None:
            raise RuntimeError(f"{name}: no window")
        e2e.run("xdotool", "windowmove", "--sync", str(self.window), *map(str, TARGET_AT),
                display=display)
        self.activate()
        time.sleep(0.5)

    def activate(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.window), display=self.display)

    def stop(self):
        e2e.end(self.proc)


class ReadingTest(unittest.TestCase):
    binary = None

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        cls.tmp = tempfile.TemporaryDirectory()
        speech = CaptureHome(cls.tmp.name, delay=1)
        cls.said = speech.said
        # Lupe starts the speech server with its own environment.
        os.environ.update(speech.environment())
        bus_ready()
        Atspi.init()
        e2e.move_pointer(cls.display, *AWAY)
        cls.lupe = e2e.Lupe(cls.binary, cls.display)
        e2e.run("xdotool", "windowmove", "--sync", str(cls.lupe.window), "700", "600",
                display=cls.display)
        time.sleep(e2e.SETTLE)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()
        subprocess.run(["spd-say", "--kill"], capture_output=True, timeout=10, check=False)
        cls.tmp.cleanup()

    def spoken(self, timeout=6.0, settle=1.5):
        """The words written down since the last call, once nothing more comes."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            text = ""
            if os.path.exists(self.said):
                with open(self.said) as f:
                    text = f.read()
            if text != last:
                last, since = text, time.monotonic()
            elif text and time.monotonic() - since > settle:
                break
            time.sleep(0.1)
        if os.path.exists(self.said):
            os.remove(self.said)
        return re.sub(r"<[^>]*>", " ", last or "").split()

    def lupe_key(self, key):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window), "key", key,
                display=self.display)

    def wait_view(self, want, timeout=4.0):
        """How much of the view matches `want` once it does (or at the timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            view = self.lupe.view()
            got = alike(view, want)
            if got >= SAME or time.monotonic() > deadline:
                if got < SAME:
                    keep("view", view)
                    keep("want", want)
                return got
            time.sleep(0.1)

    def read_large(self, target, keys=()):
        for k in keys:
            e2e.run("xdotool", "key", k, display=self.display)
        e2e.run("xdotool", "type", "--delay", "15", LINE, display=self.display)
        acc = program_text(target.name, LINE)
        self.assertIsNotNone(acc, f"{target.name}: the text is not on the accessibility bus")
        offset = Atspi.Text.get_text(acc, 0, -1).index(WORD) + 2
        r = Atspi.Text.get_character_extents(acc, offset, SCREEN)
        at = (r.x + r.width // 2, r.y + r.height // 2)
        want = expected_view(acc, offset)

        # Off (as at every start): the view shows the screen.
        e2e.move_pointer(self.display, *at)
        time.sleep(0.6)
        self.assertLess(alike(self.lupe.view(), want), 0.9, f"{target.name}: text while off")

        self.lupe_key("ctrl+t")
        try:
            e2e.move_pointer(self.display, at[0] + 1, at[1])
            e2e.move_pointer(self.display, *at)
            self.assertGreaterEqual(self.wait_view(want), SAME,
                                    f"{target.name}: the view does not show the text at {at}")
            # In the colours "Invertieren" asks.
            self.lupe.click("INV")
            inverted = expected_view(acc, offset, invert=True)
            e2e.move_pointer(self.display, *at)
            self.assertGreaterEqual(self.wait_view(inverted), SAME,
                                    f"{target.name}: the inverted text")
            self.lupe.click("INV")
            # No text on the bare desktop: the screen again.
            e2e.move_pointer(self.display, *AWAY)
            time.sleep(1.0)
            self.assertLess(alike(self.lupe.view(), want), 0.9,
                            f"{target.name}: text shown over the bare desktop")
            # Back on the word, then off: the screen.
            e2e.move_pointer(self.display, *at)
            self.assertGreaterEqual(self.wait_view(want), SAME, f"{target.name}: back")
        finally:
            self.lupe_key("ctrl+t")
        e2e.move_pointer(self.display, at[0] + 1, at[1])
        time.sleep(0.6)
        self.assertLess(alike(self.lupe.view(), want), 0.9, f"{target.name}: text once off")

    def read_aloud(self, target):
        e2e.run("xdotool", "type", "--delay", "15", LINE, display=self.display)
        acc = program_text(target.name, LINE)
        self.assertIsNotNone(acc, f"{target.name}: the text is not on the accessibility bus")
        offset = Atspi.Text.get_text(acc, 0, -1).index(WORD) + 2
        r = Atspi.Text.get_character_extents(acc, offset, SCREEN)
        e2e.move_pointer(self.display, r.x + r.width // 2, r.y + r.height // 2)
        self.spoken(timeout=0.5)

        # From the word under the pointer to the end.
        self.lupe_key("ctrl+r")
        want = LINE[LINE.index(WORD):].split()
        self.assertEqual(self.spoken(), want, f"{target.name}: read from the pointer")

        # Stopped before the speech server has said it: nothing.
        self.lupe_key("ctrl+r")
        time.sleep(0.3)
        self.lupe_key("ctrl+h")
        self.assertEqual(self.spoken(timeout=3.0), [], f"{target.name}: stopped")

        # From the word at the caret while it leads: the caret into "Text", the pointer still.
        self.lupe_key("ctrl+f")
        try:
            target.activate()
            e2e.run("xdotool", "key", "End", *["Left"] * len(" groß"), "Left", "Left",
                    display=self.display)
            time.sleep(0.5)
            self.lupe_key("ctrl+r")
            self.assertEqual(self.spoken(), ["Text", "groß"], f"{target.name}: from the caret")
        finally:
            self.lupe_key("ctrl+f")

    def test_gtk(self):
        target = Target([sys.executable, os.path.join(HERE, "focus_target_gtk.py")],
                        self.display, "focus_target_gtk.py")
        self.addCleanup(target.stop)
        self.read_large(target)
        target.activate()
        e2e.run("xdotool", "key", "ctrl+a", "BackSpace", display=self.display)
        self.read_aloud(target)

    def test_qt(self):
        target = Target([QT_TARGET], self.display, "focus_target_qt")
        self.addCleanup(target.stop)
        self.read_large(target)
        target.activate()
        e2e.run("xdotool", "key", "ctrl+a", "BackSpace", display=self.display)
        self.read_aloud(target)



    # The programs people read in, in the same session: large text and reading aloud from
    # the pointer. (A VTE terminal; Firefox, Chromium and LibreOffice Writer are not passed
    # yet.)

    def read_in(self, program_name):
        acc = program_text(None, LINE, timeout=30)
        self.assertIsNotNone(acc, f"{program_name}: the text is not on the accessibility bus")
        offset = Atspi.Text.get_text(acc, 0, -1).index(WORD) + 2
        r = Atspi.Text.get_character_extents(acc, offset, SCREEN)
        at = (r.x + r.width // 2, r.y + r.height // 2)
        want = expected_view(acc, offset)
        self.lupe_key("ctrl+t")
        try:
            e2e.move_pointer(self.display, at[0] + 1, at[1])
            e2e.move_pointer(self.display, *at)
            self.assertGreaterEqual(self.wait_view(want), SAME,
                                    f"{program_name}: the view does not show the text at {at}")
        finally:
            self.lupe_key("ctrl+t")
        self.spoken(timeout=0.5)
        self.lupe_key("ctrl+r")
        para = paragraph(acc, offset)
        words = para.content[para.content.index(WORD):].split()
        self.assertEqual(self.spoken(), words, f"{program_name}: read from the pointer")

    start = apps.start

    def test_terminal(self):
        self.start("xfce4-terminal", "--disable-server", "--geometry=80x20+0+0", "--hold",
                   "--title=Terminal zum Lesen", "-x", "echo", LINE, name="Terminal zum Lesen")
        self.read_in("xfce4-terminal")


if __name__ == "__main__":
    start_checks("LUPE_BINARY QT_TARGET_BINARY RENDER_BINARY", 3)
    ReadingTest.binary = sys.argv[1]
    QT_TARGET = sys.argv[2]
    RENDER = sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
