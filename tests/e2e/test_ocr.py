""""Text groß" and "Vorlesen" over a picture of text (a window that draws its text as pixels and
tells none on the accessibility bus), on a real X server with a window manager and a private
D-Bus session with the accessibility bus (run under dbus-run-session), over the coordinate
picture on the root window (colour ramps, as a wallpaper): with the pointer resting on a word,
the view shows the paragraph read from the screen's picture as large text (black on white, not
the picture's paper; read back from the view with Tesseract's own command), the bare desktop
shows the screen again, and reading aloud speaks the paragraph from that word on.

usage: test_ocr.py LUPE_BINARY
"""

import collections
import difflib
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import start_checks  # noqa: E402
import test_reading  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LINES = ["Ein Bild zeigt hier einen Text", "den kein Programm als Text nennt"]
WORD = "zeigt"
TARGET_AT = (40, 60)
AWAY = test_reading.AWAY  # the bare desktop, no text
WHITE = 0xFFFFFF


def bare(word):
    return re.sub(r"^\W+|\W+$", "", word)


def shows(word, words):
    """Whether `words`, read back from the view by Tesseract, hold `word`, allowing one letter
    that the reading back lost or changed (the marked word is read on its mark)."""
    return any(difflib.SequenceMatcher(None, word, w).ratio() >= 0.8 for w in words)


def view_words(pixels, tmp):
    """The words in the view's pixels, as Tesseract's command reads them."""
    path = os.path.join(os.environ.get("LUPE_E2E_SHOTS", tmp), "view.ppm")
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (e2e.VIEW_W, e2e.VIEW_H))
        f.write(bytes(b for p in pixels for b in (p >> 16 & 255, p >> 8 & 255, p & 255)))
    out = subprocess.run(["tesseract", path, "stdout", "--psm", "6", "-l", "deu+eng"],
                         capture_output=True, text=True, timeout=30, check=False).stdout
    return [bare(w).lower() for w in out.split() if bare(w)]


class OcrTest(unittest.TestCase):
    binary = None
    spoken = test_reading.ReadingTest.spoken
    lupe_key = test_reading.ReadingTest.lupe_key

    # The same session as the reading test's: Lupe away from the programs, speech written down;
    # the root window's picture as the other tests leave it.
    @classmethod
    def setUpClass(cls):
        e2e.Screen(os.environ["DISPLAY"]).put_pattern()
        test_reading.ReadingTest.setUpClass.__func__(cls)

    tearDownClass = classmethod(test_reading.ReadingTest.tearDownClass.__func__)

    def loaded(self):
        """The files of the text recognition (its module, Tesseract) mapped into Lupe."""
        with open(f"/proc/{self.lupe.proc.pid}/maps") as f:
            paths = {line.split(None, 5)[-1].strip() for line in f if "/" in line}
        return {p for p in paths if "lupe_ocr" in p or "libtesseract" in p}

    def picture(self):
        """The picture's window at TARGET_AT; the screen point of WORD's middle."""
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("QT_QPA_PLATFORM", None)
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "picture_text.py"),
                                 "Bild mit Text", WORD, *LINES], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(e2e.end, proc)
        line = proc.stdout.readline().split()
        self.assertEqual(line[:1], ["ready"], "the picture's window did not come up")
        window = e2e.run("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid),
                         display=self.display).split()[0]
        e2e.run("xdotool", "windowmove", "--sync", window, *map(str, TARGET_AT),
                display=self.display)
        time.sleep(0.5)
        c = e2e.window_info(self.display, int(window))
        return c["x"] + int(line[1]), c["y"] + int(line[2])

    def wait_words(self, present, timeout=10.0, large=False):
        """The words in the view once `present` says they are as wanted (or at the timeout);
        with `large`, once the view shows the large text too (its ground white, where the
        picture's is paper), and fails if it never does."""
        deadline = time.monotonic() + timeout
        while True:
            view = self.lupe.view()
            ground = collections.Counter(view).most_common(1)[0][0]
            words = view_words(view, self.tmp.name)
            shown = ground == WHITE or not large
            if (shown and present(words)) or time.monotonic() > deadline:
                if large:
                    self.assertEqual(ground, WHITE, f"the view shows no large text: {words}")
                return words
            time.sleep(0.3)

    def test_picture_of_text(self):
        if shutil.which("tesseract") is None:
            self.skipTest("Tesseract's command is not installed")
        at = self.picture()
        paragraph = [bare(w) for w in " ".join(LINES).split()]
        lower = [w.lower() for w in paragraph]

        # Nothing of the text recognition is loaded before the first reading that needs it.
        self.assertEqual(self.loaded(), set())
        self.lupe_key("ctrl+t")
        try:
            e2e.move_pointer(self.display, at[0] + 1, at[1])
            e2e.move_pointer(self.display, *at)
            def strange(w):  # words read back that are none of the paragraph's (nor noise of a
                # letter or two that the reading back makes of a cut letter at the view's edge)
                return [x for x in w if len(x) >= 3 and not shows(x, lower)]

            def settled(w):  # shown, and read back clean (not while the view changes)
                return shows(WORD, w) and len(strange(w)) <= 1
            words = self.wait_words(settled, large=True)
            self.assertTrue(shows(WORD, words),
                            f"the view does not show the text at {at}: {words}")
            # Read through the program's module, found from the program's own place (beside
            # it in the build tree).
            prefix = os.path.dirname(os.path.dirname(os.path.realpath(self.binary)))
            self.assertTrue([p for p in self.loaded() if p.startswith(prefix + "/")
                             and p.endswith("/lupe_ocr.so")], self.loaded())
            # Large letters: the view holds a part of the paragraph, every word of it from it (the
    # marked word may be read with a capital on its mark).
            self.assertGreaterEqual(len(words), 3, words)
            self.assertLessEqual(len(strange(words)), 1, f"not in the picture: {strange(words)}")
            # The bare desktop: the screen again.
            e2e.move_pointer(self.display, *AWAY)
            words = self.wait_words(lambda w: not shows(WORD, w), timeout=4.0)
            self.assertFalse(shows(WORD, words), "text shown over the bare desktop")
        finally:
            self.lupe_key("ctrl+t")

        # Read aloud from the word under the pointer to the paragraph's end.
        e2e.move_pointer(self.display, *at)
        self.spoken(timeout=0.5)
        self.lupe_key("ctrl+r")
        want = paragraph[paragraph.index(WORD):]
        self.assertEqual([bare(w) for w in self.spoken(timeout=30.0)], want)


if __name__ == "__main__":
    start_checks("LUPE_BINARY", 1)
    OcrTest.binary = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
