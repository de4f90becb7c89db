#!/usr/bin/env python3
"""The menu entry's start, `pullfront --from-menu`: which folder Pullfront starts in, and when it
does not start.

Each start is the real program on a display of its own (Xvfb). It started when its main window
shows, and the folder it is in then is read from the system; it refused when its message box
shows instead, and the line on standard error says why. The cases with another user's folder or
link need a real other user id, so they run as root only and are skipped otherwise.

Usage: test_menu_start.py PULLFRONT   (exit code 77, skipped, without Xvfb or python3-xlib)
"""
import ctypes
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.path.abspath(sys.argv[1])

try:
    from Xlib import X, display, protocol
except ImportError:
    print("python3-xlib is missing: skipped")
    sys.exit(77)
if shutil.which("Xvfb") is None:
    print("Xvfb is missing: skipped")
    sys.exit(77)

START_TIMEOUT = 60

OTHER_UID = 65534  # nobody
USERS_GID = 100  # users, a group shared by many
AS_ROOT = os.geteuid() == 0

# What the line on standard error says for each reason.
REASON_WORDS = {
    "no-home": "neither HOME nor XDG_CONFIG_HOME",
    "foreign-link": "another user's symbolic link",
    "link-loop": "too many symbolic links",
    "cannot-make": "cannot make",
    "not-own": "belongs to another user",
    "writable": "other users can write",
}

SCREEN = {}


def setUpModule():
    read_end, write_end = os.pipe()
    SCREEN["server"] = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        SCREEN["name"] = ":" + f.readline().strip()
    SCREEN["display"] = display.Display(SCREEN["name"])


def tearDownModule():
    SCREEN["display"].close()
    SCREEN["server"].terminate()
    SCREEN["server"].wait()


class Start:
    """How one start went: the folder it started in (None when it did not), whether its message
    box showed, its exit code and its standard error."""

    def __init__(self):
        self.started_in = None
        self.box = False
        self.returncode = None
        self.stderr = ""


def shown_windows(pid):
    """The window types of the shown top-level windows of process pid."""
    dpy = SCREEN["display"]
    pid_atom = dpy.intern_atom("_NET_WM_PID")
    type_atom = dpy.intern_atom("_NET_WM_WINDOW_TYPE")
    types = []
    for window in dpy.screen().root.query_tree().children:
        try:
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if prop is None or not prop.value or prop.value[0] != pid:
                continue
            if window.get_attributes().map_state != X.IsViewable:
                continue
            kind = window.get_full_property(type_atom, X.AnyPropertyType)
            types.append((window, dpy.get_atom_name(kind.value[0]) if kind else ""))
        except Exception:  # the window went away meanwhile
            continue
    return types


def close(window):
    dpy = SCREEN["display"]
    event = protocol.event.ClientMessage(
        window=window, client_type=dpy.intern_atom("WM_PROTOCOLS"),
        data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    dpy.flush()


class MenuStartTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pf-menu-start-")
        self.home = os.path.join(self.scratch, "home")
        self.work = os.path.join(self.scratch, "work")
        self.runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.work)
        os.makedirs(self.runtime, mode=0o700)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def launch(self, **env_changes):
        """Starts `pullfront --from-menu` where the desktop would, in a folder of no account,
        and ends it once its window or its box has shown."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "DISPLAY": SCREEN["name"],
               "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        start = Start()
        with tempfile.TemporaryFile(mode="w+", encoding="utf-8") as errors:
            proc = subprocess.Popen([PROGRAM, "--from-menu"], cwd=self.work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=errors)
            try:
                deadline = time.monotonic() + START_TIMEOUT
                while proc.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "neither a window nor a box")
                    windows = shown_windows(proc.pid)
                    kinds = [kind for _, kind in windows]
                    if "_NET_WM_WINDOW_TYPE_NORMAL" in kinds:
                        start.started_in = os.readlink(f"/proc/{proc.pid}/cwd")
                        break
                    elif "_NET_WM_WINDOW_TYPE_DIALOG" in kinds:
                        # The box alone: closing it ends the program.
                        start.box = True
                        for window, _ in windows:
                            close(window)
                        proc.wait(timeout=START_TIMEOUT)
                        break
                    else:
                        time.sleep(0.05)
            finally:
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
            start.returncode = proc.returncode
            errors.seek(0)
            start.stderr = errors.read()
        return start

    def assert_started_in(self, start, folder):
        self.assertFalse(start.box, start.stderr)
        self.assertEqual(start.started_in, os.path.realpath(folder), start.stderr)

    def assert_refused(self, start, reason, *names):
        """Not started, nothing made where the desktop started it, a line on standard error
        with the reason and what it names, and a message box; closing the box ends it."""
        self.assertIsNone(start.started_in)
        self.assertTrue(start.box, "no message box")
        self.assertEqual(start.returncode, 1)
        self.assertEqual(os.listdir(self.work), [])
        self.assertIn("pullfront: ", start.stderr)
        self.assertIn(REASON_WORDS[reason], start.stderr)
        for name in names:
            self.assertIn(name, start.stderr)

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
                self.assert_started_in(self.launch(XDG_CONFIG_HOME=xdg_value), expected)
                # Created on first use, and private to the user.
                self.assertEqual(stat.S_IMODE(os.stat(expected).st_mode) & 0o077, 0)
                self.assertFalse(os.path.exists(os.path.join(self.work, "relative")))

    def test_existing_folder_is_used_as_it_is(self):
        folder = os.path.join(self.home, ".config", "pullfront")
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, "Pullfront.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\n")
        self.assert_started_in(self.launch(), folder)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o755)
        self.assertTrue(os.path.exists(os.path.join(folder, "Pullfront.ini")))

    def test_program_not_started_without_its_folder(self):
        # A file where a folder should be, and no home at all:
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
        self.assert_started_in(self.launch(), os.path.join(real, "pullfront"))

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
            self.assert_started_in(self.launch(), os.path.join(mine, "pullfront"))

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
                start = self.launch(HOME=home)
                self.assertNotEqual(start.started_in, decoy_folder)
                if start.box:
                    refused += 1
            self.assertGreater(refused, 0, "the way was never swapped")
        finally:
            os.kill(swapper, 9)
            os.waitpid(swapper, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
