"""The Debian package that `cpack -G DEB` builds: its control fields and dependencies, and an
installation with dpkg.

    python3 test_deb.py DEB_DIR [Package | Starts | FreshMachine]

DEB_DIR holds the one package to test (make_deb.cmake builds it there).

dpkg installs the package into a sandbox, never onto this machine: a private install root
(--instdir) and a private package database (--admindir) that starts as a copy of this machine's
status file. So dpkg checks the dependencies against the packages really installed here, the
files land in a temporary folder, and the test runs as any user, on a developer's machine as in
CI, next to other tests. Whether the dependencies exist for a fresh Debian machine is checked
by apt's resolver over an empty package status (FreshMachine); it needs apt's package lists and
reports itself skipped (77) without them.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

DEB_DIR = None
SKIP = 77

INSTALLED = {"/usr/bin/lupe", "/usr/share/applications/lupe.desktop",
             "/usr/share/doc/lupe/copyright",
             "/usr/share/metainfo/example.tessarwind.Lupe.metainfo.xml"} | {
    f"/usr/share/icons/hicolor/{s}x{s}/apps/lupe.png" for s in (16, 32, 48, 64)}
# The text recognition module where it is built, relative to the prefix (lib/lupe/lupe_ocr.so):
# the program loads it, so its libraries are dependencies as well.
MODULE = os.environ.get("LUPE_INSTALLED_MODULE")
if MODULE:
    INSTALLED.add("/usr/" + MODULE)

# Plugins Qt loads at run time, which no NEEDED entry shows: the X11 platform and the reader
# of the .ico and .cur resources.
PLUGINS = ("*/qt6/plugins/platforms/libqxcb.so", "*/qt6/plugins/imageformats/libqico.so")


def run(*cmd, check=True, **kw):
    res = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if check and res.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({res.returncode}):\n"
                             f"{res.stdout}{res.stderr}")
    return res


def the_deb():
    debs = glob.glob(os.path.join(DEB_DIR, "*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"not one package in {DEB_DIR}: {debs}")
    return debs[0]


def field(deb, name):
    return run("dpkg-deb", "--field", deb, name).stdout.strip()


def package_names(relation):
    """Package names of a Depends-style field, alternatives included."""
    return {re.split(r"[\s(:]", alt.strip())[0]
            for part in relation.split(",") for alt in part.split("|") if alt.strip()}


def owners(paths):
    """For each path (or dpkg pattern), the packages that hold it by dpkg's database, without
    their architecture. A library found under /lib may be registered under /usr/lib or the
    other way round: both are asked."""
    variants = {p: [p, p[4:] if p.startswith("/usr/") else "/usr" + p] for p in paths}
    res = run("dpkg-query", "-S", *sorted({v for vs in variants.values() for v in vs}),
              check=False)
    held = {}
    for line in res.stdout.splitlines():
        packages, _, path = line.partition(": ")
        for package in packages.split(", "):
            held.setdefault(path, set()).add(package.split(":")[0])
    out = {}
    for p, vs in variants.items():
        if "*" in p:
            found = [pk for path, pks in held.items() if path.endswith(p.lstrip("*"))
                     for pk in pks]
        else:
            found = [pk for v in vs for pk in held.get(v, ())]
        out[p] = set(found)
    return out


class Sandbox:
    """A private install root and package database for dpkg."""

    def __init__(self, base):
        self.root = os.path.join(base, "root")
        self.admin = os.path.join(base, "admin")
        for d in (self.root, *(os.path.join(self.admin, s)
                               for s in ("info", "updates", "triggers"))):
            os.makedirs(d)
        shutil.copy("/var/lib/dpkg/status", os.path.join(self.admin, "status"))

    def dpkg(self, *args):
        cmd = ["dpkg", f"--admindir={self.admin}", f"--instdir={self.root}"]
        if os.geteuid() != 0:
            cmd.append("--force-not-root")
        # Installed packages' file lists are not copied: dpkg warns about each, harmlessly.
        return run(*cmd, *args, check=False)

    def status(self, package):
        res = run("dpkg-query", f"--admindir={self.admin}", "-W", "-f=${db:Status-Abbrev}",
                  package, check=False)
        return res.stdout.strip() if res.returncode == 0 else "not known"

    def files(self):
        return {"/" + os.path.relpath(os.path.join(d, f), self.root)
                for d, _, names in os.walk(self.root) for f in names}


class DebTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.deb = the_deb()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def sandbox(self, name):
        return Sandbox(os.path.join(self.tmp.name, name))


class Package(DebTestCase):
    def test_control_fields(self):
        self.assertEqual(field(self.deb, "Package"), "lupe")
        self.assertEqual(field(self.deb, "Architecture"),
                         run("dpkg", "--print-architecture").stdout.strip())
        self.assertIn("fonts-liberation", package_names(field(self.deb, "Recommends")))
        # The description in both of the program's languages, as two paragraphs.
        description = field(self.deb, "Description")
        self.assertIn("screen magnifier", description.splitlines()[0])
        self.assertIn("Bildschirmlupe", description.splitlines()[0])
        self.assertIn(" Lupe shows the part of the screen", description)
        self.assertIn("\n .\n Lupe zeigt den Teil des Bildschirms", description)

    def test_depends_on_every_library_and_plugin_it_loads(self):
        depends = package_names(field(self.deb, "Depends"))
        unpacked = os.path.join(self.tmp.name, "unpacked")
        run("dpkg-deb", "-x", self.deb, unpacked)
        wanted = {}
        for rel in ["usr/bin/lupe"] + (["usr/" + MODULE] if MODULE else []):
            binary = os.path.join(unpacked, rel)
            needed = re.findall(r"^\s*NEEDED\s+(\S+)", run("objdump", "-p", binary).stdout,
                                re.M)
            self.assertIn("libQt6Gui.so.6", needed)
            if rel == "usr/bin/lupe":
                # The program itself never links Tesseract: its module does, loaded to read.
                self.assertIn("libQt6Widgets.so.6", needed)
                self.assertFalse([lib for lib in needed if "tesseract" in lib or "lept" in lib])
            paths = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary).stdout, re.M))
            missing = [lib for lib in needed
                       if lib not in paths and not lib.startswith("ld-linux")]
            self.assertFalse(missing, f"libraries ldd does not find for {rel}")
            wanted.update({lib: paths[lib] for lib in needed if lib in paths})
        wanted.update({p: p for p in PLUGINS})
        held = owners(wanted.values())
        for what, path in sorted(wanted.items()):
            with self.subTest(what):
                self.assertTrue(held[path], f"no package holds {path}")
                self.assertTrue(held[path] & depends, f"{what}: {held[path]} not in Depends")

    def test_installs_and_removes_with_dpkg(self):
        box = self.sandbox("box")
        res = box.dpkg("--install", self.deb)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(box.status("lupe"), "ii")
        self.assertEqual(box.files(), INSTALLED)
        self.assertTrue(os.access(os.path.join(box.root, "usr/bin/lupe"), os.X_OK))
        res = box.dpkg("--purge", "lupe")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(box.files(), set())
        self.assertIn(box.status("lupe"), ("not known", "un", "pn"))

    def test_sandbox_checks_dependencies(self):
        # The sandbox's database is this machine's: a dependency missing here stops dpkg.
        unpacked = os.path.join(self.tmp.name, "unmet")
        run("dpkg-deb", "-R", self.deb, unpacked)
        control = os.path.join(unpacked, "DEBIAN", "control")
        with open(control) as fh:
            text = fh.read()
        with open(control, "w") as fh:
            fh.write(re.sub(r"^Depends: ", "Depends: lupe-no-such-package, ", text, flags=re.M))
        unmet = os.path.join(self.tmp.name, "unmet.deb")
        run("dpkg-deb", "--root-owner-group", "-b", unpacked, unmet)
        box = self.sandbox("unmet-box")
        res = box.dpkg("--install", unmet)
        self.assertNotEqual(res.returncode, 0)
        self.assertIn("lupe-no-such-package", res.stderr)
        self.assertNotEqual(box.status("lupe"), "ii")


class Starts(DebTestCase):
    """The installed program starts and shows its main window on the X display in DISPLAY."""

    def test_installed_program_shows_its_window(self):
        import lupe_e2e as e2e
        box = self.sandbox("box")
        res = box.dpkg("--install", self.deb)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        lupe = e2e.Lupe(os.path.join(box.root, "usr/bin/lupe"), os.environ["DISPLAY"])
        try:
            self.assertIn('"Tessarwind Lupe by ', lupe.prop("_NET_WM_NAME"))
            # The desktop entry's StartupWMClass.
            self.assertIn('= "lupe", "lupe"', lupe.prop("WM_CLASS"))
        finally:
            lupe.stop()


class FreshMachine(DebTestCase):
    """apt resolves the package's dependencies as on a machine with nothing installed."""

    def test_dependencies_resolve_from_the_archive(self):
        empty = os.path.join(self.tmp.name, "empty-status")
        open(empty, "w").close()
        res = run("apt-get", "install", "--simulate", "-o", f"Dir::State::status={empty}",
                  os.path.abspath(self.deb), check=False,
                  env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        installs = re.findall(r"^Inst (\S+)", res.stdout, re.M)
        for package in ("lupe", "libqt6widgets6", "libqt6gui6", "fonts-liberation"):
            self.assertIn(package, installs)


def apt_has_lists():
    empty = tempfile.NamedTemporaryFile()
    res = run("apt-cache", "-o", f"Dir::State::status={empty.name}", "policy", "libc6",
              check=False, env=dict(os.environ, LC_ALL="C"))
    return re.search(r"Candidate: (?!\(none\))", res.stdout) is not None


def display_answers():
    return bool(os.environ.get("DISPLAY")) and run("xdpyinfo", check=False).returncode == 0


if __name__ == "__main__":
    DEB_DIR = sys.argv.pop(1)
    chosen = sys.argv[1:]
    if chosen == ["Starts"] and not display_answers():
        print("no X display in DISPLAY: skipped")
        sys.exit(SKIP)
    if chosen == ["FreshMachine"] and not apt_has_lists():
        print("apt has no package lists (run apt-get update): skipped")
        sys.exit(SKIP)
    unittest.main(argv=sys.argv, verbosity=1)
