#!/usr/bin/env python3
"""Starts an unpacked Pullfront package on an X display and checks where it keeps its settings.

Usage: smoke_test.py ROOT   (ROOT: the package unpacked with dpkg -x; DISPLAY must be set)

Each start is ended as a user ends it, by asking the window to close (WM_DELETE_WINDOW), so the
program saves its settings on the way out as it does on the desktop.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

START_TIMEOUT = 60
EXIT_TIMEOUT = 30


def menu_command(root):
    """The menu entry's command, its program taken from the unpacked tree."""
    entry = os.path.join(root, "usr/share/applications/pullfront.desktop")
    with open(entry, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    exec_line = next(line[len("Exec="):] for line in lines if line.startswith("Exec="))
    if "%" in exec_line or '"' in exec_line or "\\" in exec_line:
        raise SystemExit(f"unexpected Exec line in the menu entry: {exec_line}")
    program, *arguments = exec_line.split(" ")
    if not program.startswith("/"):
        raise SystemExit(f"the menu entry's command is not an absolute path: {exec_line}")
    return [root + program, *arguments]


def find_window(dpy, pid):
    """The shown top-level window of process pid, or None."""
    pid_atom = dpy.intern_atom("_NET_WM_PID")
    for window in dpy.screen().root.query_tree().children:
        prop = window.get_full_property(pid_atom, X.AnyPropertyType)
        if prop is None or not prop.value or prop.value[0] != pid:
            continue
        if window.get_attributes().map_state == X.IsViewable:
            return window
    return None


def run_and_close(dpy, command, cwd, env):
    proc = subprocess.Popen(command, cwd=cwd, env=env)
    try:
        deadline = time.monotonic() + START_TIMEOUT
        window = None
        while window is None:
            if proc.poll() is not None:
                raise SystemExit(f"{command[0]} ended by itself with {proc.returncode}")
            if time.monotonic() > deadline:
                raise SystemExit(f"no window from {command[0]} within {START_TIMEOUT} s")
            time.sleep(0.2)
            window = find_window(dpy, proc.pid)
        # Let start-up finish its queued work before the close arrives.
        time.sleep(1)
        protocols = dpy.intern_atom("WM_PROTOCOLS")
        delete = dpy.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        dpy.flush()
        code = proc.wait(timeout=EXIT_TIMEOUT)
        if code != 0:
            raise SystemExit(f"{command[0]} exited with {code} after its window was closed")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def expect(condition, message):
    if not condition:
        raise SystemExit("FAILED: " + message)
    print("ok:", message)


def main():
    root = os.path.abspath(sys.argv[1])
    menu = menu_command(root)
    shell = [os.path.join(root, "usr/bin/pullfront")]
    scratch = tempfile.mkdtemp(prefix="pullfront-smoke-")
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    base_env = {
        "HOME": home,
        "PATH": "/usr/bin:/bin",
        "DISPLAY": os.environ["DISPLAY"],
        "LANG": "C.UTF-8",
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "xcb",
    }
    if "XAUTHORITY" in os.environ:
        base_env["XAUTHORITY"] = os.environ["XAUTHORITY"]

    # One connection throughout: the X server resets when its last client leaves.
    dpy = display.Display()

    # From the menu: the desktop starts the entry's command in the home folder.
    config = os.path.join(home, ".config", "pullfront")
    run_and_close(dpy, menu, home, base_env)
    settings = os.path.join(config, "Pullfront.ini")
    expect(os.path.isfile(settings), "from the menu, Pullfront.ini is written in ~/.config/pullfront")
    expect(not os.path.exists(os.path.join(home, "Pullfront.ini")), "the home folder gets no Pullfront.ini")
    expect(os.stat(config).st_mode & 0o077 == 0, "the new configuration folder is private")

    # A value in that file survives the next start from the menu: it was read from there.
    text = read(settings)
    expect("[Defaults]" in text and "map_name=" in text, "Pullfront.ini holds the form's fields")
    lines = ["map_name=Smoke test map" if line.startswith("map_name=") else line
             for line in text.splitlines()]
    with open(settings, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    run_and_close(dpy, menu, home, base_env)
    expect("map_name=Smoke test map" in read(settings).splitlines(),
           "the next start from the menu remembers the map name")

    # XDG_CONFIG_HOME moves the configuration folder.
    xdg = os.path.join(scratch, "xdg")
    run_and_close(dpy, menu, home, dict(base_env, XDG_CONFIG_HOME=xdg))
    expect(os.path.isfile(os.path.join(xdg, "pullfront", "Pullfront.ini")),
           "with XDG_CONFIG_HOME set, Pullfront.ini is written in $XDG_CONFIG_HOME/pullfront")

    # From a shell: the current directory, as always.
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    run_and_close(dpy, shell, work, base_env)
    expect(os.path.isfile(os.path.join(work, "Pullfront.ini")),
           "from a shell, Pullfront.ini is written in the current directory")
    expect("map_name=Smoke test map" not in read(os.path.join(work, "Pullfront.ini")),
           "a shell start in another directory does not use the menu's settings")

    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
