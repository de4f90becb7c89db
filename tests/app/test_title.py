#!/usr/bin/env python3
"""The title a desktop shows for Pullfront's window, read from the X server.

Usage: test_title.py PROGRAM   (DISPLAY must be set: CTest runs it under xvfb-run)

The program is started as a user starts it, so that its own start-up (main) sets the application
up; the window manager's title is the window's _NET_WM_NAME.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X, display

PROGRAM = sys.argv[1]
DEADLINE = 60


def window_of(dpy, pid):
    """The shown top-level window of process pid, or None."""
    pid_atom = dpy.intern_atom("_NET_WM_PID")
    for window in dpy.screen().root.query_tree().children:
        prop = window.get_full_property(pid_atom, X.AnyPropertyType)
        if prop is None or not prop.value or prop.value[0] != pid:
            continue
        if window.get_attributes().map_state == X.IsViewable:
            return window
    return None


class TitleTest(unittest.TestCase):
    def test_title_is_the_caption_with_the_version_and_nothing_else(self):
        dpy = display.Display()
        with tempfile.TemporaryDirectory(prefix="pf-title-") as work:
            env = dict(os.environ, QT_QPA_PLATFORM="xcb", HOME=work, LANG="C.UTF-8",
                       LC_ALL="C.UTF-8", XDG_RUNTIME_DIR=work)
            proc = subprocess.Popen([PROGRAM], cwd=work, env=env)
            try:
                name_atom = dpy.intern_atom("_NET_WM_NAME")
                utf8 = dpy.intern_atom("UTF8_STRING")
                title = None
                deadline = time.monotonic() + DEADLINE
                # Waits for the window and its title: the caption with the version.
                while not (title and "2.8" in title) and time.monotonic() < deadline:
                    self.assertIsNone(proc.poll(), "Pullfront ended by itself")
                    window = window_of(dpy, proc.pid)
                    if window is not None:
                        prop = window.get_full_property(name_atom, utf8)
                        title = prop.value.decode("utf-8") if prop else None
                    time.sleep(0.05)
                # Qt appends the application's display name unless start-up cleared it.
                self.assertEqual(title, "Pullfront 2.8")
            finally:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
