""""Text groß" and "Vorlesen" where people read: Firefox ESR, Chromium (started without its
accessibility flag) and LibreOffice Writer (GTK 3), each started once, one after the other, in
one private D-Bus session (run under dbus-run-session) with one Lupe. Each shows a document of
three paragraphs; Firefox and Chromium a text field below them.

For each program: with the pointer resting on a word, the view shows the paragraph there as the
large text draws what the program holds (read here through AT-SPI); read aloud from there,
speech-dispatcher's capture module writes down the words from that word to the paragraph's end
and on through the next paragraphs to the document's end, and no further (not the field). With
the caret leading, the large text shows the text at the caret, and reading starts at the
caret's word; in a field it ends with the field's text.

A program that is not installed is passed over; the run then ends with the suite's skip code
when everything that ran passed.

usage: test_reading_apps.py LUPE_BINARY RENDER_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e as apps  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
import test_reading as reading  # noqa: E402
from follow_e2e import bus_ready, locate, shot, start_checks  # noqa: E402
from speech_e2e import CaptureHome  # noqa: E402

from gi.repository import Atspi  # noqa: E402  (test_reading asked for its version)

PARAGRAPHS = ["Die Lupe zeigt den Text groß und liest ihn vor.",
              "Der zweite Absatz folgt hier.",
              "Am Ende steht der dritte."]
FIELD = "Im Feld steht ein Satz zum Lesen."
WORD = "zeigt"
PAGE = ("<!DOCTYPE html><html lang=de><title>Lesen</title>"
        "<body style='margin:40px;font:16px sans-serif'>"
        + "".join(f"<p>{p}</p>" for p in PARAGRAPHS)
        + f"<textarea rows=3 cols=50>{FIELD}</textarea></body></html>")
FODT = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
        'office:mimetype="application/vnd.oasis.opendocument.text">\n'
        '<office:body><office:text>\n'
        + "".join(f"<text:p>{p}</text:p>\n" for p in PARAGRAPHS)
        + "</office:text></office:body></office:document>\n")
COVER = "Dieses Fenster liegt oben"
HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = Atspi.CoordType.SCREEN
# speech-dispatcher with espeak-ng, which tells each word as it reaches it, into a null sound
# device (which takes the sound at once: the words come as fast as they are made).
ESPEAK_CONF = """AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
AudioOutputMethod "alsa"
"""


def settled_place(acc, offset, timeout=20):
    """The character's place once the program has laid its text out: not empty, and the same
    twice in a row (a program's bars come in after its text and move it)."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        r = Atspi.Text.get_character_extents(acc, offset, SCREEN)
        now = (r.x, r.y, r.width, r.height)
        if r.width > 0 and r.height > 0 and now == last:
            return r
        last = now
        time.sleep(0.5)
    raise AssertionError(f"the text's place does not settle: {last}")


def middle(r):
    return r.x + r.width // 2, r.y + r.height // 2


class ReadingAppsTest(unittest.TestCase):
    binary = None

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        cls.tmp = tempfile.TemporaryDirectory()
        speech = CaptureHome(cls.tmp.name, delay=1)
        cls.said = speech.said
        cls.home = speech.home
        # Lupe starts the speech server with its own environment; the programs share it.
        os.environ.update(speech.environment())
        apps.steady_caret(cls.home)
        cls.page = os.path.join(cls.tmp.name, "lesen.html")
        with open(cls.page, "w") as f:
            f.write(PAGE)
        cls.document = os.path.join(cls.tmp.name, "lesen.fodt")
        with open(cls.document, "w") as f:
            f.write(FODT)
        bus_ready()
        Atspi.init()
        e2e.move_pointer(cls.display, 1270, 1010)
        cls.lupe = e2e.Lupe(cls.binary, cls.display)
        # Lupe's window in the lower right corner, away from the programs' text.
        e2e.run("xdotool", "windowmove", "--sync", str(cls.lupe.window), "840", "730",
                display=cls.display)
        time.sleep(e2e.SETTLE)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()
        e2e.run("spd-say", "--kill", check=False)
        cls.tmp.cleanup()

    # What test_reading does with its one Lupe, here with this one.
    spoken = reading.ReadingTest.spoken
    lupe_key = reading.ReadingTest.lupe_key
    wait_view = reading.ReadingTest.wait_view

    def start(self, *args, name, env=None):
        return apps.start(self, *args, name=name, env=env, settle=1.0)

    def text_of(self, app, text):
        acc = reading.program_text(app, text, timeout=40)
        self.assertIsNotNone(acc, f"{app}: {text!r} is not on the accessibility bus")
        return acc

    def large_at(self, label, acc, offset, at):
        """With the item on and the pointer (or the caret) at `at`, the view shows the text
        there as the program holds it."""
        want = reading.expected_view(acc, offset)
        self.lupe_key("ctrl+t")
        try:
            e2e.move_pointer(self.display, at[0] + 3, at[1])
            e2e.move_pointer(self.display, *at)
            self.assertGreaterEqual(self.wait_view(want, timeout=8), reading.SAME,
                                    f"{label}: the view does not show the text at {at}")
        finally:
            self.lupe_key("ctrl+t")

    def read_in(self, label, app, program, field=True):
        """Large text and reading aloud from the pointer, then from the caret in the field
        (or, in a document without one, in its second paragraph)."""
        # Lupe asks first: Chromium shows its page on the bus once a client has woken it.
        self.lupe_key("ctrl+t")
        e2e.move_pointer(self.display, 200, 200)
        e2e.move_pointer(self.display, 201, 200)
        time.sleep(1.0)
        self.lupe_key("ctrl+t")
        acc = self.text_of(app, PARAGRAPHS[0])
        offset = Atspi.Text.get_text(acc, 0, -1).index(WORD) + 2
        at = middle(settled_place(acc, offset))
        self.large_at(f"{label}, pointer", acc, offset, at)

        # From the word under the pointer, on through the paragraphs after it.
        self.spoken(timeout=0.5)
        self.lupe_key("ctrl+r")
        rest = " ".join(PARAGRAPHS)
        want = rest[rest.index(WORD):].split()
        self.assertEqual(self.spoken(timeout=15, settle=2.5), want,
                         f"{label}: read from the pointer")

        # From the caret, the pointer resting elsewhere in the text: the caret put into a word
        # by keys.
        if field:
            caret_text, word = FIELD, "Satz"
        else:
            caret_text, word = PARAGRAPHS[1], "hier"
        self.lupe_key("ctrl+f")
        try:
            into = self.text_of(app, caret_text)
            start = settled_place(into, 0)
            program.activate()
            e2e.run("xdotool", "mousemove", str(start.x + 2), str(start.y + start.height // 2),
                    "click", "1", display=self.display)
            left = len(caret_text) - caret_text.index(word) - 2
            e2e.run("xdotool", "key", "End", *["Left"] * left, display=self.display)
            time.sleep(0.5)
            caret = Atspi.Text.get_caret_offset(into)
            self.assertEqual(caret_text[caret - 2:caret + 2], word,
                             f"{label}: the caret is not in {word!r}")
            # The caret moves last, the pointer rests on the text's first word: the caret leads.
            program.activate()
            e2e.run("xdotool", "key", "Left", "Right", display=self.display)
            time.sleep(0.5)
            want = reading.expected_view(into, caret)
            self.lupe_key("ctrl+t")
            try:
                self.assertGreaterEqual(self.wait_view(want, timeout=8), reading.SAME,
                                        f"{label}: the view does not show the text at the "
                                        "caret")
            finally:
                self.lupe_key("ctrl+t")
            self.spoken(timeout=0.5)
            self.lupe_key("ctrl+r")
            if field:
                want = FIELD[FIELD.index(word):].split()  # a field ends with its text
            else:
                rest = " ".join(PARAGRAPHS[1:])
                want = rest[rest.index(word):].split()
            self.assertEqual(self.spoken(timeout=15, settle=2.5), want,
                             f"{label}: read from the caret")
        finally:
            self.lupe_key("ctrl+f")

    def follow_words(self, app):
        """With the picture showing, the view follows the words read by a real voice: once it
        has read from the first paragraph's start to the document's end, the view shows the
        last word read; a pointer that moves then takes it back."""
        if shutil.which("espeak-ng") is None and not os.path.exists(
                "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"):
            return
        root = os.path.join(self.tmp.name, "espeak")
        config = os.path.join(root, "home", ".config", "speech-dispatcher")
        runtime = os.path.join(root, "run")
        os.makedirs(config)
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write(ESPEAK_CONF)
        with open(os.path.join(root, "home", ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        voiced = {"HOME": os.path.join(root, "home"),
                  "XDG_CONFIG_HOME": os.path.join(root, "home", ".config"),
                  "XDG_RUNTIME_DIR": runtime}
        saved = dict(os.environ)
        os.environ.update(voiced)
        try:
            lupe = e2e.Lupe(self.binary, self.display)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.addCleanup(subprocess.run, ["spd-say", "--kill"], env=dict(os.environ, **voiced),
                        capture_output=True, timeout=10, check=False)
        self.addCleanup(lupe.stop)
        e2e.run("xdotool", "windowmove", "--sync", str(lupe.window), "840", "730",
                display=self.display)
        first = self.text_of(app, PARAGRAPHS[0])
        last = self.text_of(app, PARAGRAPHS[2])
        start = settled_place(first, 1)
        e2e.move_pointer(self.display, *middle(start))
        time.sleep(0.5)
        e2e.run("xdotool", "windowactivate", "--sync", str(lupe.window), "key", "ctrl+r",
                display=self.display)
        # Read to its end: the view still.
        deadline, view, since = time.monotonic() + 20, None, time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - since < 2.0:
            now = lupe.view()
            if now != view:
                view, since = now, time.monotonic()
            time.sleep(0.2)
        word = settled_place(last, len(PARAGRAPHS[2]) - 3)
        at = locate(shot(self.display), view)
        _, _, w, h, _ = e2e.ZOOMS[reading.Z]
        self.assertIsNotNone(at, "the view is not found on the screen after reading")
        self.assertTrue(at[0] <= word.x and word.x + word.width <= at[0] + w and
                        at[1] <= word.y and word.y + word.height <= at[1] + h,
                        f"the view at {at} does not show the last word read at {word.x, word.y}")
        # The pointer moves: its place again.
        e2e.move_pointer(self.display, start.x + 3, start.y + 2)
        time.sleep(4 * e2e.TICK)
        at = locate(shot(self.display), lupe.view())
        self.assertIsNotNone(at, "the view is not found on the screen after the pointer moved")
        self.assertTrue(at[0] <= start.x < at[0] + w and at[1] <= start.y < at[1] + h,
                        f"the view at {at} is not at the pointer")

    def test_firefox(self):
        program = self.start(*apps.firefox(self.home, "file://" + self.page),
                             name="Mozilla Firefox")
        self.read_in("Firefox", "Firefox", program)
        self.follow_words("Firefox")

    def test_chromium(self):
        program = self.start(*apps.chromium(self.home, "file://" + self.page,
                                             "--disable-features=Translate"), name="Chromium")
        self.read_in("Chromium", "Chromium", program)

    def test_writer(self):
        args, env = apps.writer(self.home, self.document)
        program = self.start(*args, name="LibreOffice Writer", env=env)
        self.read_in("LibreOffice Writer", "soffice", program, field=False)
        self.covered()

    def covered(self):
        """A window over the document's text, while Lupe's is the active one (so that no
        window at the point is): the text shown is the window's on top."""
        target = reading.Target([sys.executable, os.path.join(HERE, "focus_target_gtk.py")],
                                self.display, "focus_target_gtk.py")
        self.addCleanup(target.stop)
        e2e.run("xdotool", "windowmove", "--sync", str(target.window), "250", "225",
                display=self.display)
        target.activate()
        e2e.run("xdotool", "type", "--delay", "15", COVER, display=self.display)
        acc = self.text_of("focus_target_gtk.py", COVER)
        offset = COVER.index("oben") + 2
        at = middle(settled_place(acc, offset))
        under = self.text_of("soffice", PARAGRAPHS[0])
        self.assertTrue(Atspi.Component.contains(under.get_parent(), *at, SCREEN),
                        f"the document is not under the window at {at}")
        self.large_at("a window over Writer's text", acc, offset, at)


if __name__ == "__main__":
    start_checks("LUPE_BINARY RENDER_BINARY", 2)
    ReadingAppsTest.binary = os.path.abspath(sys.argv[1])
    reading.RENDER = sys.argv[2]
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:], exit=False).result
    sys.exit(apps.exit_status(result))
