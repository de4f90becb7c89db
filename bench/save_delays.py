#!/usr/bin/python3
"""How long a browser started without switches takes to write a change of the page on screen
into its saved record: Chromium's Sessions/Session_* file, Firefox's
sessionstore-backups/recovery.jsonlz4. Each browser runs on an Xvfb display of its own with a
fresh profile and shows pages from a server on 127.0.0.1.

Cases (each run a few times):
  chromium typed       an address typed into the address bar (Ctrl+L, typed, Return)
  chromium handover    the browser started again with an address (a new tab in front)
  chromium replace     the page moves its own address with history.replaceState
  firefox typed        an address typed, with the record quiet for --quiet seconds before
  firefox after-write  an address typed one second after the record was written
  firefox handover     the browser started again with an address (a new tab in front)
  firefox handover-after-write   the same, one second after the record was written
  firefox replace      history.replaceState
The delay is from the change (the server receiving the new page's request, or handing the page
its replaceState order) to the write time of the first record that holds the new address; a
write in between that still lacked it is named too.

Run:  bench/save_delays.py [--runs 5] [--only chromium|firefox] [--cases typed ...] [--quiet 20]
Needs Xvfb, dbus-daemon, chromium, firefox-esr, python3-xlib (typing through XTEST) and liblz4 (Firefox's
record is LZ4-compressed), all Debian packages.
"""

import argparse
import ctypes
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"


class Pages(http.server.ThreadingHTTPServer):
    """Map-like pages that take orders from the measuring script over a long poll."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.orders = {}  # page name -> its next order
        self.ordered = threading.Condition()
        self.requested = {}  # path -> time of the first request
        self.daemon_threads = True

    def order(self, page, order):
        with self.ordered:
            self.orders[page] = order
            self.ordered.notify_all()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server_address[1], path)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        now = time.time()
        if self.path.startswith("/next?"):
            # Answered when the script gives the page an order; the page carries it out. Each
            # page asks under its own name, so that the poll of a page gone does not take it.
            page = self.path.split("?", 1)[1]
            with self.server.ordered:
                self.server.ordered.wait_for(lambda: page in self.server.orders, timeout=60)
                order = self.server.orders.pop(page, "")
            self.reply("text/plain", order.encode())
            return
        self.server.requested.setdefault(self.path, now)
        name = self.path.strip("/")
        body = ("<html><head><title>Map %s</title></head><body><p>%s</p><script>"
                "(function poll() { fetch('/next?%s').then(r => r.text()).then(o => {"
                " if (o.startsWith('replace ')) history.replaceState(null, '', o.slice(8));"
                " poll(); }).catch(() => setTimeout(poll, 500)); })();"
                "</script></body></html>" % (name, name, name))
        self.reply("text/html; charset=utf-8", body.encode())

    def reply(self, kind, body):
        try:
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the page went while its poll waited


def start_xvfb():
    for number in range(150 + os.getpid() % 300, 1000, 7):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"], stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        deadline = time.time() + 10
        while time.time() < deadline and server.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return server, ":%d" % number
            time.sleep(0.05)
        stop(server)
    sys.exit("Xvfb did not start")


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Keyboard:
    """Types into the window under the pointer through XTEST (no window manager: the focus
    follows the pointer)."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)

    def key(self, keysym, shift=False):
        code = self.d.keysym_to_keycode(keysym)
        shift_code = self.d.keysym_to_keycode(XK.XK_Shift_L)
        if shift:
            xtest.fake_input(self.d, X.KeyPress, shift_code)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        if shift:
            xtest.fake_input(self.d, X.KeyRelease, shift_code)
        self.d.sync()
        time.sleep(0.02)

    def type_address(self, text):
        root = self.d.screen().root
        xtest.fake_input(self.d, X.MotionNotify, x=400, y=300, root=root)
        control = self.d.keysym_to_keycode(XK.XK_Control_L)
        xtest.fake_input(self.d, X.KeyPress, control)
        self.key(XK.XK_l)
        xtest.fake_input(self.d, X.KeyRelease, control)
        self.d.sync()
        time.sleep(0.3)
        shifted = {":": XK.XK_colon}
        for ch in text:
            if ch in shifted:
                self.key(shifted[ch], shift=True)
            else:
                self.key(XK.string_to_keysym({"/": "slash", ".": "period", "-": "minus"}.get(
                    ch, ch)))
        self.key(XK.XK_Return)


LZ4 = ctypes.CDLL("liblz4.so.1")


def mozlz4(data):
    if not data.startswith(b"mozLz40\0") or len(data) < 12:
        return b""
    size = int.from_bytes(data[8:12], "little")
    out = ctypes.create_string_buffer(size)
    n = LZ4.LZ4_decompress_safe(data[12:], out, len(data) - 12, size)
    return out.raw[:n] if n >= 0 else b""


class Record:
    """The browser's saved record: its write time and whether it holds a text."""

    def __init__(self, kind, profile):
        self.kind, self.profile = kind, profile

    def path(self):
        if self.kind == "firefox":
            return os.path.join(self.profile, "sessionstore-backups", "recovery.jsonlz4")
        folder = os.path.join(self.profile, "Default", "Sessions")
        try:
            files = [os.path.join(folder, f) for f in os.listdir(folder)
                     if f.startswith("Session_")]
        except FileNotFoundError:
            return ""
        return max(files, key=os.path.getmtime, default="")

    def state(self):
        path = self.path()
        try:
            mtime = os.stat(path).st_mtime
            with open(path, "rb") as f:
                data = f.read()
        except (FileNotFoundError, IsADirectoryError):
            return None, b""
        return mtime, mozlz4(data) if self.kind == "firefox" else data

    def wait_for(self, text, timeout, since=None):
        """The write time of the first record holding text, or None; with since, also the write
        time of the last record written after since that still lacked it."""
        deadline = time.time() + timeout
        lacking = None
        while time.time() < deadline:
            mtime, data = self.state()
            if mtime is not None and text.encode() in data:
                return (mtime, lacking) if since is not None else mtime
            if mtime is not None and since is not None and mtime > since:
                lacking = mtime
            time.sleep(0.02)
        return (None, lacking) if since is not None else None

    def wait_for_write(self, after, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            mtime, _ = self.state()
            if mtime is not None and mtime > after:
                return mtime
            time.sleep(0.02)
        return None

    def wait_quiet(self, seconds, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            mtime, _ = self.state()
            if mtime is not None and time.time() - mtime >= seconds:
                return True
            time.sleep(0.1)
        return False


def start_browser(kind, home, display, url):
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config",
               XDG_RUNTIME_DIR=home, MOZ_CRASHREPORTER_DISABLE="1")
    if kind == "chromium":
        profile = home + "/config/chromium"
        args = [CHROMIUM, "--user-data-dir=" + profile, "--no-first-run",
                "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--disable-breakpad", "--disable-gpu", "--password-store=basic",
                "--window-size=800,600", "--window-position=0,0"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
    else:
        profile = home + "/config/mozilla/firefox/m.default"
        os.makedirs(profile)
        prefs = {"browser.shell.checkDefaultBrowser": "false",
                 "browser.startup.homepage_override.mstone": '"ignore"',
                 "browser.aboutwelcome.enabled": "false", "browser.newtabpage.enabled": "false",
                 "datareporting.policy.dataSubmissionEnabled": "false",
                 "toolkit.telemetry.enabled": "false", "app.update.enabled": "false",
                 "app.normandy.enabled": "false", "extensions.update.enabled": "false",
                 "browser.safebrowsing.update.enabled": "false",
                 "network.captive-portal-service.enabled": "false",
                 "network.connectivity-service.enabled": "false",
                 "services.settings.server": '"http://127.0.0.1:9/"'}
        with open(profile + "/user.js", "w") as f:
            for name, value in prefs.items():
                f.write('user_pref("%s", %s);\n' % (name, value))
        args = [FIREFOX, "--profile", profile]
    process = subprocess.Popen(args + [url], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    return process, profile, args, env


def measure(kind, runs, quiet, only_cases):
    pages = Pages()
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="save-delays-")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    browser, profile, handover, browser_env = start_browser(kind, home, display,
                                                            pages.url("/start"))
    record = Record(kind, profile)
    keyboard = Keyboard(display)
    results = {}
    try:
        if record.wait_for("/start", 120) is None:
            sys.exit("%s never saved its first page" % kind)
        cases = (["typed", "handover", "replace"] if kind == "chromium"
                 else ["typed", "after-write", "handover", "handover-after-write", "replace"])
        if only_cases:
            cases = [c for c in cases if c in only_cases]
        serial = 0
        shown = "start"  # the page on screen, by the name it polls under
        for case in cases:
            for run in range(runs):
                serial += 1
                marker = "/%s%d" % (case.replace("-", ""), serial)
                # A record at rest before each change, as the case asks.
                if kind == "chromium":
                    record.wait_quiet(4)
                elif case == "typed":
                    record.wait_quiet(quiet)
                elif case.endswith("after-write"):
                    # A change of its own first, so that a write comes.
                    record.wait_quiet(3)
                    pages.order(shown, "replace /before%d" % serial)
                    written = record.wait_for("/before%d" % serial, 90)
                    if written is None:
                        print("%s %s: no write to follow" % (kind, case), flush=True)
                        continue
                    while time.time() < written + 1:
                        time.sleep(0.01)
                else:
                    record.wait_quiet(3)
                if case == "replace":
                    changed = time.time()
                    pages.order(shown, "replace " + marker)
                else:
                    if case.startswith("handover"):
                        # Started again with an address, as another program opens a link: the
                        # running browser opens it in a new tab.
                        subprocess.run(handover + [pages.url(marker)], env=browser_env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       timeout=60)
                    else:
                        keyboard.type_address(pages.url(marker))
                    deadline = time.time() + 20
                    while marker not in pages.requested and time.time() < deadline:
                        time.sleep(0.01)
                    changed = pages.requested.get(marker)
                    if changed is None:
                        print("%s %s: the typed address was never requested" % (kind, case),
                              flush=True)
                        continue
                    shown = marker.strip("/")
                written, lacking = record.wait_for(marker, 90, since=changed)
                delay = None if written is None else written - changed
                results.setdefault(case, []).append(delay)
                print("%s %s run %d: %s%s" % (
                    kind, case, run + 1,
                    "never written in 90 s" if delay is None else "%.2f s" % delay,
                    "" if lacking is None else
                    " (a write %.2f s after the change still lacked it)" % (lacking - changed)),
                    flush=True)
    finally:
        stop(browser)
        stop(bus)
        stop(xvfb)
        pages.shutdown()
        shutil.rmtree(home, ignore_errors=True)
    for case, delays in results.items():
        seen = [d for d in delays if d is not None]
        if seen:
            print("%s %s: %d runs, median %.2f s, max %.2f s, min %.2f s%s" % (
                kind, case, len(delays), statistics.median(seen), max(seen), min(seen),
                "" if len(seen) == len(delays) else ", %d never" % (len(delays) - len(seen))),
                flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["chromium", "firefox"])
    parser.add_argument("--cases", nargs="*", help="only these cases")
    parser.add_argument("--quiet", type=float, default=20,
                        help="seconds the Firefox record rests before a typed address")
    args = parser.parse_args()
    for kind in ["chromium", "firefox"]:
        if args.only in (None, kind):
            measure(kind, args.runs, args.quiet, args.cases)


if __name__ == "__main__":
    main()
