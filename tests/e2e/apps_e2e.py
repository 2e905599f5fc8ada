"""The desktop's programs as the tests drive them (Firefox ESR, Chromium, LibreOffice Writer,
terminals): each started in a process group of its own, its window found by its name, with the
command lines and the home settings that make their runs quiet and their screenshots exact.
A program that is not installed is passed over: its test is skipped and named in MISSING."""

import os
import shutil
import signal
import subprocess
import time

import lupe_e2e as e2e

MISSING = []


class Program:
    """A program started in its own process group, its window found by its name."""

    def __init__(self, cmd, display, name, env=None, settle=2.0):
        self.display = display
        penv = dict(os.environ, DISPLAY=display, **(env or {}))
        penv.pop("QT_QPA_PLATFORM", None)
        self.proc = subprocess.Popen(cmd, env=penv, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        deadline = time.monotonic() + 60
        self.window = None
        while self.window is None and time.monotonic() < deadline:
            out = e2e.run("xdotool", "search", "--onlyvisible", "--name", name,
                          display=display, check=False).split()
            self.window = int(out[-1]) if out else None
            time.sleep(0.2)
        if self.window is None:
            self.stop()
            raise RuntimeError(f"no window named {name!r} appeared")
        time.sleep(settle)

    def activate(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.window), display=self.display,
                check=False)
        time.sleep(0.3)

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def start(test, exe, *args, name, env=None, settle=2.0):
    """`exe` with `args` on the test's display, stopped at the test's end; the test skipped
    where the program is not installed."""
    if shutil.which(exe) is None:
        MISSING.append(exe)
        test.skipTest(f"{exe} is not installed")
    program = Program([exe, *args], test.display, name, env=env, settle=settle)
    test.addCleanup(program.stop)
    return program


def steady_caret(home):
    """A caret that does not blink for every GTK program of `home`: exact screenshots."""
    folder = os.path.join(home, ".config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")


def firefox(home, url):
    """Firefox's arguments for `url` in an 800 × 600 window, with a quiet profile of `home`."""
    profile = os.path.join(home, "firefox")
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for pref, value in (("browser.shell.checkDefaultBrowser", "false"),
                            ("browser.aboutwelcome.enabled", "false"),
                            ("datareporting.policy.dataSubmissionEnabled", "false"),
                            ("browser.startup.homepage_override.mstone", '"ignore"'),
                            ("ui.caretBlinkTime", "0"), ("app.update.auto", "false")):
            f.write(f"user_pref(\"{pref}\", {value});\n")
    return ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "--width",
            "800", "--height", "600", url]


def chromium(home, url, *more):
    """Chromium's arguments for `url` in an 800 × 600 window at the top left, without its
    sandbox (tests run as root), its first run or its keyring; `more` before the address."""
    return ["chromium", "--no-sandbox", "--user-data-dir=" + os.path.join(home, "chromium"),
            "--no-first-run", "--disable-gpu", "--password-store=basic", *more,
            "--window-position=0,0", "--window-size=800,600", url]


def writer(home, *files):
    """LibreOffice Writer's arguments (a fresh profile of `home`) and its environment (GTK 3)."""
    return (["soffice", "--writer", "--norestore", "--nologo",
             "-env:UserInstallation=file://" + os.path.join(home, "lo"), *files],
            {"SAL_USE_VCLPLUGIN": "gtk3"})


def exit_status(result):
    """The test program's status: failed, skipped when something was not installed (and named),
    else passed."""
    if not result.wasSuccessful():
        return 1
    if MISSING:
        print(f"not installed, passed over: {', '.join(sorted(set(MISSING)))}")
        return e2e.SKIP
    return 0
