"""Drawing the pictures again gives the files that are checked in, byte for byte: the script
is deterministic, and nobody changed the script without drawing again (or a file by hand).

    python3 test_redraw.py RESOURCES_DIR
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

RESOURCES = None
SCRIPT = "draw_assets.py"


class Redraw(unittest.TestCase):
    def test_drawing_again_gives_the_same_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(os.path.join(RESOURCES, SCRIPT), tmp)
            subprocess.run([sys.executable, os.path.join(tmp, SCRIPT)], check=True,
                           stdout=subprocess.DEVNULL)
            drawn = sorted(os.path.relpath(os.path.join(d, f), tmp)
                           for d, _, files in os.walk(tmp) for f in files if f != SCRIPT)
            self.assertIn("lupe.ico", drawn)
            self.assertIn("readlupe.cur", drawn)
            for name in drawn:
                with self.subTest(name):
                    self.assertTrue(filecmp.cmp(os.path.join(tmp, name),
                                                os.path.join(RESOURCES, name), shallow=False),
                                    f"{name} differs from a fresh drawing")


if __name__ == "__main__":
    RESOURCES = os.path.abspath(sys.argv.pop(1))
    unittest.main(argv=sys.argv, verbosity=1)
