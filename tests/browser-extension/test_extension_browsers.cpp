// The extension and its host in real browsers on an X display of their own. The extension is
// loaded from the build folder, where it names the host (Chromium: --load-extension; Firefox: a
// pointer file in the profile's extension folder), the host registered under a temporary home. The
// test steers the pages from a server on 127.0.0.1: each page reports when it is on screen, then
// waits for the test before it goes on (a navigation, a history.replaceState), so every answer is
// checked at the moment the screen changed, without waiting for anything the browser saves. Get
// Params is pressed there too, with every source of the browsers' home: it reads the page live and
// ends without waiting for the browser to save its tabs.

#include "browser/BrowserConnect.h"
#include "browser/BrowserQuery.h"
#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/ExtensionSource.h"
#include "platform/browserlink/FirefoxSource.h"
#include "platform/nativemessaging/HostQuery.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <mutex>
#include <optional>
#include <set>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

const QString kExtensionDir = QStringLiteral(PF_EXTENSION_DIR);
const QString kManifest = QStringLiteral(PF_BROWSER_HOST_NAME ".json");

// A Get Params press: the page it read, how it named it, and how long it took.
struct Press
{
    QString url;
    QString described;
    bool live = false;
    qint64 ms = 0;
};

class ExtensionBrowserTest : public ::testing::Test
{
protected:
    void startDisplay(const QString &browser)
    {
        if (const QString why = realBrowserUnavailable(browser); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_desktop.start()) << "the home, Xvfb or dbus-daemon did not come up";
    }

    // The host's manifests as "Connect browsers…" writes them for the user, naming this build's
    // host, for the browsers installed here. Chromium with its user data folder under
    // configHome() reads its own.
    void registerHost()
    {
        const QStringList written = installHostManifests(
            userHostManifests({m_desktop.home(), m_desktop.configHome(),
                               qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts)},
                              PF_BROWSER_HOST));
        ASSERT_TRUE(
            written.contains(m_desktop.home() + "/.mozilla/native-messaging-hosts/" + kManifest))
            << written.join(' ').toStdString();
        ASSERT_TRUE(written.contains(m_desktop.configHome() + "/chromium/NativeMessagingHosts/" +
                                     kManifest))
            << written.join(' ').toStdString();
    }

    QString hostDir() const { return m_desktop.runtimeDir() + "/pullfront-browsers"; }

    // Runs a command of the browser that hands its arguments to the running instance.
    void runCommand(const QString &program, const QStringList &args)
    {
        ASSERT_TRUE(m_desktop.run(program, args)) << "the command was not handed over";
    }

    // Every connected browser's windows, the one used last first.
    QList<HostPage> ask()
    {
        BrowserHostQuery query;
        QSignalSpy done(&query, &BrowserHostQuery::finished);
        query.start(hostDir(), QDeadlineTimer(5000));
        EXPECT_TRUE(done.wait(7000));
        return done.isEmpty() ? QList<HostPage>()
                              : pagesFromAnswers(done.first().first().value<QList<QJsonObject>>());
    }

    // Get Params as the window asks: the extension and every other source of this home's
    // browsers, the saved records among them.
    std::optional<Press> press()
    {
        BrowserEnvironment env = BrowserEnvironment::system();
        env.homeDir = m_desktop.home();
        env.xdgConfigHome = m_desktop.configHome();
        env.hostDir = hostDir();
        const std::unique_ptr<BrowserQuery> query =
            QueryBrowserWindowInfo(systemBrowserSources(env));
        std::optional<QueryOutcome> outcome;
        QObject::connect(query.get(), &BrowserQuery::finished,
                         [&](const QueryOutcome &o) { outcome = o; });
        QElapsedTimer clock;
        clock.start();
        query->start();
        if (!waitUntil([&] { return outcome.has_value(); }, 60000) ||
            outcome->kind != QueryOutcome::Kind::Page)
            return std::nullopt;
        return Press{outcome->page.url,
                     describePage(outcome->page, QDateTime::currentDateTimeUtc()),
                     outcome->page.isLive(), clock.elapsed()};
    }

    // Presses until the extension answers in its time with `url`: a press on a loaded machine
    // may miss the extension's 200 ms and fall back to the saved record. Each press that gets
    // the live answer must end without waiting for the browser to save.
    void expectLivePress(const QString &url, const QString &browser, qint64 saveDelayMs)
    {
        std::optional<Press> last;
        const bool live = waitUntil(
            [&] {
                last = press();
                return last && last->live && last->url == url;
            },
            60000);
        ASSERT_TRUE(live) << "no live press read " << url.toStdString()
                          << "; last: " << (last ? last->described.toStdString() : "no page");
        EXPECT_TRUE(last->described.endsWith("(" + browser + ", live)"))
            << last->described.toStdString();
        EXPECT_LT(last->ms, saveDelayMs) << "the press waited for the saved record";
    }

    static QStringList urls(const QList<HostPage> &pages)
    {
        QStringList list;
        for (const HostPage &p : pages)
            list.append(p.url);
        return list;
    }

    bool seen(const QString &name, int timeoutMs = 30000)
    {
        const QByteArray wanted = "GET /seen/" + name.toUtf8() + " ";
        return waitUntil(
            [&] {
                for (const QByteArray &head : m_server.requests())
                    if (head.startsWith(wanted))
                        return true;
                return false;
            },
            timeoutMs);
    }

    void release(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(name.toStdString());
    }

    QString page(const QString &path) const { return m_server.url(path); }

    // The walk through one window, then a second window and a private one.
    void walk(const QString &browserName, qint64 saveDelayMs,
              const std::function<void(const QString &)> &newWindow,
              const std::function<void(const QString &)> &privateWindow)
    {
        // A loaded machine takes its time to start a browser.
        ASSERT_TRUE(seen("s1", 90000)) << "the first page did not load";
        // The host comes up with the extension, a moment after the window.
        QList<HostPage> pages;
        ASSERT_TRUE(waitUntil([&] { return !(pages = ask()).isEmpty(); }, 45000))
            << "no extension answered";
        ASSERT_EQ(urls(pages), QStringList{page("/s1")});
        // Both give their brands; none at all would pass for Chromium.
        EXPECT_FALSE(pages[0].brands.isEmpty());
        EXPECT_EQ(ExtensionSource::browserName(pages[0].brands), browserName)
            << pages[0].brands.join(", ").toStdString();
        EXPECT_EQ(pages[0].title, "Page s1");
        expectLivePress(page("/s1"), browserName, saveDelayMs);

        release("s1"); // navigates to /s2
        ASSERT_TRUE(seen("s2"));
        EXPECT_EQ(urls(ask()), QStringList{page("/s2")}) << "at once after a navigation";
        expectLivePress(page("/s2"), browserName, saveDelayMs);

        release("s2"); // history.replaceState to /s2-replaced
        ASSERT_TRUE(seen("s2-replaced"));
        EXPECT_EQ(urls(ask()), QStringList{page("/s2-replaced")}) << "at once after replaceState";
        expectLivePress(page("/s2-replaced"), browserName, saveDelayMs);

        newWindow(page("/w"));
        ASSERT_TRUE(seen("w"));
        pages = ask();
        EXPECT_EQ(urls(pages), QStringList({page("/w"), page("/s2-replaced")}))
            << "the window used last first";
        expectLivePress(page("/w"), browserName, saveDelayMs);

        privateWindow(page("/p"));
        ASSERT_TRUE(seen("p"));
        pages = ask();
        EXPECT_FALSE(urls(pages).contains(page("/p"))) << "a private window is left out";
        EXPECT_TRUE(urls(pages).contains(page("/w")));
    }

    // Pages named by their path. Each says when it is on screen (/seen/<name>); s1 and s2 then
    // wait for the test (/wait/<name>) before they navigate on or replace their address.
    LocalHttpServer m_server{[this](const QByteArray &head, LocalHttpServer::Connection &c) {
        const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
        if (path.startsWith("/seen/")) {
            c.send(LocalHttpServer::response("HTTP/1.1 204 No Content", {}));
            return;
        }
        if (path.startsWith("/wait/")) {
            const std::string name = path.mid(6).toStdString();
            while (c.pause(20)) {
                std::lock_guard lock(m_mutex);
                if (m_released.count(name))
                    break;
            }
            c.send(LocalHttpServer::response("HTTP/1.1 204 No Content", {}));
            return;
        }
        const QByteArray name = path.mid(1);
        if (name.isEmpty() || name.contains('.')) {
            c.send(LocalHttpServer::response("HTTP/1.1 404 Not Found", {}));
            return;
        }
        QByteArray script = "fetch('/seen/" + name + "');";
        if (name == "s1")
            script += "fetch('/wait/s1').then(() => { location.href = '/s2'; });";
        if (name == "s2")
            script += "fetch('/wait/s2').then(() => { history.replaceState(null, '', "
                      "'/s2-replaced'); fetch('/seen/s2-replaced'); });";
        const QByteArray body = "<html><head><title>Page " + name + "</title></head><body>" + name +
                                "<script>addEventListener('load', () => {" + script +
                                "});</script></body></html>";
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", body,
                                         "Content-Type: text/html; charset=utf-8\r\n"
                                         "Cache-Control: no-store\r\n"));
    }};
    std::mutex m_mutex;
    std::set<std::string> m_released;
    BrowserDesktop m_desktop;
};

} // namespace

TEST_F(ExtensionBrowserTest, Chromium)
{
    startDisplay(kChromium);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString userData = m_desktop.configHome() + "/chromium";
    registerHost();
    BrowserProcess chromium;
    ASSERT_TRUE(chromium.start(
        kChromium, chromiumArgumentsWithExtension(userData, kExtensionDir, {page("/s1")}),
        m_desktop.environment()));
    const QStringList toRunning = {"--user-data-dir=" + userData, "--no-sandbox"};
    walk(
        "Chromium", pf::knownBrowserOfBrands({"Chromium"})->saveDelays.longestMs,
        [&](const QString &url) {
            runCommand(kChromium, toRunning + QStringList{"--new-window", url});
        },
        [&](const QString &url) {
            runCommand(kChromium, toRunning + QStringList{"--incognito", url});
        });
    if (HasFailure())
        std::cerr << chromium.output().toStdString();
}

TEST_F(ExtensionBrowserTest, Firefox)
{
    startDisplay(kFirefox);
    if (IsSkipped() || HasFatalFailure())
        return;
    registerHost();
    // Where Get Params finds the profile, so that its saved record is waited for unless the
    // extension answers.
    const QString root = m_desktop.configHome() + "/mozilla/firefox";
    const QString profile = root + "/test.default";
    writeFirefoxProfile(profile, 15000);
    writeFile(root + "/profiles.ini", "[Profile0]\nName=test\nIsRelative=1\nPath=test.default\n");
    addFirefoxExtension(profile, kExtensionDir);
    BrowserProcess firefox;
    ASSERT_TRUE(
        firefox.start(kFirefox, {"--profile", profile, page("/s1")}, m_desktop.environment()));
    const QStringList toRunning = {"--profile", profile};
    walk(
        "Firefox", pf::knownFirefox().saveDelays.longestMs,
        [&](const QString &url) {
            runCommand(kFirefox, toRunning + QStringList{"-new-window", url});
        },
        [&](const QString &url) {
            runCommand(kFirefox, toRunning + QStringList{"-private-window", url});
        });
    if (HasFailure())
        std::cerr << firefox.output().toStdString();
}
