"""Shared memory across IPC namespaces: the program runs under `unshare --ipc`, so a SysV
segment id it makes means nothing (or another segment) to the X server. The server must only
ever write into memory the program handed it, and the view stays exact."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SEGMENT = os.path.join(HERE, "sysv_segment.py")
FILL = 0x5A
BYSTANDERS = 8
UNSHARE = ("unshare", "--ipc")


def in_namespace(pid, *args):
    return subprocess.run(["nsenter", f"--ipc=/proc/{pid}/ns/ipc", sys.executable, SEGMENT,
                           *args], capture_output=True, text=True, timeout=20)


class SharedMemoryAcrossNamespaces(e2e.PrivateServerTestCase):
    display_var = "LUPE_DISPLAY_SHM"
    # The server in a fresh IPC namespace of its own, as is the program's: both count
    # segment ids from the start, so the program's first ids name bystanders there.
    server_options = {"prefix": UNSHARE}
    prefix = UNSHARE

    @classmethod
    def setUpClass(cls):
        probe = subprocess.run([*UNSHARE, "true"], capture_output=True)
        if probe.returncode != 0:
            raise unittest.SkipTest("unshare --ipc is not permitted here")
        super().setUpClass()

    @classmethod
    def prepare_server(cls, display):
        number = display.lstrip(":")
        with open(f"/tmp/.X{number}-lock") as f:
            cls.server_pid = int(f.read().strip())
        # Several, since the ids count up in each namespace and the program's first ones
        # may go to Qt.
        cls.segments = []
        for _ in range(BYSTANDERS):
            made = in_namespace(cls.server_pid, "create", "64000", str(FILL))
            if made.returncode != 0:
                raise RuntimeError(f"no bystander segment: {made.stderr}")
            cls.segments.append(made.stdout.strip())

    @classmethod
    def release_server(cls):
        for segment in cls.segments:
            in_namespace(cls.server_pid, "remove", segment)

    def test_bystander_untouched_and_view_exact(self):
        # Many ticks with copies of different sizes, each of which once made a new segment.
        for z, pointer in ((1, (1000, 120)), (3, (900, 100)), (10, (100, 900)), (2, (700, 800))):
            with self.subTest(zoom=z, pointer=pointer):
                self.lupe.zoom(z)
                self.assertView(z, pointer)
        time.sleep(1.5)
        for segment in self.segments:
            check = in_namespace(self.server_pid, "check", segment, str(FILL))
            self.assertEqual(check.returncode, 0,
                             f"bystander segment {segment} was written: {check.stdout}")



if __name__ == "__main__":
    e2e.main()
