#pragma once

// Real browsers from the distribution for tests: an X server of their own (Xvfb), Chromium and
// Firefox ESR started with fresh profiles and every network feature that would leave the machine
// switched off. Each process runs in a process group of its own, which goes down with the object.

#include <QByteArray>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace pf::test {

// A started program; its whole process group is stopped on destruction.
class BrowserProcess
{
public:
    BrowserProcess() = default;
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess &) = delete;
    BrowserProcess &operator=(const BrowserProcess &) = delete;

    // False when the program could not be started.
    bool start(const QString &program, const QStringList &arguments,
               const QStringList &extraEnvironment = {});
    void stop();
    bool running() const;
    QByteArray output();
    // Its output up to the end of its next line (or all it wrote before it ended or timeoutMs
    // passed).
    QByteArray readLine(int timeoutMs);
    // To its standard input.
    bool write(const QByteArray &bytes);

private:
    std::unique_ptr<QProcess> m_process;
};

// An X display of its own: Xvfb on the first free number.
class VirtualDisplay
{
public:
    // Empty name when Xvfb is missing or did not come up.
    bool start();
    QString name() const { return m_name; }

private:
    BrowserProcess m_server;
    QString m_name;
};

// A D-Bus session bus of its own: Firefox hands a command line to its running instance over it.
// The services it starts (the accessibility bus, dconf) run in `environment`, the home of the
// test's desktop, never in the home of the user who runs the tests.
class SessionBus
{
public:
    bool start(const QStringList &environment);
    QString address() const { return m_address; }

private:
    BrowserProcess m_daemon;
    QString m_address;
};

// Empty when found, else why the test cannot run (for GTEST_SKIP).
QString missingProgram(const QString &path);

// Why a browser cannot be run here (for GTEST_SKIP), or empty: it, Xvfb or dbus-daemon is
// missing, or this is a sanitizer build. The browsers themselves are not built with the
// sanitizers, and the slower instrumented program would only stretch the waits for them; the code
// the real-browser tests drive runs under the sanitizers in the tests with fake browsers.
QString realBrowserUnavailable(const QString &browser);

// Where a test's browsers run: a home of their own (configuration and runtime folders in it), an
// X display or a Wayland compositor, and a D-Bus session bus.
class BrowserDesktop
{
public:
    enum class Screen { X11, Wayland };
    // False when the home, the display (Xvfb, or a headless weston whose browsers draw through
    // Wayland) or dbus-daemon did not come up.
    bool start(Screen screen = Screen::X11);
    // Openbox on the display, as on a user's desktop: it gives the focus to the window brought to
    // the front. False when it did not come up.
    bool startWindowManager();
    // The X display; empty on Wayland.
    QString display() const { return m_display.name(); }
    QString home() const { return m_home.path(); }
    QString configHome() const { return m_home.path() + QStringLiteral("/config"); }
    // The user's runtime folder (XDG_RUNTIME_DIR), closed to others as the system makes it.
    QString runtimeDir() const { return m_home.path() + QStringLiteral("/run"); }
    // The session bus: the desktop's accessibility bus is started on it when first asked for.
    QString busAddress() const { return m_bus.address(); }
    // The browsers' environment, added to the test's own: display, home, bus, folders.
    QStringList environment() const;
    // Runs a command in that environment to its end, as a launcher hands a command line to a
    // running browser. False when it did not end in time.
    bool run(const QString &program, const QStringList &args, int timeoutMs = 20000) const;

private:
    QTemporaryDir m_home;
    VirtualDisplay m_display;
    SessionBus m_bus;
    BrowserProcess m_windowManager;
    BrowserProcess m_compositor; // Wayland
};

// A plain window of another program on a desktop with a window manager, and the user's hand on
// the window manager: brings a window to the front as a click on it does.
class OtherWindow
{
public:
    // Shows the window, in front.
    bool start(const BrowserDesktop &desktop);
    bool toFront() { return command("front"); }
    // The window whose title holds `titlePart`.
    bool activate(const QString &titlePart) { return command("activate " + titlePart.toUtf8()); }

private:
    bool command(const QByteArray &line);

    BrowserProcess m_process;
};

inline const QString kChromium = QStringLiteral("/usr/bin/chromium");
inline const QString kFirefox = QStringLiteral("/usr/bin/firefox-esr");
inline const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");
inline const QString kDbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
inline const QString kAtspiBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
inline const QString kOpenbox = QStringLiteral("/usr/bin/openbox");
inline const QString kWeston = QStringLiteral("/usr/bin/weston");
inline const QString kWestonClient = QStringLiteral("/usr/bin/weston-simple-shm");
inline const QString kPython = QStringLiteral("/usr/bin/python3");

// Arguments of a Chromium with remote debugging on a free port, the given user data folder and
// nothing that reaches the network; --headless when no display is given.
QStringList chromiumArguments(const QString &userDataDir, bool headless, const QStringList &urls);

// Writes a Firefox profile folder whose preferences keep the browser off the network and save
// its open tabs every saveIntervalMs.
void writeFirefoxProfile(const QString &profileDir, int saveIntervalMs);

// A Firefox profile as one made from the menu, listed in profiles.ini under configHome: the
// browser's own save interval (15 s). Its folder.
QString plainFirefoxProfile(const QString &configHome);

// Pullfront's browser extension from its source folder: Chromium's unpacked-extension route
// (arguments of a Chromium without remote debugging, so only the extension answers live), and
// for Firefox a pointer file in the profile, enabled without asking.
QStringList chromiumArgumentsWithExtension(const QString &userDataDir, const QString &extensionDir,
                                           const QStringList &urls);
void addFirefoxExtension(const QString &profileDir, const QString &extensionDir);

// The test pages that have reported themselves on screen: a page's script asks the test's server
// for /seen/<name> the moment the browser shows it. Noted on the server's thread, waited for on
// the test's.
class SeenPages
{
public:
    // Notes the page that a request for /seen/<name> names; false for any other request.
    bool note(const QByteArray &requestHead);
    bool shown(char name, int timeoutMs);

private:
    std::mutex m_mutex;
    QSet<char> m_seen;
};

} // namespace pf::test
