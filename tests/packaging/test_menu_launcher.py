#!/usr/bin/env python3
"""The menu entry's launcher: which folder Pullfront starts in, and when it does not start.

Usage: test_menu_launcher.py LAUNCHER LIBEXECDIR BINDIR
(LAUNCHER: the configured launcher; LIBEXECDIR and BINDIR: the install folders, relative to the
prefix, so that the launcher finds the program as it does when installed.)
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

LAUNCHER, LIBEXECDIR, BINDIR = sys.argv[1:4]

# Stands in for the program: records the folder it was started in and its arguments.
FAKE_PROGRAM = """#!/bin/sh
pwd -P > "$PF_TEST_OUT"
"""


class MenuLauncherTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pf-launcher-")
        prefix = os.path.join(self.scratch, "prefix")
        self.launcher = os.path.join(prefix, LIBEXECDIR, "pullfront", "pullfront-from-menu")
        os.makedirs(os.path.dirname(self.launcher))
        shutil.copy(LAUNCHER, self.launcher)
        os.chmod(self.launcher, 0o755)
        program = os.path.join(prefix, BINDIR, "pullfront")
        os.makedirs(os.path.dirname(program))
        with open(program, "w", encoding="utf-8") as f:
            f.write(FAKE_PROGRAM)
        os.chmod(program, 0o755)
        self.home = os.path.join(self.scratch, "home")
        self.work = os.path.join(self.scratch, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.out = os.path.join(self.scratch, "started-in")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def launch(self, **env_changes):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "PF_TEST_OUT": self.out}
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return subprocess.run([self.launcher], cwd=self.work, env=env, capture_output=True,
                              text=True, check=False)

    def started_in(self):
        if not os.path.exists(self.out):
            return None
        with open(self.out, encoding="utf-8") as f:
            return f.read().strip()

    def test_folder_it_starts_in(self):
        xdg = os.path.join(self.scratch, "xdg")
        default = os.path.join(self.home, ".config", "pullfront")
        cases = [
            ("XDG_CONFIG_HOME unset", None, default),
            ("XDG_CONFIG_HOME empty", "", default),
            ("XDG_CONFIG_HOME relative (ignored)", "relative/config", default),
            ("XDG_CONFIG_HOME absolute", xdg, os.path.join(xdg, "pullfront")),
            ("XDG_CONFIG_HOME with a blank", xdg + " dir", os.path.join(xdg + " dir", "pullfront")),
        ]
        for name, xdg_value, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                if os.path.exists(self.out):
                    os.remove(self.out)
                result = self.launch(XDG_CONFIG_HOME=xdg_value)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.started_in(), os.path.realpath(expected))
                # Created on first use, and private to the user.
                self.assertEqual(stat.S_IMODE(os.stat(expected).st_mode) & 0o077, 0)
                self.assertFalse(os.path.exists(os.path.join(self.work, "relative")))

    def test_existing_folder_is_used_as_it_is(self):
        folder = os.path.join(self.home, ".config", "pullfront")
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, "Pullfront.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\n")
        result = self.launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.started_in(), os.path.realpath(folder))
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o755)
        self.assertTrue(os.path.exists(os.path.join(folder, "Pullfront.ini")))

    def test_program_not_started_without_its_folder(self):
        # A file where the folder should be, and no home at all: Pullfront would otherwise write
        # its files wherever the desktop happened to start it.
        blocked = os.path.join(self.scratch, "blocked")
        os.makedirs(blocked)
        with open(os.path.join(blocked, "pullfront"), "w", encoding="utf-8") as f:
            f.write("not a folder\n")
        cases = [
            ("folder cannot be made", {"XDG_CONFIG_HOME": blocked}),
            ("no HOME and no XDG_CONFIG_HOME", {"HOME": None, "XDG_CONFIG_HOME": None}),
        ]
        for name, env in cases:
            with self.subTest(name):
                result = self.launch(**env)
                self.assertNotEqual(result.returncode, 0)
                self.assertIsNone(self.started_in())
                self.assertEqual(os.listdir(self.work), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
