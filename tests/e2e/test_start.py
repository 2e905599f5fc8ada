"""Starting where the program cannot show anything: no display at all, a display with no server
behind it, and a screen of 8-bit pseudocolour that Qt cannot paint on. Each ends at once with one
line on stderr and status 1, never an abort."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402


def free_display():
    for n in range(97, 400):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return f":{n}"
    raise RuntimeError("no free display number")


class Start(e2e.LupeTestCase):
    @classmethod
    def setUpClass(cls):
        pass  # each case starts the program itself

    @classmethod
    def tearDownClass(cls):
        pass

    def start(self, display):
        env = dict(os.environ)
        for var in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"):
            env.pop(var, None)
        if display is not None:
            env["DISPLAY"] = display
        return subprocess.run([self.binary], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)

    def assertOneLine(self, res, *words):
        self.assertEqual(res.returncode, 1, res.stderr)
        lines = res.stderr.splitlines()
        self.assertEqual(len(lines), 1, res.stderr)
        for w in words:
            self.assertIn(w, lines[0])
        self.assertEqual(res.stdout, "")

    def test_no_display(self):
        for display, words in ((None, ("DISPLAY",)), (free_display(), ("kann nicht geöffnet",))):
            with self.subTest(display=display):
                self.assertOneLine(self.start(display), *words)

    def test_pseudocolour_screen(self):
        with e2e.private_xserver(depth=8, wm=False) as display:
            self.assertOneLine(self.start(display), "Farbtiefe", "8 Bit")


if __name__ == "__main__":
    e2e.main()
