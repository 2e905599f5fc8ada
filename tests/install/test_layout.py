"""`cmake --install` into an empty prefix lays out what a desktop needs, and the desktop entry
and the AppStream metadata pass their validators.

    python3 test_layout.py CMAKE BUILD_DIR SOURCE_DIR
"""

import configparser
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "unit"))
import iconfile  # noqa: E402

CMAKE = BUILD = SOURCE = None

DESKTOP = "share/applications/lupe.desktop"
METAINFO = "share/metainfo/example.tessarwind.Lupe.metainfo.xml"
ICON_SIZES = (16, 32, 48, 64)
COPYRIGHT = "share/doc/lupe/copyright"
# The text recognition module where it is built, relative to the prefix (lib/lupe/lupe_ocr.so).
MODULE = os.environ.get("LUPE_INSTALLED_MODULE")
FILES = {"bin/lupe", DESKTOP, METAINFO, COPYRIGHT} | {
    f"share/icons/hicolor/{s}x{s}/apps/lupe.png" for s in ICON_SIZES} | (
    {MODULE} if MODULE else set())


def files_below(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, names in os.walk(root) for f in names}


def read_desktop(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def validate(*cmd):
    """Runs a validator; returns its output when it fails, else None."""
    res = subprocess.run(cmd, capture_output=True, text=True)
    return None if res.returncode == 0 else res.stdout + res.stderr


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = cls.tmp.name
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, rel):
        return os.path.join(self.prefix, rel)

    def test_exactly_these_files(self):
        self.assertEqual(files_below(self.prefix), FILES)
        self.assertTrue(os.access(self.path("bin/lupe"), os.X_OK))

    def test_theme_icons_are_the_application_icon(self):
        for s in ICON_SIZES:
            with self.subTest(size=s):
                rel = f"share/icons/hicolor/{s}x{s}/apps/lupe.png"
                self.assertEqual(iconfile.read_png(self.path(rel)).size, (s, s))
                with open(self.path(rel), "rb") as a, \
                        open(os.path.join(SOURCE, "resources/icons", str(s), "lupe.png"), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_desktop_entry(self):
        self.assertIsNone(validate("desktop-file-validate", self.path(DESKTOP)))
        entry = read_desktop(self.path(DESKTOP))
        for key, want in (("Type", "Application"), ("Name", "Tessarwind Lupe"),
                          ("Exec", "lupe"), ("Icon", "lupe"), ("Terminal", "false")):
            self.assertEqual(entry.get(key), want, key)
        categories = entry["Categories"].rstrip(";").split(";")
        self.assertIn("Utility", categories)
        self.assertIn("Accessibility", categories)
        self.assertTrue(entry.get("Comment"), "English comment")
        self.assertTrue(entry.get("Comment[de]"), "German comment")
        self.assertNotEqual(entry["Comment"], entry["Comment[de]"])
        # The window's class, so that a dock puts the window under this entry: Qt takes it
        # from the program's name.
        self.assertEqual(entry.get("StartupWMClass"), "lupe")

    def test_appstream_metadata(self):
        self.assertIsNone(validate("appstreamcli", "validate", "--no-net", self.path(METAINFO)))
        # The whole tree: the launchable's desktop entry and the icon are found.
        self.assertIsNone(validate("appstreamcli", "validate-tree", "--no-net", self.prefix))
        root = ET.parse(self.path(METAINFO)).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), "example.tessarwind.Lupe")
        self.assertEqual(root.findtext("launchable"), os.path.basename(DESKTOP))
        self.assertEqual(root.findtext("provides/binary"), "lupe")
        self.assertEqual(root.findtext("project_license"), "MIT")
        self.assertEqual(root.findtext("name"), read_desktop(self.path(DESKTOP))["Name"])
        self.assertIsNotNone(root.find("summary[@{http://www.w3.org/XML/1998/namespace}lang='de']"))

    def test_copyright_in_debian_format(self):
        """The machine-readable copyright file: every file MIT (Debian's name: Expat) by the
        Lupe developers, with the licence text of the source tree's LICENSE."""
        with open(self.path(COPYRIGHT), encoding="utf-8") as f:
            paragraphs = [p for p in f.read().split("\n\n") if p.strip()]
        fields = []
        for p in paragraphs:
            entry, key = {}, None
            for line in p.splitlines():
                if line.startswith(" "):
                    entry[key] += "\n" + ("" if line.strip() == "." else line[1:])
                else:
                    key, _, value = line.partition(":")
                    entry[key] = value.strip()
            fields.append(entry)
        self.assertEqual(fields[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [e for e in fields if "Files" in e]
        self.assertEqual([e["Files"] for e in files], ["*"])
        self.assertEqual(files[0]["Copyright"], "2026 The Lupe developers")
        self.assertEqual(files[0]["License"], "Expat")
        texts = [e["License"] for e in fields if "Files" not in e and "License" in e]
        self.assertEqual(len(texts), 1)
        name, _, text = texts[0].partition("\n")
        self.assertEqual(name, "Expat")
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertIn("Copyright (c) 2026 The Lupe developers", licence)
        self.assertEqual(text.strip(), licence[licence.index("Permission"):].strip())


if __name__ == "__main__":
    CMAKE, BUILD, SOURCE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(argv=sys.argv, verbosity=1)
