// The extension and its host in real browsers on an X display of their own. The extension is
// loaded from the source folder (Chromium: --load-extension; Firefox: a pointer file in the
// profile's extension folder), the host registered under a temporary home. The test steers the
// pages from a server on 127.0.0.1: each page reports when it is on screen, then waits for the
// test before it goes on (a navigation, a history.replaceState), so every answer is checked at
// the moment the screen changed, without waiting for anything the browser saves.

#include "browser/BrowserConnect.h"
#include "platform/nativemessaging/HostQuery.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <mutex>
#include <set>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define PF_SANITIZED_BUILD
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_SANITIZED_BUILD
#endif
#endif

using namespace pf;
using namespace pf::test;

namespace {

const QString kExtensionDir = QStringLiteral(PF_EXTENSION_SOURCE_DIR);

class ExtensionBrowserTest : public ::testing::Test
{
protected:
    void startDisplay(const QString &browser)
    {
#ifdef PF_SANITIZED_BUILD
        GTEST_SKIP() << "real browsers are not run in a sanitizer build";
#endif
        for (const QString &program : {kXvfb, kDbusDaemon, browser})
            if (const QString missing = missingProgram(program); !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(runtimeDir()));
        ASSERT_TRUE(QFile::setPermissions(runtimeDir(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(m_display.start()) << "Xvfb did not start";
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon did not start";
    }

    QString runtimeDir() const
    {
        return m_home.path() + "/run";
    }
    QString configHome() const
    {
        return m_home.path() + "/config";
    }

    QStringList browserEnvironment() const
    {
        return {"DISPLAY=" + m_display.name(),
                "HOME=" + m_home.path(),
                "DBUS_SESSION_BUS_ADDRESS=" + m_bus.address(),
                "XDG_CONFIG_HOME=" + configHome(),
                "XDG_RUNTIME_DIR=" + runtimeDir(),
                "MOZ_CRASHREPORTER_DISABLE=1"};
    }

    // The host's manifests as "Connect browsers…" writes them for the user, naming this build's
    // host. Chromium with its user data folder under configHome() reads its own.
    void registerHost()
    {
        ASSERT_EQ(
            installHostManifests(userHostManifests(m_home.path(), configHome(), PF_BROWSER_HOST))
                .size(),
            6);
    }

    // Runs a command of the browser that hands its arguments to the running instance.
    void runCommand(const QString &program, const QStringList &args)
    {
        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &pair : browserEnvironment())
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        command.setProcessEnvironment(env);
        command.setProcessChannelMode(QProcess::MergedChannels);
        command.start(program, args);
        ASSERT_TRUE(command.waitForFinished(20000)) << "the command was not handed over";
    }

    // Every connected browser's windows, the one used last first.
    QList<HostPage> ask()
    {
        BrowserHostQuery query;
        QSignalSpy done(&query, &BrowserHostQuery::finished);
        query.start(runtimeDir() + "/pullfront-browsers", QDeadlineTimer(5000));
        EXPECT_TRUE(done.wait(7000));
        return done.isEmpty() ? QList<HostPage>()
                              : pagesFromAnswers(done.first().first().value<QList<QJsonObject>>());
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

    QString page(const QString &path) const
    {
        return m_server.url(path);
    }

    // The walk through one window, then a second window and a private one.
    void walk(const QString &browserName, const std::function<void(const QString &)> &newWindow,
              const std::function<void(const QString &)> &privateWindow)
    {
        // A loaded machine takes its time to start a browser.
        ASSERT_TRUE(seen("s1", 90000)) << "the first page did not load";
        // The host comes up with the extension, a moment after the window.
        QList<HostPage> pages;
        ASSERT_TRUE(waitUntil([&] { return !(pages = ask()).isEmpty(); }, 45000))
            << "no extension answered";
        ASSERT_EQ(urls(pages), QStringList{page("/s1")});
        EXPECT_EQ(pages[0].browser, browserName);
        EXPECT_EQ(pages[0].title, "Page s1");

        release("s1"); // navigates to /s2
        ASSERT_TRUE(seen("s2"));
        EXPECT_EQ(urls(ask()), QStringList{page("/s2")}) << "at once after a navigation";

        release("s2"); // history.replaceState to /s2-replaced
        ASSERT_TRUE(seen("s2-replaced"));
        EXPECT_EQ(urls(ask()), QStringList{page("/s2-replaced")}) << "at once after replaceState";

        newWindow(page("/w"));
        ASSERT_TRUE(seen("w"));
        pages = ask();
        EXPECT_EQ(urls(pages), QStringList({page("/w"), page("/s2-replaced")}))
            << "the window used last first";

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
    QTemporaryDir m_home;
    VirtualDisplay m_display;
    SessionBus m_bus;
};

} // namespace

TEST_F(ExtensionBrowserTest, Chromium)
{
    startDisplay(kChromium);
    if (IsSkipped())
        return;
    const QString userData = configHome() + "/chromium";
    registerHost();
    QStringList args = chromiumArguments(userData, false, {page("/s1")});
    args.removeAll("--disable-extensions");
    args.append("--load-extension=" + kExtensionDir);
    BrowserProcess chromium;
    ASSERT_TRUE(chromium.start(kChromium, args, browserEnvironment()));
    const QStringList toRunning = {"--user-data-dir=" + userData, "--no-sandbox"};
    walk(
        "Chromium",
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
    if (IsSkipped())
        return;
    registerHost();
    const QString profile = m_home.path() + "/profile";
    writeFirefoxProfile(profile, 15000);
    // An unsigned extension from a folder, enabled in the profile without asking.
    QFile prefs(profile + "/user.js");
    ASSERT_TRUE(prefs.open(QIODevice::Append));
    prefs.write("user_pref(\"xpinstall.signatures.required\", false);\n"
                "user_pref(\"extensions.autoDisableScopes\", 0);\n"
                "user_pref(\"extensions.startupScanScopes\", 15);\n");
    prefs.close();
    ASSERT_TRUE(QDir().mkpath(profile + "/extensions"));
    writeFile(profile + "/extensions/browser@pullfront.example", kExtensionDir.toUtf8());
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page("/s1")}, browserEnvironment()));
    const QStringList toRunning = {"--profile", profile};
    walk(
        "Firefox",
        [&](const QString &url) {
            runCommand(kFirefox, toRunning + QStringList{"-new-window", url});
        },
        [&](const QString &url) {
            runCommand(kFirefox, toRunning + QStringList{"-private-window", url});
        });
    if (HasFailure())
        std::cerr << firefox.output().toStdString();
}
