/*
 * Starts real browsers for tests inside a desktop made for the run: a virtual screen or
 * compositor, a session bus and, on request, a window manager. The programs that stay up run
 * through BrowserProcess, which puts each one in its own process group so that stopping it also
 * takes its helpers. A desktop brings up its directories, then the screen, then the bus, and
 * environment() describes what is up at that moment, so this order matters. The remaining
 * functions write browser profiles and arguments before a launch, bring windows to the front, and
 * note which pages a browser has fetched.
 */
#include "tests/support/RealBrowsers.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace pf::test {

BrowserProcess::~BrowserProcess()
{
    stop();
}

// True means the program was launched, not that it is ready for use; callers wait for a socket, a
// file or a line of output. A new QProcess replaces the old one here, so an earlier run has to be
// stopped first, as VirtualDisplay does between attempts.
bool BrowserProcess::start(const QString &program, const QStringList &arguments,
                           const QStringList &extraEnvironment)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : extraEnvironment) {
        // Splits at the first equals sign only, so "A=b=c" sets A to "b=c".
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    m_process->setProcessEnvironment(env);
    // Its own group, so that its helper processes go down with it.
    m_process->setChildProcessModifier([] { ::setsid(); });
    m_process->start(program, arguments);
    return m_process->waitForStarted(10000);
}

// Asks the whole group to end, gives the leader five seconds, then kills. Does nothing when no
// process was started or the leader has already exited.
void BrowserProcess::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // setsid() made the child a group leader, so its process id is also the group id, and the
    // negative number signals the whole group. It is kept before waiting because processId() is 0
    // once the process has finished, and kill() with 0 would hit the test's own group.
    const pid_t group = pid_t(m_process->processId());
    ::kill(-group, SIGTERM);
    if (!m_process->waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        m_process->waitForFinished(5000);
    }
    // Helpers that outlived the leader.
    ::kill(-group, SIGKILL);
}

bool BrowserProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Takes what has arrived so far, standard output and error mixed, and removes it from the buffer;
// readLine() draws on the same buffer.
QByteArray BrowserProcess::output()
{
    return m_process ? m_process->readAll() : QByteArray();
}

QByteArray BrowserProcess::readLine(int timeoutMs)
{
    if (!m_process)
        return {};
    // An exit ends the wait too, so a program that dies early doesn't cost the full timeout.
    waitUntil([&] { return m_process->canReadLine() || !running(); }, timeoutMs);
    // Without a complete line, after an exit or a timeout, the caller gets the unfinished text,
    // which may be empty.
    return m_process->canReadLine() ? m_process->readLine() : m_process->readAll();
}

bool BrowserProcess::write(const QByteArray &bytes)
{
    // Waits until the bytes have gone to the pipe, since QProcess otherwise holds them until the
    // event loop turns.
    return m_process && m_process->write(bytes) == bytes.size() && m_process->waitForBytesWritten();
}

bool VirtualDisplay::start()
{
    // The process id spreads parallel test runs over different displays: id 1234 gives 90 + 34 =
    // 124, then 131, 138 and so on below 1000.
    for (int number = 90 + int(::getpid() % 400); number < 1000; number += 7) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        const QString name = QStringLiteral(":%1").arg(number);
        // A server that can't be launched at all would fail with any number, so no other is tried.
        if (!m_server.start(kXvfb, {name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}))
            return false;
        const bool up = waitUntil(
            [&] {
                return !m_server.running() ||
                       QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
            },
            10000);
        // The wait also succeeds when the server exits, for instance because another one took the
        // number first, and the socket seen may then belong to that other server. Only a server
        // still running counts; otherwise the next number is tried.
        if (up && m_server.running()) {
            m_name = name;
            return true;
        }
        m_server.stop();
    }
    return false;
}

bool SessionBus::start(const QStringList &environment)
{
    // With --nofork the daemon remains the direct child, so stop() reaches it, and
    // --print-address=1 puts its address on standard output for the read below.
    if (!m_daemon.start(kDbusDaemon, {"--session", "--nofork", "--print-address=1"}, environment))
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine(10000).trimmed());
    // An empty line after a timeout, or a message printed in place of the address, fails here.
    return m_address.startsWith(QLatin1String("unix:"));
}

QString missingProgram(const QString &path)
{
    return QFile::exists(path) ? QString() : path + QStringLiteral(" is not installed");
}

// Gives the reason for skipping a test, or an empty string when the browser can be run.
QString realBrowserUnavailable(const QString &browser)
{
#if defined(__SANITIZE_ADDRESS__)
    return QStringLiteral("real browsers are not run in a sanitizer build");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Clang reports the sanitizer through __has_feature. The test is nested because a compiler
    // without that feature could not parse the call in the outer condition.
    return QStringLiteral("real browsers are not run in a sanitizer build");
#endif
#endif
    for (const QString &program : {kXvfb, kDbusDaemon, browser})
        if (const QString missing = missingProgram(program); !missing.isEmpty())
            return missing;
    return {};
}

namespace {
const QString kWaylandSocket = QStringLiteral("pf-wayland");
}

bool BrowserDesktop::start(Screen screen)
{
    // The runtime directory is made accessible to its owner alone, as the XDG rules demand of
    // XDG_RUNTIME_DIR.
    if (!m_home.isValid() || !QDir().mkpath(runtimeDir()) ||
        !QFile::setPermissions(runtimeDir(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    if (screen == Screen::X11) {
        if (!m_display.start())
            return false;
    } else if (!m_compositor.start(
                   kWeston,
                   {"--backend=headless-backend.so", "--socket=" + kWaylandSocket, "--idle-time=0"},
                   environment()) ||
               !waitUntil(
                   [&] {
                       // A Wayland socket name is relative to the runtime directory, so that is
                       // where the socket appears.
                       return QFile::exists(runtimeDir() + '/' + kWaylandSocket) ||
                              !m_compositor.running();
                   },
                   20000) ||
               !m_compositor.running()) {
        return false;
    }
    // The bus comes last so that its environment already names the screen; services the daemon
    // launches inherit that environment.
    return m_bus.start(environment());
}

bool BrowserDesktop::startWindowManager()
{
    // Openbox runs its start-up command once it manages the screen.
    const QString ready = home() + QStringLiteral("/window-manager-ready");
    // The file tells when Openbox is in charge. The wait also ends if Openbox exits, hence the
    // last check that it is still running.
    return m_windowManager.start(kOpenbox, {"--startup", "/usr/bin/touch " + ready},
                                 environment()) &&
           waitUntil([&] { return QFile::exists(ready) || !m_windowManager.running(); }, 20000) &&
           m_windowManager.running();
}

QStringList BrowserDesktop::environment() const
{
    QStringList environment = {"HOME=" + home(), "XDG_CONFIG_HOME=" + configHome(),
                               "XDG_RUNTIME_DIR=" + runtimeDir(), "MOZ_CRASHREPORTER_DISABLE=1"};
    // A running compositor decides for Wayland. Before it is up, and on X11, the display name is
    // given instead.
    if (m_compositor.running())
        environment += {"WAYLAND_DISPLAY=" + kWaylandSocket, "MOZ_ENABLE_WAYLAND=1"};
    else
        environment.append("DISPLAY=" + m_display.name());
    // Not yet while the bus itself starts.
    if (!m_bus.address().isEmpty())
        environment.append("DBUS_SESSION_BUS_ADDRESS=" + m_bus.address());
    return environment;
}

// The script reads one command per line and answers each with "ok" or "failed". "front" raises its
// own window; with another first word, the rest of the line is looked for in the window titles.
// Activation is requested again about every 0.2 seconds, for up to 10 seconds, until the window
// manager reports that window as active.
bool OtherWindow::start(const BrowserDesktop &desktop)
{
    // Activated as a pager or a task bar asks, which the window manager always grants.
    static const char script[] = R"(
import sys, time
from Xlib import X, display, protocol
d = display.Display()
root = d.screen().root
atom = d.intern_atom
me = root.create_window(40, 40, 500, 400, 0, d.screen().root_depth,
                        background_pixel=d.screen().white_pixel)
me.set_wm_name('Another program')
me.set_wm_class('another', 'Another')
me.map()
d.sync()

def active():
    p = root.get_full_property(atom('_NET_ACTIVE_WINDOW'), X.AnyPropertyType)
    return p.value[0] if p and len(p.value) else 0

def activate(w):
    end = time.time() + 10
    while time.time() < end:
        ev = protocol.event.ClientMessage(window=w, client_type=atom('_NET_ACTIVE_WINDOW'),
                                          data=(32, [2, X.CurrentTime, 0, 0, 0]))
        root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.flush()
        for _ in range(10):
            if active() == w.id:
                return True
            time.sleep(0.02)
    return False

def find(part):
    p = root.get_full_property(atom('_NET_CLIENT_LIST'), X.AnyPropertyType)
    for w in (p.value if p else []):
        win = d.create_resource_object('window', w)
        name = win.get_full_property(atom('_NET_WM_NAME'), atom('UTF8_STRING'))
        if part in (name.value.decode() if name else (win.get_wm_name() or '')):
            return win
    return None

for line in sys.stdin:
    command, _, arg = line.strip().partition(' ')
    window = me if command == 'front' else find(arg)
    print('ok' if window is not None and activate(window) else 'failed', flush=True)
)";
    return m_process.start(kPython, {"-c", QString::fromLatin1(script)}, desktop.environment()) &&
           toFront();
}

// The line must not contain a line feed: the script would answer twice, and each later command
// would read the reply to an earlier one.
bool OtherWindow::command(const QByteArray &line)
{
    if (!m_process.write(line + '\n'))
        return false;
    // Longer than the script's own 10 seconds, so its "failed" arrives before this gives up.
    return m_process.readLine(15000).startsWith("ok");
}

// True means the program finished in time, whatever its exit code.
bool BrowserDesktop::run(const QString &program, const QStringList &args, int timeoutMs) const
{
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The value is everything after the first equals sign, which keeps a bus address such as
    // "unix:path=/tmp/bus" whole.
    for (const QString &pair : environment())
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    command.setProcessEnvironment(env);
    command.setProcessChannelMode(QProcess::MergedChannels);
    command.start(program, args);
    return command.waitForFinished(timeoutMs);
}

QStringList chromiumArgumentsWithExtension(const QString &userDataDir, const QString &extensionDir,
                                           const QStringList &urls)
{
    QStringList args = chromiumArguments(userDataDir, false, urls);
    // The common arguments switch extensions off, which would defeat the one loaded below. The new
    // argument goes in front, so the URLs stay last.
    args.removeIf([](const QString &a) {
        return a == QLatin1String("--disable-extensions") ||
               a.startsWith(QLatin1String("--remote-debugging"));
    });
    args.prepend("--load-extension=" + extensionDir);
    return args;
}

// Call this after writeFirefoxProfile(), which creates the directory and truncates user.js, and
// would drop the preferences appended here.
void addFirefoxExtension(const QString &profileDir, const QString &extensionDir)
{
    // An unsigned extension from a folder, enabled in the profile without asking.
    QFile prefs(profileDir + QStringLiteral("/user.js"));
    if (prefs.open(QIODevice::Append))
        prefs.write("user_pref(\"xpinstall.signatures.required\", false);\n"
                    "user_pref(\"extensions.autoDisableScopes\", 0);\n"
                    "user_pref(\"extensions.startupScanScopes\", 15);\n");
    QDir().mkpath(profileDir + QStringLiteral("/extensions"));
    // Firefox accepts a file named after the extension's id that holds the path of its folder, so
    // the name has to match the id in the extension's manifest.
    writeFile(profileDir + QStringLiteral("/extensions/browser@pullfront.example"),
              extensionDir.toUtf8());
}

QStringList chromiumArguments(const QString &userDataDir, bool headless, const QStringList &urls)
{
    // Port 0 lets Chromium choose a free debugging port, so several can run at once. A user data
    // directory of its own keeps it apart from a Chromium already running.
    QStringList args = {"--remote-debugging-port=0",
                        "--user-data-dir=" + userDataDir,
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--disable-default-apps",
                        "--disable-extensions",
                        "--disable-breakpad",
                        "--disable-gpu",
                        "--password-store=basic",
                        "--use-mock-keychain",
                        "--disable-features=Translate,MediaRouter,OptimizationHints",
                        "--window-size=800,600"};
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0)
        args.append("--no-sandbox");
    if (headless)
        args.append("--headless");
    return args + urls;
}

void writeFirefoxProfile(const QString &profileDir, int saveIntervalMs)
{
    QDir().mkpath(profileDir);
    QByteArray prefs;
    // The value goes in as written, so a string brings its own quotes: "\"ignore\"" becomes a
    // quoted string, while "false" stays a boolean.
    const auto pref = [&](const char *name, const QByteArray &value) {
        prefs += QByteArray("user_pref(\"") + name + "\", " + value + ");\n";
    };
    pref("browser.sessionstore.interval", QByteArray::number(saveIntervalMs));
    pref("browser.shell.checkDefaultBrowser", "false");
    pref("browser.startup.homepage_override.mstone", "\"ignore\"");
    pref("browser.aboutwelcome.enabled", "false");
    pref("browser.tabs.warnOnClose", "false");
    pref("browser.warnOnQuit", "false");
    pref("browser.newtabpage.enabled", "false");
    pref("browser.newtabpage.activity-stream.feeds.system.topstories", "false");
    pref("browser.newtabpage.activity-stream.feeds.topsites", "false");
    pref("browser.safebrowsing.malware.enabled", "false");
    pref("browser.safebrowsing.phishing.enabled", "false");
    pref("browser.safebrowsing.downloads.enabled", "false");
    pref("browser.safebrowsing.update.enabled", "false");
    pref("datareporting.policy.dataSubmissionEnabled", "false");
    pref("datareporting.healthreport.uploadEnabled", "false");
    pref("toolkit.telemetry.enabled", "false");
    pref("toolkit.telemetry.server", "\"\"");
    pref("app.update.enabled", "false");
    pref("app.normandy.enabled", "false");
    pref("app.shield.optoutstudies.enabled", "false");
    pref("extensions.update.enabled", "false");
    pref("extensions.getAddons.cache.enabled", "false");
    pref("network.captive-portal-service.enabled", "false");
    pref("network.connectivity-service.enabled", "false");
    pref("network.dns.disablePrefetch", "true");
    pref("network.prefetch-next", "false");
    // A loopback address keeps these requests on this machine.
    pref("services.settings.server", "\"http://127.0.0.1:9/\"");
    pref("browser.search.update", "false");
    pref("media.gmp-manager.url", "\"http://127.0.0.1:9/\"");
    pref("identity.fxaccounts.enabled", "false");
    QFile file(profileDir + QStringLiteral("/user.js"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(prefs);
}

QString plainFirefoxProfile(const QString &configHome)
{
    const QString root = configHome + QStringLiteral("/mozilla/firefox");
    const QString profile = root + QStringLiteral("/plain.default");
    // Also creates the parent directory that profiles.ini is written to next. Path in that file is
    // relative to it, because of IsRelative=1.
    writeFirefoxProfile(profile, 15000);
    writeFile(root + QStringLiteral("/profiles.ini"),
              "[Profile0]\nName=plain\nIsRelative=1\nPath=plain.default\n");
    return profile;
}

// Returns false for other requests, which are left to the caller.
bool SeenPages::note(const QByteArray &requestHead)
{
    if (!requestHead.startsWith("GET /seen/"))
        return false;
    const std::lock_guard lock(m_mutex);
    // The prefix is 10 characters long, so index 10 is the page's one-letter name: "GET /seen/b
    // HTTP/1.1" notes 'b'. A head that ends right after the prefix is noted as 'x'.
    m_seen.insert(requestHead.size() > 10 ? requestHead.at(10) : 'x');
    return true;
}

bool SeenPages::shown(char name, int timeoutMs)
{
    return waitUntil(
        [&] {
            // Locked for one look at a time, so note() can get in from another thread between
            // looks.
            const std::lock_guard lock(m_mutex);
            return m_seen.contains(name);
        },
        timeoutMs);
}

} // namespace pf::test
