#!/usr/bin/env python3
"""Starts Pullfront on a headless Wayland compositor and checks that its window appears and that
it closes with its settings saved.

Usage: wayland_smoke_test.py PROGRAM

Weston runs with its headless back end on a socket of its own; Pullfront starts with
QT_QPA_PLATFORM=wayland and no X display, so Qt's Wayland plugin (qt6-wayland) must work: there
is no XWayland to fall back to. The compositor's own scene graph (weston-debug) tells that the
window is mapped. A Wayland client cannot ask another one's window to close, so the test ends
Pullfront as the desktop does at the end of a session, with SIGTERM, which Pullfront treats as a
close.

Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed): weston is not installed or
cannot run here, or PF_SANITIZED_BUILD is set (the sanitizer build's tests set it).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
START_TIMEOUT = 60
EXIT_TIMEOUT = 30
SOCKET = "pullfront-smoke"


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def fail(message, log=None):
    print(f"FAILED: {message}")
    if log:
        print(log.rstrip())
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(condition, timeout, process=None):
    """Polls condition() until it gives a true value; None when time is up or process ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        if process is not None and process.poll() is not None:
            return condition() or None
        time.sleep(0.1)
    return None


def start_weston(env, scratch):
    log_path = os.path.join(scratch, "weston.log")
    # --debug lets weston-debug read the scene graph.
    command = ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
               "--width=1280", "--height=1024", "--debug"]
    log = open(log_path, "w", encoding="utf-8")
    weston = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL)
    socket = os.path.join(env["XDG_RUNTIME_DIR"], SOCKET)
    if not wait_for(lambda: os.path.exists(socket), START_TIMEOUT, weston):
        stop(weston)
        skip("weston --backend=headless-backend.so does not start here:\n" + read(log_path)[-2000:])
    return weston


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def toplevel_titles(env, pid):
    """Titles of the mapped top-level windows of process pid, from the compositor's scene graph."""
    dump = subprocess.run(["weston-debug", "scene-graph"], env=env, capture_output=True,
                          text=True, timeout=10).stdout
    return re.findall(rf"role xdg_toplevel, PID {pid}, surface ID \d+, "
                      r"top-level window '([^']*)' of ([^,]*),", dump)


def main():
    program = os.path.abspath(sys.argv[1])
    if os.environ.get("PF_SANITIZED_BUILD"):
        skip("sanitizer build: the start on Wayland is checked with the ordinary build; Qt's "
             "Wayland plugin and the Wayland libraries it loads are not instrumented")
    for tool in ("weston", "weston-debug"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (Debian package weston)")

    scratch = tempfile.mkdtemp(prefix="pullfront-wayland-")
    runtime = os.path.join(scratch, "runtime")
    home = os.path.join(scratch, "home")
    work = os.path.join(scratch, "work")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    os.makedirs(work)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "LANG": "C.UTF-8",
        "XDG_RUNTIME_DIR": runtime,
    }
    weston = start_weston(env, scratch)
    try:
        run(program, dict(env, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland"), work)
    finally:
        stop(weston)
    shutil.rmtree(scratch)


def run(program, env, work):
    settings = os.path.join(work, "Pullfront.ini")
    # One value of the user's: the close must write the whole form back, this value with it.
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[Defaults]\nmap_name=Wayland smoke map\n")
    log_path = os.path.join(work, "..", "pullfront.log")
    with open(log_path, "w", encoding="utf-8") as log:
        proc = subprocess.Popen([program], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    try:
        windows = wait_for(lambda: toplevel_titles(env, proc.pid), START_TIMEOUT, proc)
        if not windows:
            fail(f"no window of Pullfront on the compositor within {START_TIMEOUT} s"
                 + (f" (it ended with {proc.returncode})" if proc.poll() is not None else ""),
                 read(log_path))
        title, app_id = windows[0]
        if not re.fullmatch(r"Pullfront \d+(\.\d+)*", title):
            fail(f"the window's title is {title!r}")
        print(f"ok: the compositor shows the window {title!r}")
        # The desktop finds the menu entry, and with it the icon, by the application ID.
        if app_id != "pullfront":
            fail(f"the window's application ID is {app_id!r}, not the menu entry's pullfront")
        print("ok: its application ID names the menu entry pullfront.desktop")

        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail(f"Pullfront did not end within {EXIT_TIMEOUT} s of SIGTERM", read(log_path))
        if code != 0:
            fail(f"Pullfront ended with {code} after SIGTERM", read(log_path))
        print("ok: SIGTERM closes Pullfront normally")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    text = read(settings)
    lines = text.splitlines()
    if "map_name=Wayland smoke map" not in lines or "[Settings]" not in lines:
        fail("Pullfront.ini was not saved at the close:", text)
    print("ok: the close saved Pullfront.ini with the user's value")
    output = read(log_path)
    if "wayland" in output.lower():
        fail("Pullfront warned about Wayland:", output)
    print("ok: no warning about Wayland")


if __name__ == "__main__":
    main()
