#!/usr/bin/env python3
"""The menu entry is found by the words people search for, in English and in Finnish.

Usage: test_desktop_search.py DESKTOP_ENTRY   (the configured pullfront.desktop)

The search is GLib's own (Gio.DesktopAppInfo.search, which GNOME's search and many menus use),
over a data folder that holds only this entry, under each language as the desktop sets it.
Exit code 77 (skipped) when python3-gi is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ENTRY = os.path.abspath(sys.argv[1])
# One line per query: the IDs of the entries found, blank-separated.
SEARCH = """
import sys
from gi.repository import Gio
for words in sys.argv[1:]:
    print(" ".join(sorted(id for group in Gio.DesktopAppInfo.search(words) for id in group)))
"""


def gi_available():
    return subprocess.run([sys.executable, "-c", "import gi; gi.require_version('Gio', '2.0')"],
                          capture_output=True).returncode == 0


class DesktopSearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pf-desktop-search-")
        os.makedirs(os.path.join(cls.scratch, "data", "applications"))
        shutil.copy(ENTRY, os.path.join(cls.scratch, "data", "applications", "pullfront.desktop"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def search(self, queries, language):
        """What each query finds, as a dictionary."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.scratch,
            "XDG_DATA_HOME": os.path.join(self.scratch, "none"),
            "XDG_DATA_DIRS": os.path.join(self.scratch, "data"),
            "LANGUAGE": language,
            "LANG": "C.UTF-8",
        }
        result = subprocess.run([sys.executable, "-c", SEARCH, *queries], env=env,
                                capture_output=True, text=True, check=True)
        return dict(zip(queries, (line.split() for line in result.stdout.splitlines())))

    def test_finnish_words_find_it_under_finnish(self):
        queries = ("kartta", "karttapaikka", "maastokartta", "karttojen lataaja", "tilepull")
        for words, found in self.search(queries, "fi").items():
            with self.subTest(words=words):
                self.assertEqual(found, ["pullfront.desktop"])

    def test_english_words_find_it_under_english(self):
        queries = ("map", "maps", "tiles", "topographic", "map downloader", "tilepull", "kartta")
        found = self.search(queries, "en")
        # Under English the Finnish words find nothing: they are the entry's [fi] keys.
        self.assertEqual(found.pop("kartta"), [])
        for words, ids in found.items():
            with self.subTest(words=words):
                self.assertEqual(ids, ["pullfront.desktop"])


if __name__ == "__main__":
    if not gi_available():
        print("SKIPPED: GLib's desktop search needs python3-gi and gir1.2-glib-2.0")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
