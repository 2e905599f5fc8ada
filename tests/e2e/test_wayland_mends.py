"""Lupe on a Wayland desktop when the desktop's parts go and come back under it: PipeWire and
WirePlumber restarted, the portal services restarted, a monitor plugged in and out, and at last
the X server of its windows (XWayland) gone. One private headless GNOME Shell for all of them
(tools/gnome-session.sh). Through each change the view is sampled every tick: it never goes
black, keeps its last picture, shows at most one message, and follows the pointer exactly again
within seconds. Skipped (77) where GNOME Shell, the portals or the system's python3-gi are
missing."""

import array
import os
import subprocess
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
import gnome_e2e as gnome  # noqa: E402
import test_wayland as tw  # noqa: E402

# How soon lupe must follow exactly again after a change, in seconds: its first new session
# starts three seconds after the old one ended; the desktop needs a few more on a busy machine.
RECOVERY = 20
# A view with this much more black than the picture has there shows a black tick, or part of
# one.
BLACK_MARGIN = 0.05


def session_processes(name):
    """The processes called `name` that serve this desktop session (its runtime directory)."""
    run_dir = os.environ["XDG_RUNTIME_DIR"].encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm", "rb") as f:
                if f.read().strip() != name.encode()[:15]:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"XDG_RUNTIME_DIR=" + run_dir not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append(int(pid))
    return found


def kill_and_wait(*names):
    """Kills the session's processes of these names, as a crash would, and waits for them."""
    pids = [pid for name in names for pid in session_processes(name)]
    if not pids:
        raise RuntimeError(f"none of {names} runs")
    for pid in pids:
        os.kill(pid, 9)
    deadline = time.monotonic() + 10
    while any(os.path.exists(f"/proc/{pid}") and not zombie(pid) for pid in pids):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{names} did not end")
        time.sleep(0.05)


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class ViewSampler(threading.Thread):
    """Reads lupe's view three times a tick until stopped, over a connection of its own (xwd is
    too slow to see every tick); keeps the share of black pixels of each view."""

    def __init__(self, lupe):
        super().__init__(daemon=True)
        self.lupe = lupe
        self.shares = []
        self.running = True

    def view(self, x11):
        # GetImage of the view's pixels in the main window, as ZPixmap.
        x11._send(73, 2, struct.pack("<IhhHHI", self.lupe.window, e2e.VIEW_X, e2e.VIEW_Y,
                                     e2e.VIEW_W, e2e.VIEW_H, 0xFFFFFFFF))
        while True:
            head = x11._recv(32)
            if head[0] == 0:
                raise e2e.XError(f"X error {head[1]} for GetImage")
            if head[0] == 1:
                data = x11._recv(struct.unpack_from("<I", head, 4)[0] * 4)
                pixels = array.array("I")
                pixels.frombytes(data[:4 * e2e.VIEW_W * e2e.VIEW_H])
                return pixels

    def run(self):
        with e2e.XConnection(self.lupe.display) as x11:
            while self.running:
                try:
                    view = self.view(x11)
                    self.shares.append(sum(1 for p in view if p & 0xFFFFFF == 0) / len(view))
                except e2e.XError:
                    pass  # covered for a moment (the message display): XWayland cannot read it
                except OSError:
                    return  # the X server went
                time.sleep(e2e.TICK / 3)

    def stop(self):
        self.running = False
        self.join(timeout=30)
        return self.shares


def black_share(screen, place):
    """The share of black in the exact view at zoom 2 with the pointer at `place`."""
    want = [p for p in e2e.expected_view(screen, 2, place) if p != e2e.NOT_COMPARED]
    return sum(1 for p in want if p == 0) / len(want)


class Shifted:
    """The coordinate picture on a main monitor that lies `shift` pixels right of the screen's
    left edge."""

    def __init__(self, screen, shift):
        self.screen, self.shift = screen, shift

    def pattern(self, x, y):
        return self.screen.pattern(x - self.shift, y)

    def __getattr__(self, name):
        return getattr(self.screen, name)


class WaylandMendsTest(tw.WaylandDesktop):
    daemons = []  # PipeWire and WirePlumber as this test brought them back
    at = tw.PLACES[2]  # where the pointer was left

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.makedirs(os.path.join(cls.state, "lupe"), mode=0o700, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "shared", None) is not None:
            cls.shared.stop()
        super().tearDownClass()
        for proc in cls.daemons:
            e2e.end(proc)

    def lupe(self):
        """lupe, started once with the permission kept, showing the picture exactly."""
        cls = type(self)
        if getattr(cls, "shared", None) is None or cls.shared.proc.poll() is not None:
            with open(self.token_file(), "w") as f:
                f.write(gnome.seed_permission())
            self.input.move(tw.WIDTH // 2, tw.HEIGHT // 2)
            cls.shared = gnome.WaylandLupe(self.binary, self.display)
            cls.shared.zoom(2)
        cls.shared.point(*tw.PLACES[2])
        bad = self.wait_view(cls.shared, 2, tw.PLACES[2], timeout=15)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        cls.at = tw.PLACES[2]
        return cls.shared

    def new_input(self):
        """The desktop's pointer anew: a change that ends every screen cast ends it too."""
        try:
            self.input.close()
        except (OSError, ValueError):
            pass
        type(self).input = gnome.WaylandLupe.input = gnome.Input()

    def bring_back_pipewire(self):
        """PipeWire, then its session manager, started again as a service manager does."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        cls = type(self)
        cls.daemons.append(subprocess.Popen(["pipewire"], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True))
        deadline = time.monotonic() + 10
        while subprocess.run(["pw-cli", "info", "0"], env=env, capture_output=True,
                             timeout=10).returncode != 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        cls.daemons.append(subprocess.Popen(["wireplumber"], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True))

    def exact(self, lupe, pointer, shift, timeout):
        """The view's differences from the picture at `pointer` on the desktop's main monitor,
        which lies `shift` pixels right of the screen's left edge, after at most `timeout`."""
        screen = Shifted(self.screen, shift)
        at = (pointer[0] + shift, pointer[1])
        want = e2e.expected_view(screen, 2, at, monitors=[(shift, 0, tw.WIDTH, tw.HEIGHT)])
        deadline = time.monotonic() + timeout
        while True:
            bad = e2e.compare_view(screen, lupe.view(), want)
            if not bad or time.monotonic() > deadline:
                return bad
            time.sleep(e2e.TICK)

    def assertMended(self, lupe, sampler, began, pointer, shift=0):
        """After a change: lupe runs, follows exactly at `pointer` (on the main monitor, now
        `shift` pixels right of the screen's edge) within RECOVERY seconds, told at most one
        message, and no view it showed meanwhile was black."""
        deadline = began + RECOVERY
        boxes = []
        bad = ["not looked at"]
        while bad and time.monotonic() < deadline:
            if lupe.message_boxes():
                # XWayland reads no window that another one covers: the message goes aside.
                boxes = lupe.message_boxes()
                lupe.move_message_off_the_window()
            try:
                self.input.move(pointer[0] + shift, pointer[1])
            except RuntimeError:
                self.new_input()
                continue
            self.assertIsNone(lupe.proc.poll(), lupe.output())
            try:
                bad = self.exact(lupe, pointer, shift, timeout=0.5)
            except RuntimeError:
                time.sleep(e2e.TICK)  # the window not shown at the moment
        followed = time.monotonic() - began
        shares = sampler.stop()
        boxes = lupe.message_boxes() or boxes
        screen = Shifted(self.screen, shift)
        allowed = max(black_share(screen, self.at), black_share(screen, pointer)) + BLACK_MARGIN
        type(self).at = pointer
        print(f"{self.id().split('.')[-1]}: exact again after {followed:.1f} s, "
              f"{len(shares)} views sampled, the blackest {max(shares, default=0):.0%} black "
              f"(allowed {allowed:.0%})", file=sys.stderr)
        self.assertIsNone(lupe.proc.poll(), lupe.output())
        self.assertLessEqual(len(boxes), 1, lupe.output())
        lupe.close_message()  # with the desktop's pointer, which then comes back
        self.input.move(pointer[0] + shift, pointer[1])
        bad = self.exact(lupe, pointer, shift, timeout=5)
        self.assertTrue(not bad, e2e.describe(bad) if bad else "")
        # Sampled three times a tick, every tick is seen.
        self.assertGreater(len(shares), 3 * (followed / e2e.TICK) * 0.5)
        self.assertLess(max(shares), allowed, "a view went black")

    def test_1_pipewire_and_wireplumber_restarted(self):
        lupe = self.lupe()
        sampler = ViewSampler(lupe)
        sampler.start()
        began = time.monotonic()
        kill_and_wait("pipewire", "wireplumber")
        time.sleep(1)
        self.bring_back_pipewire()
        self.assertMended(lupe, sampler, began, tw.PLACES[10])

    def test_2_portal_services_restarted(self):
        lupe = self.lupe()
        sampler = ViewSampler(lupe)
        sampler.start()
        began = time.monotonic()
        # The bus starts them again when they are next asked.
        kill_and_wait("xdg-desktop-portal-gnome", "xdg-desktop-portal")
        self.assertMended(lupe, sampler, began, tw.PLACES[10])

    def test_3_monitor_plugged_in_moved_and_out(self):
        # A monitor comes on the right, then moves to the left of the main one (which moves
        # right by its width: the main stream's place changes), then goes.
        lupe = self.lupe()
        monitor = None
        try:
            for step, shift, pointer in (("in", 0, tw.PLACES[10]), ("left", 800, tw.PLACES[1]),
                                         ("out", 0, tw.PLACES[2])):
                with self.subTest(step=step):
                    sampler = ViewSampler(lupe)
                    sampler.start()
                    began = time.monotonic()
                    if step == "in":
                        monitor = subprocess.Popen(
                            [gnome.SYSTEM_PYTHON, os.path.join(gnome.HERE, "gnome_plugged_monitor.py"), "800",
                             "600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            bufsize=1)
                        said = gnome.answer(monitor, 30).split()
                        self.assertEqual(said[:1], ["ready"], said)
                    elif step == "left":
                        monitor.stdin.write("left\n")
                        monitor.stdin.flush()
                        self.assertEqual(gnome.answer(monitor).strip(), "ok")
                    else:
                        monitor.stdin.close()
                        monitor.wait(timeout=20)
                    if step != "in":
                        # The desktop's pointer takes places in the layout it knew when it
                        # started: anew for the new one.
                        time.sleep(0.5)
                        self.new_input()
                    self.assertMended(lupe, sampler, began, pointer, shift)
        finally:
            if monitor is not None and monitor.poll() is None:
                monitor.kill()
                monitor.wait()

    def test_9_xwayland_gone_ends_lupe_with_one_line(self):
        # Without the logging of the other cases: what the user sees on stderr.
        rules = os.environ.pop("QT_LOGGING_RULES", None)
        try:
            lupe = gnome.WaylandLupe(self.binary, self.display)
        finally:
            if rules is not None:
                os.environ["QT_LOGGING_RULES"] = rules
        self.addCleanup(lupe.stop)
        lupe.point(*tw.PLACES[2])
        self.wait_view(lupe, 2, tw.PLACES[2], timeout=15)
        kill_and_wait("Xwayland")
        status = lupe.wait_exit(timeout=20)
        lines = lupe.output().splitlines()
        print(f"lupe ended with {status}: {lupe.output()!r}", file=sys.stderr)
        self.assertEqual(status, 1, lupe.output())
        self.assertEqual(len(lines), 1, lupe.output())


if __name__ == "__main__":
    gnome.main([WaylandMendsTest])
