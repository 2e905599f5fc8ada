"""Lupe with a real screen reader: Orca reads the accessibility bus as it does on a desktop, and
what it speaks is read from its debug file (each utterance as SPEECH OUTPUT). One session, from
the keyboard alone: the window at start, the zoom group, + and - on a zoom level and on the
view, Space on a check box, changes made by keys away from their control (smoothing, folding,
the pin), the fold button's own state, and the menu opening on its first item.

Speech goes through speech-dispatcher to a module that only writes it down (there is no sound
device). Orca runs under the C locale (its own words in English); Lupe speaks German.

usage: test_orca.py LUPE_BINARY
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready  # noqa: E402
from speech_e2e import CaptureHome  # noqa: E402

LUPE = None
ORCA = shutil.which("orca")

def orca_running():
    out = subprocess.run(["pgrep", "-f", "python3 /usr/bin/orca"], capture_output=True, text=True)
    return bool(out.stdout.strip())


class Orca(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        cls.tmp = tempfile.TemporaryDirectory()
        speech = CaptureHome(cls.tmp.name, more=[os.path.join(cls.tmp.name, "orca")])
        cls.said = speech.said
        cls.debug = os.path.join(cls.tmp.name, "orca-debug.txt")
        env = dict(os.environ, **speech.environment(), GSETTINGS_BACKEND="memory",
                   LANG="C.UTF-8")
        bus_ready()
        e2e.move_pointer(cls.display, 5, 1000)
        cls.orca = subprocess.Popen([ORCA, "-u", os.path.join(cls.tmp.name, "orca"),
                                     "--debug-file", cls.debug], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        # Orca has started when it has said its welcome.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not cls.speech_so_far():
            time.sleep(0.5)
        cls.before_lupe = len(cls.speech_so_far())
        cls.lupe = e2e.Lupe(LUPE, cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()
        cls.stop_orca()
        cls.tmp.cleanup()

    @classmethod
    def stop_orca(cls):
        if cls.orca.poll() is None:
            os.killpg(cls.orca.pid, signal.SIGTERM)
            try:
                cls.orca.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(cls.orca.pid, signal.SIGKILL)
                cls.orca.wait()
        # The speech server Orca started (a session of its own) and its module, by their ids:
        # the processes whose command line names this run's folder.
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    mine = cls.tmp.name.encode() in f.read()
                if mine:
                    os.kill(int(pid), signal.SIGTERM)
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                pass

    @classmethod
    def speech_so_far(cls):
        """What Orca spoke so far, from the utterances written down by the speech module."""
        try:
            with open(cls.said, encoding="utf-8", errors="replace") as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def key(self, *keys, settle=1.0):
        e2e.run("xdotool", "key", "--delay", "150", *keys, display=self.display)
        time.sleep(settle)

    def heard(self, since):
        return " | ".join(self.speech_so_far()[since:])

    def until(self, since, pattern, timeout=6.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.heard(since)):
                return
            time.sleep(0.2)
        self.fail(f"not spoken: {pattern!r}; heard: {self.heard(since)!r}")

    def test_a_session_from_the_keyboard(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.lupe.window),
                display=self.display)
        # steps: keys, what must be heard after them (a regular expression)
        steps = [
            ((), r"Tessarwind Lupe.*Zoom.*200%.*radio button"),
            (("Right",), r"250%"),
            (("KP_Add",), r"300%"),
            (("KP_Subtract",), r"250%"),
            (("Tab",), r"Der Maus immer folgen.*check box"),
            (("Tab", "space"), r"Invertieren.*check box.*checked"),
            (("ctrl+g",), r"Kanten glätten: an"),
            (("ctrl+g",), r"Kanten glätten: aus"),
            (("ctrl+e",), r"Ansicht ein- und ausklappen: eingeklappt"),
            (("ctrl+e",), r"Ansicht ein- und ausklappen: ausgeklappt"),
            (("ctrl+p",), r"Im Vordergrund halten: aus"),
            (("ctrl+p",), r"Im Vordergrund halten: an"),
            (("Tab", "Tab"), r"Ansicht ein- und ausklappen.*button"),
            (("space",), r"collapsed"),
            (("space",), r"expanded"),
            (("Tab",), r"Ansicht.*200%|Ansicht.*250%"),
            (("KP_Add",), r"Mauszeiger, 300%"),
            (("Tab", "Tab"), r"Lupe aufnehmen oder dem Tastaturfokus folgen.*check box"),
            (("Menu",), r"Im Vordergrund halten"),
            (("Escape",), r""),
        ]
        for keys, pattern in steps:
            with self.subTest(keys=keys):
                since = len(self.speech_so_far()) if keys else self.before_lupe
                if keys:
                    self.key(*keys)
                self.until(since, pattern)
        self.key("ctrl+w")
        self.assertEqual(self.lupe.wait_exit(timeout=10), 0)
        self.stop_orca()
        # The debug file has the whole session (written out as Orca ends).
        with open(self.debug, encoding="utf-8", errors="replace") as f:
            spoken = [m.group(1) for m in re.finditer(r"SPEECH OUTPUT: '(.*?)'\s*(?:\{|$)",
                                                      f.read(), re.M)]
        print("Orca spoke:\n  " + "\n  ".join(spoken))
        # Each change was spoken once: a change made by a key away from its control once, and
        # Space on the focused check box by the check box alone, not again as a notification.
        self.assertEqual(sum("Kanten glätten: an" in s for s in spoken), 1, spoken)
        self.assertFalse([s for s in spoken if "Invertieren: an" in s], spoken)


def main():
    global LUPE
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} LUPE_BINARY", file=sys.stderr)
        sys.exit(2)
    LUPE = os.path.abspath(sys.argv[1])
    if ORCA is None or shutil.which("speech-dispatcher") is None:
        print("no orca or speech-dispatcher: skipped")
        sys.exit(e2e.SKIP)
    if not e2e.display_answers(os.environ.get("DISPLAY")):
        print("no X display: skipped")
        sys.exit(e2e.SKIP)
    if orca_running():
        # Orca refuses to run beside another of the same user.
        print("another Orca runs on this machine: skipped")
        sys.exit(e2e.SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])


if __name__ == "__main__":
    main()
