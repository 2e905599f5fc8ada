"""Lupe following the keyboard focus while a hostile program is on the accessibility bus
(hostile_atspi.py), on a real X server with a window manager and a private D-Bus session with
the accessibility bus (run under dbus-run-session). Each case is judged from outside: the view
keeps changing with the pointer (the longest gap between two changes of the view while the
pointer moves), the view never goes black, lupe stays alive, and its CPU time, memory and
descriptors stay low. The limits are generous; bench/hostile_a11y.py prints the figures.

usage: test_hostile.py LUPE_BINARY
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_e2e as h  # noqa: E402
import lupe_e2e as e2e  # noqa: E402
from follow_e2e import bus_ready, start_checks  # noqa: E402

# The view changes every tick (150 ms) while the pointer moves; a screenshot takes a few tens of
# milliseconds more. A gap beyond this is a view that stood still.
GAP_LIMIT = 0.6
FIELD_A = (200, 400, 320, 24)
FIELD_B = (200, 700, 320, 24)
# Under the sanitizers freed memory is kept for a while: the memory is printed, not judged.
SANITIZED = bool(os.environ.get("LUPE_E2E_SANITIZED"))


class HostileTest(unittest.TestCase):
    binary = None
    moves = 0

    @classmethod
    def setUpClass(cls):
        # What is judged here is what lupe does with the programs' answers: no text is read from
        # the screen's picture where they tell none (Tesseract finds no data).
        os.environ["TESSDATA_PREFIX"] = "/nonexistent"
        cls.display = os.environ["DISPLAY"]
        bus_ready()
        cls.screen = e2e.Screen(cls.display)
        cls.screen.put_pattern()
        e2e.move_pointer(cls.display, 1000, 900)
        cls.lupe = e2e.Lupe(cls.binary, cls.display)
        cls.path = h.pointer_path(cls.lupe, cls.screen)
        e2e.run("xdotool", "windowactivate", "--sync", str(cls.lupe.window), "key", "ctrl+f",
                display=cls.display)
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()

    def assertAlive(self):
        self.assertIsNone(self.lupe.proc.poll(), f"lupe ended: {self.lupe.output()}")

    def assertFollows(self, name):
        """The view follows the pointer again at its next motion, within about a tick."""
        HostileTest.moves += 1  # a point the pointer has not been at
        point = self.path[(len(self.path) // 4 + 5 * self.moves) % len(self.path)]
        took = h.follows_pointer(self.lupe, self.screen, (point[0] + 1, point[1] + 5), 2.0)
        self.assertIsNotNone(took, f"{name}: the view does not follow the pointer")
        self.assertLess(took, 0.6, f"{name}: the view took {took:.2f} s to follow the pointer")

    def test_no_program_can_stop_the_view(self):
        """A program that never answers, answers 30 s late, answers in other shapes (the cache
        request too, and sends events of other shapes), or tells places off every screen: the
        view keeps following the pointer, never black."""
        cases = [
            ("never answers", "silent", ["--rate", 4]),
            ("answers 30 s late", "late", ["--rate", 4]),
            ("malformed", "malformed", ["--rate", 50]),
            ("places off the screens", "offscreen", ["--rate", 20]),
        ]
        for name, mode, options in cases:
            with self.subTest(name):
                with h.Peer(mode, "--seconds", 30, *options):
                    times, black = h.watch_view(self.lupe, self.screen, 6, self.path)
                    self.assertAlive()
                    gap = h.longest_gap(times)
                    print(f"\n{name}: longest gap {gap:.2f} s, {len(times) - 2} changes",
                          file=sys.stderr)
                    self.assertLess(gap, GAP_LIMIT, f"{name}: the view stood still {gap:.2f} s")
                    self.assertEqual(black, 0, f"{name}: the view went black")
                    self.assertFollows(name)

    def test_flood(self):
        """5,000 focus and caret events a second for 10 s, answered correctly, the focused field
        changing between two places every 300 ms: the view keeps going to the newest, lupe's CPU
        stays low, and once the flood ends the view follows the pointer at once and the memory
        is back."""
        pid = self.lupe.proc.pid
        self.assertFollows("before")
        rss_before = h.rss_kb(pid)
        with h.Peer("correct", "--rate", 5000, "--seconds", 10,
                    "--field", ",".join(map(str, FIELD_A)), "--other",
                    ",".join(map(str, FIELD_B)), "--switch-ms", 300) as peer:
            cpu0, t0 = h.cpu_seconds(pid), time.monotonic()
            times, black = h.watch_view(self.lupe, self.screen, 9)
            cpu = (h.cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
            peer.wait_done(30)
            self.assertAlive()
            gap = h.longest_gap(times)
            print(f"\nflood: CPU {cpu * 100:.0f} %, longest gap {gap:.2f} s, "
                  f"{len(times) - 2} changes", file=sys.stderr)
            self.assertGreater(len(times) - 2, 10, "the view did not go to the fields")
            self.assertLess(gap, 1.0, f"the view stood still {gap:.2f} s during the flood")
            self.assertLess(cpu, 0.5, f"lupe used {cpu * 100:.0f} % of a core during the flood")
            self.assertFollows("after the flood")
        time.sleep(1)
        grown = (h.rss_kb(pid) - rss_before) / 1024
        print(f"flood: RSS {rss_before / 1024:.1f} MB before, grown {grown:.1f} MB",
              file=sys.stderr)
        if not SANITIZED:
            self.assertLess(grown, 16, f"lupe's memory grew by {grown:.1f} MB")

    def test_large_text_from_a_liar(self):
        """"Text groß" while the program under the pointer tells its text wrongly in every way
        it can (hostile_atspi.py's ODD_TEXTS, by turns at each rest of the pointer): lupe stays
        alive, its view never goes black, the rounds after the first leave no memory behind,
        and it follows the pointer again once large text is off."""
        pid = self.lupe.proc.pid
        rounds, per_round = 4, 8  # the ways of ODD_TEXTS
        rss = []
        e2e.run("xdotool", "key", "--window", str(self.lupe.window), "ctrl+t",
                display=self.display)
        try:
            with h.Peer("text", "--rate", 1, "--seconds", 60):
                black = 0
                with e2e.XConnection(self.display) as x:
                    for i in range(rounds * per_round):
                        point = self.path[(7 * i) % len(self.path)]
                        x.move_pointer_as_mouse(*point)
                        time.sleep(0.45)  # a rest: one question for the text there
                        view = self.lupe.view()
                        if view.count(0) > len(view) * 0.9:
                            black += 1
                        if (i + 1) % per_round == 0:
                            rss.append(h.rss_kb(pid))
                self.assertAlive()
                self.assertEqual(black, 0, "the view went black over the told text")
        finally:
            e2e.run("xdotool", "key", "--window", str(self.lupe.window), "ctrl+t",
                    display=self.display)
        grown = (rss[-1] - rss[0]) / 1024
        print(f"\nlarge text from a liar: RSS after each round {[r // 1024 for r in rss]} MB",
              file=sys.stderr)
        if not SANITIZED:
            self.assertLess(grown, 4, f"lupe's memory grew by {grown:.1f} MB after the first "
                                      "round")
        self.assertFollows("after large text")

    def test_many_programs(self):
        """1,200 programs that register and leave one after the other leave nothing behind."""
        pid = self.lupe.proc.pid
        rss_before, fds_before = h.rss_kb(pid), h.descriptors(pid)
        with h.Peer("many", "--programs", 1200) as peer:
            peer.wait_done(180)
        time.sleep(1)
        self.assertAlive()
        grown = (h.rss_kb(pid) - rss_before) / 1024
        print(f"\n1,200 programs: RSS grown {grown:.1f} MB, descriptors {fds_before} -> "
              f"{h.descriptors(pid)}", file=sys.stderr)
        if not SANITIZED:
            self.assertLess(grown, 4, f"lupe's memory grew by {grown:.1f} MB")
        self.assertLessEqual(h.descriptors(pid), fds_before + 2)
        self.assertFollows("after the programs")


if __name__ == "__main__":
    start_checks("LUPE_BINARY", 1)
    HostileTest.binary = os.path.abspath(sys.argv[1])
    if not os.path.exists(h.SYSTEM_PYTHON):
        print("no system Python with GObject: skipped")
        sys.exit(e2e.SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
