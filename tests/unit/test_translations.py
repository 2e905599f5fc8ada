"""Every text of the program that a user can see has its English translation: lupdate reads the
sources and form descriptions into a copy of each .ts file, and each message must then carry a
finished translation that keeps the source's placeholders. A new text without one fails here.

usage: test_translations.py LUPDATE SOURCE_ROOT TS_FILE...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

LUPDATE, ROOT, TS_FILES = None, None, []
SOURCES = ("app", "components", "forms", "platform", "magnifier")


def placeholders(text):
    return sorted(re.findall(r"%\d+", text or ""))


class Translations(unittest.TestCase):

    def test_every_text_is_translated(self):
        for ts in TS_FILES:
            with self.subTest(ts=os.path.basename(ts)), tempfile.TemporaryDirectory() as tmp:
                copy = os.path.join(tmp, os.path.basename(ts))
                shutil.copy(ts, copy)
                subprocess.run([LUPDATE, "-no-obsolete", "-locations", "none",
                                *(os.path.join(ROOT, s) for s in SOURCES), "-ts", copy],
                               check=True, capture_output=True, timeout=120)
                messages = list(ET.parse(copy).iter("message"))
                self.assertGreater(len(messages), 30)
                bad = []
                for m in messages:
                    source = m.findtext("source")
                    tr = m.find("translation")
                    if tr is None or tr.get("type") in ("unfinished", "vanished", "obsolete") \
                            or not (tr.text or "").strip():
                        bad.append(f"untranslated: {source!r}")
                    elif placeholders(source) != placeholders(tr.text):
                        bad.append(f"placeholders differ: {source!r} -> {tr.text!r}")
                self.assertFalse(bad, "\n".join(bad))

    def test_texts_the_program_compares_are_not_translatable(self):
        # The fold button's caption is the fold state; the zoom captions name the levels.
        for ui in ("lupe.ui", "jlupe.ui"):
            with open(os.path.join(ROOT, "forms", ui), encoding="utf-8") as f:
                text = f.read()
            for fixed in ("&gt;&gt;", "100%", "1000%", "Tessarwind Lupe by"):
                for m in re.finditer(r"<string([^>]*)>" + re.escape(fixed), text):
                    self.assertIn('notr="true"', m.group(1), f"{ui}: {fixed}")


if __name__ == "__main__":
    LUPDATE, ROOT, TS_FILES = sys.argv[1], sys.argv[2], sys.argv[3:]
    unittest.main(argv=[sys.argv[0], "-v"])
