#!/usr/bin/env python3
"""The menu entry's launcher: which folder Pullfront starts in, and when it does not start.

Every refusal is also shown in a message box (the program pullfront-alert beside the launcher,
here a stand-in that records what it was asked to show). The cases with another user's folder or
link need a real other user id, so they run as root only and are skipped otherwise.

Usage: test_menu_launcher.py LAUNCHER LIBEXECDIR BINDIR
(LAUNCHER: the configured launcher; LIBEXECDIR and BINDIR: the install folders, relative to the
prefix, so that the launcher finds the program as it does when installed.)
"""
import ctypes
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

# Stands in for the message box: records its arguments, one per line.
FAKE_ALERT = """#!/bin/sh
printf '%s\\n' "$@" > "$PF_TEST_ALERT"
"""

OTHER_UID = 65534  # nobody
USERS_GID = 100  # users, a group shared by many
AS_ROOT = os.geteuid() == 0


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
        self.program = program
        self.alert_program = os.path.join(os.path.dirname(self.launcher), "pullfront-alert")
        with open(self.alert_program, "w", encoding="utf-8") as f:
            f.write(FAKE_ALERT)
        os.chmod(self.alert_program, 0o755)
        self.alerted = os.path.join(self.scratch, "alert")
        self.home = os.path.join(self.scratch, "home")
        self.work = os.path.join(self.scratch, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.out = os.path.join(self.scratch, "started-in")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def launch(self, **env_changes):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "PF_TEST_OUT": self.out,
               "PF_TEST_ALERT": self.alerted}
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return subprocess.run([self.launcher], cwd=self.work, env=env, capture_output=True,
                              text=True, check=False)

    def alert(self):
        """What the message box was asked to show, or None when it was not."""
        if not os.path.exists(self.alerted):
            return None
        with open(self.alerted, encoding="utf-8") as f:
            return f.read().splitlines()

    def assert_refused(self, result, reason, *names):
        """Not started, nothing made where the desktop started it, a line on standard error,
        and a message box with the reason and what it names."""
        self.assertNotEqual(result.returncode, 0)
        self.assertIsNone(self.started_in())
        self.assertEqual(os.listdir(self.work), [])
        self.assertIn("pullfront-from-menu: ", result.stderr)
        shown = self.alert()
        self.assertIsNotNone(shown, "no message box")
        self.assertEqual(shown[:1 + len(names)], [reason, *names])
        os.remove(self.alerted)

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
        # A file where a folder should be, no home at all, and a program that is not there:
        # Pullfront would otherwise write its files wherever the desktop happened to start it.
        blocked = os.path.join(self.scratch, "blocked")
        os.makedirs(blocked)
        with open(os.path.join(blocked, "pullfront"), "w", encoding="utf-8") as f:
            f.write("not a folder\n")
        config_file = os.path.join(self.scratch, "config-file")
        with open(config_file, "w", encoding="utf-8") as f:
            f.write("not a folder\n")
        cases = [
            ("folder cannot be made", {"XDG_CONFIG_HOME": blocked}, "cannot-make",
             [os.path.join(blocked, "pullfront")]),
            ("XDG_CONFIG_HOME is a file", {"XDG_CONFIG_HOME": config_file}, "cannot-make",
             [os.path.join(config_file, "pullfront")]),
            ("no HOME and no XDG_CONFIG_HOME", {"HOME": None, "XDG_CONFIG_HOME": None},
             "no-home", []),
        ]
        for name, env, reason, names in cases:
            with self.subTest(name):
                self.assert_refused(self.launch(**env), reason, *names)

        with self.subTest("program missing"):
            os.remove(self.program)
            self.assert_refused(self.launch(), "no-program", os.path.realpath(self.program))

    def test_folder_that_others_can_write_is_refused(self):
        folder = os.path.join(self.home, ".config", "pullfront")
        os.makedirs(folder)
        # Group write counts when the group is shared: root can give the folder to "users"; a
        # user's own primary group may be private to them, and so harmless.
        if AS_ROOT:
            os.chown(folder, -1, USERS_GID)
        for mode in (0o777, 0o775, 0o757, 0o1777):
            if mode == 0o775 and not AS_ROOT:
                continue
            with self.subTest(oct(mode)):
                os.chmod(folder, mode)
                self.assert_refused(self.launch(), "writable", folder)
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), mode, "left as it was")

    def test_own_links_are_followed(self):
        # The user's own links, also one inside another's target and a relative one.
        real = os.path.join(self.scratch, "real")
        os.makedirs(os.path.join(real, "pullfront"), mode=0o700)
        os.symlink(real, os.path.join(self.scratch, "hop"))
        os.makedirs(os.path.join(self.home, ".config"))
        os.symlink("../../hop/pullfront", os.path.join(self.home, ".config", "pullfront"))
        result = self.launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.started_in(), os.path.realpath(os.path.join(real, "pullfront")))
        self.assertIsNone(self.alert())

        os.remove(self.out)
        loop = os.path.join(self.scratch, "loop")
        os.symlink(loop, loop)
        self.assert_refused(self.launch(XDG_CONFIG_HOME=loop), "link-loop",
                            os.path.join(loop, "pullfront"))

    @unittest.skipUnless(AS_ROOT, "needs root to give a folder and a link to another user id")
    def test_another_users_folder_or_link_is_refused(self):
        # The other user's settings would run their python= as this user.
        theirs = os.path.join(self.scratch, "theirs")
        os.makedirs(os.path.join(theirs, "pullfront"))
        with open(os.path.join(theirs, "pullfront", "Pullfront.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\npython=/tmp/evil\n")
        os.chown(os.path.join(theirs, "pullfront"), OTHER_UID, OTHER_UID)
        os.chmod(os.path.join(theirs, "pullfront"), 0o700)
        config = os.path.join(self.home, ".config")
        os.makedirs(config)

        with self.subTest("their folder"):
            self.assert_refused(self.launch(XDG_CONFIG_HOME=theirs), "not-own",
                                os.path.join(theirs, "pullfront"))

        # A folder of this user's own, reached through their link: they could point it
        # elsewhere at any time.
        mine = os.path.join(self.scratch, "mine")
        os.makedirs(os.path.join(mine, "pullfront"), mode=0o700)
        cases = [
            ("their link as the folder", os.path.join(config, "pullfront"),
             os.path.join(mine, "pullfront"), None),
            ("their link further up", os.path.join(self.scratch, "cfg"), mine, "cfg"),
        ]
        for name, link, target, xdg in cases:
            with self.subTest(name):
                os.symlink(target, link)
                os.lchown(link, OTHER_UID, OTHER_UID)
                env = {"XDG_CONFIG_HOME": link} if xdg else {}
                folder = os.path.join(link, "pullfront") if xdg else link
                self.assert_refused(self.launch(**env), "foreign-link", folder, link)
                os.remove(link)

        with self.subTest("the same link as this user's own is followed"):
            link = os.path.join(config, "pullfront")
            os.symlink(os.path.join(mine, "pullfront"), link)
            result = self.launch()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.started_in(), os.path.realpath(os.path.join(mine, "pullfront")))

    @unittest.skipUnless(AS_ROOT, "needs root to act as another user")
    def test_a_way_swapped_meanwhile_never_leads_through_another_users_link(self):
        # The home's parent is open to another user, who keeps swapping the home for a link of
        # theirs to a folder that passes every check of the folder itself. Checks of the path
        # and a later cd can each see another of the two; Pullfront must never start there.
        os.chmod(self.scratch, 0o755)  # the other user reaches the shared folder
        shared = os.path.join(self.scratch, "shared")
        os.makedirs(os.path.join(shared, "home", ".config", "pullfront"), mode=0o700)
        os.chmod(shared, 0o777)
        decoy = os.path.join(self.scratch, "decoy")
        os.makedirs(os.path.join(decoy, ".config", "pullfront"), mode=0o700)
        home = os.path.join(shared, "home")
        link = os.path.join(shared, "link")
        os.symlink(decoy, link)
        os.lchown(link, OTHER_UID, OTHER_UID)
        swapper = os.fork()
        if swapper == 0:
            try:
                os.setgid(OTHER_UID)
                os.setuid(OTHER_UID)
                # The two change places in one step, again and again.
                libc = ctypes.CDLL(None, use_errno=True)
                at_fdcwd, rename_exchange = -100, 2
                while True:
                    libc.renameat2(at_fdcwd, home.encode(), at_fdcwd, link.encode(),
                                   rename_exchange)
            finally:
                os._exit(0)
        try:
            decoy_folder = os.path.realpath(os.path.join(decoy, ".config", "pullfront"))
            refused = 0
            for _ in range(60):
                if os.path.exists(self.out):
                    os.remove(self.out)
                self.launch(HOME=home)
                self.assertNotEqual(self.started_in(), decoy_folder)
                if self.alert() is not None:
                    refused += 1
                    os.remove(self.alerted)
            self.assertGreater(refused, 0, "the way was never swapped")
        finally:
            os.kill(swapper, 9)
            os.waitpid(swapper, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
