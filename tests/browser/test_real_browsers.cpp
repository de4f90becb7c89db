// Get Params against real browsers on an X display of their own, used the way a person uses
// them: several windows, a tab opened behind the current one, a private window. The map pages
// come from a server on 127.0.0.1; each page carries its own north value, and every check has two
// pages open and says which one is read.

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpWait.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

// What one press gave.
struct Press
{
    QString url;         // the page read; empty on failure
    QString north;       // its north value
    QString error;       // the message shown, "<cancelled>" for a declined choice
    QStringList offered; // the choice list, when there was one
    bool saved = false;  // read from saved data, with its age shown
};

std::ostream &operator<<(std::ostream &os, const Press &p)
{
    return os << "url=" << p.url.toStdString() << " north=" << p.north.toStdString()
              << " error=" << p.error.toStdString() << " offered=["
              << p.offered.join(", ").toStdString() << "]";
}

class RealBrowserTest : public ::testing::Test
{
protected:
    void startDisplay(const QString &browser)
    {
        if (const QString why = realBrowserUnavailable(browser); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_desktop.start()) << "the home, Xvfb or dbus-daemon did not come up";
        m_env.homeDir = m_desktop.home();
        m_env.xdgConfigHome = m_desktop.configHome();
        m_env.processAlive = BrowserEnvironment::system().processAlive;
    }

    QStringList browserEnvironment() const { return m_desktop.environment(); }

    // Presses once; `pickUrl` answers a choice list.
    Press press(const QString &pickUrl = {})
    {
        Press result;
        const std::unique_ptr<BrowserQuery> query =
            QueryBrowserWindowInfo(systemBrowserSources(m_env));
        std::optional<QueryOutcome> outcome;
        QObject::connect(query.get(), &BrowserQuery::finished,
                         [&](const QueryOutcome &o) { outcome = o; });
        query->start();
        if (!waitUntil([&] { return outcome.has_value(); }, 60000)) {
            result.error = "<no answer>";
            return result;
        }
        BrowserPage page = outcome->page;
        if (outcome->kind == QueryOutcome::Kind::Failed) {
            result.error = outcome->message;
            return result;
        }
        if (outcome->kind == QueryOutcome::Kind::Choose) {
            for (const BrowserPage &p : outcome->choices)
                result.offered.append(p.url);
            const qsizetype at = result.offered.indexOf(pickUrl);
            if (at < 0) {
                result.error = "<cancelled>";
                return result;
            }
            page = outcome->choices.at(at);
        }
        result.url = page.url;
        result.saved = page.savedAt.isValid();
        try {
            result.north = mapParamsOfPage(getBody(m_http, page.url), page.url).north;
        } catch (const Error &e) {
            result.error = e.message();
        }
        return result;
    }

    // Presses until the press gives what `wanted` accepts, at most until the time is up; the
    // last press. A press at most every 200 ms, so that the browser is not kept busy answering;
    // the event loop turns in between.
    Press pressUntil(const std::function<bool(const Press &)> &wanted, int timeoutMs,
                     const QString &pickUrl = {})
    {
        Press last;
        QDeadlineTimer nextPress(0);
        waitUntil(
            [&] {
                if (!nextPress.hasExpired())
                    return false;
                nextPress.setRemainingTime(200);
                last = press(pickUrl);
                return wanted(last);
            },
            timeoutMs);
        return last;
    }

    // Hands a command line to the running Firefox of the profile, as a desktop launcher does.
    void runFirefoxCommand(const QString &profile, const QStringList &args)
    {
        ASSERT_TRUE(m_desktop.run(kFirefox, QStringList{"--profile", profile} + args))
            << "firefox did not hand the command over";
    }

    // Chromium as started from the menu: no remote debugging. Started again while it runs, it
    // hands the address to the running browser, which opens it in a new tab in front.
    QStringList plainChromium(char name) const
    {
        QStringList args =
            chromiumArguments(m_env.xdgConfigHome + "/chromium", false, {page(name)});
        args.removeIf([](const QString &a) { return a.startsWith("--remote-debugging"); });
        return args;
    }

    void handToChromium(char name)
    {
        ASSERT_TRUE(m_desktop.run(kChromium, plainChromium(name), 30000))
            << "chromium did not hand the address over";
    }

    // A Firefox profile as one made from the menu: the browser's own save interval (15 s).
    QString plainFirefoxProfile() { return pf::test::plainFirefoxProfile(m_env.xdgConfigHome); }

    QString page(char name) const { return m_server.url(QStringLiteral("/%1").arg(name)); }
    static QString north(char name) { return QString::number(6670000 + (name - 'a')); }

    // Whether a page has been shown, as its own script reported (after a navigation or a
    // replaceState, the moment the browser has it on screen).
    bool shown(char name, int timeoutMs) { return m_seen.shown(name, timeoutMs); }

    SeenPages m_seen;
    LocalHttpServer m_server{[this](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (m_seen.note(head)) {
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "seen"));
            return;
        }
        const char name = head.size() > 5 ? head.at(5) : 'x';
        const QByteArray body = "<html><head><title>Map " + QByteArray(1, char(name - 32)) +
                                "</title></head><body><form>" + kNorthMarker +
                                QByteArray::number(6670000 + (name - 'a')) + "\">" + kEastMarker +
                                "3385000\">" + kScaleMarker + "16000\"></form>" +
                                "<script>fetch('/seen' + location.pathname)</script>" +
                                // Page n goes on to page m in the same tab, as a person would.
                                (name == 'n' ? "<script>setTimeout(() => location.href = '/m', "
                                               "1500)</script>"
                                             : "") +
                                // Page r moves its own address, as a map page does while panned.
                                (name == 'r' ? "<script>setTimeout(() => { history.replaceState("
                                               "null, '', '/s'); fetch('/seen/s'); }, 1500)"
                                               "</script>"
                                             : "") +
                                "</body></html>";
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", body,
                                         "Content-Type: text/html; charset=utf-8\r\n"));
    }};
    BrowserDesktop m_desktop;
    BrowserEnvironment m_env;
    HttpClient m_http;
};

// A client of the browser's own protocol, as a test drives the browser with it: each call
// waits for its reply.
class TestRpc
{
public:
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params,
                                    QDeadlineTimer deadline)
    {
        std::optional<std::optional<QJsonObject>> reply;
        m_socket.send(method, params,
                      [&](const std::optional<QJsonObject> &result) { reply = result; });
        waitUntil([&] { return reply.has_value(); }, int(deadline.remainingTime()));
        return reply.value_or(std::nullopt);
    }
    JsonRpcSocket m_socket;
};

std::unique_ptr<TestRpc> openSocket(const QUrl &url)
{
    auto rpc = std::make_unique<TestRpc>();
    std::optional<bool> connected;
    rpc->m_socket.open(url, [&](bool ok) { connected = ok; });
    waitUntil([&] { return connected.has_value(); }, 10000);
    if (!connected.value_or(false))
        return nullptr;
    return rpc;
}

} // namespace

TEST_F(RealBrowserTest, ChromiumAskedLiveGivesTheWindowUsedLast)
{
    startDisplay(kChromium);
    if (IsSkipped())
        return;
    BrowserProcess chromium;
    ASSERT_TRUE(chromium.start(
        kChromium, chromiumArguments(m_env.xdgConfigHome + "/chromium", false, {page('a')}),
        browserEnvironment()));
    const QString portFile = m_env.xdgConfigHome + "/chromium/DevToolsActivePort";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(portFile).size() > 0; }, 30000))
        << chromium.output().toStdString();

    const QList<QByteArray> port = readFile(portFile).split('\n');
    const auto devtools = openSocket(QUrl("ws://127.0.0.1:" + QString::fromLatin1(port.value(0)) +
                                          QString::fromLatin1(port.value(1))));
    ASSERT_TRUE(devtools);
    const auto targetOf = [&](const QString &url) {
        QString id;
        waitUntil(
            [&] {
                const auto targets = devtools->call("Target.getTargets", {}, QDeadlineTimer(5000));
                for (const QJsonValue &t :
                     targets ? targets->value("targetInfos").toArray() : QJsonArray())
                    if (t["url"].toString() == url && t["title"].toString().startsWith("Map"))
                        id = t["targetId"].toString();
                return !id.isEmpty();
            },
            20000);
        return id;
    };
    const QString tabA = targetOf(page('a'));
    ASSERT_FALSE(tabA.isEmpty()) << chromium.output().toStdString();

    // A link opened into a background tab: the page on screen is still the one read.
    ASSERT_TRUE(devtools->call("Target.createTarget", {{"url", page('b')}, {"background", true}},
                               QDeadlineTimer(10000)));
    ASSERT_FALSE(targetOf(page('b')).isEmpty());
    Press p = press();
    EXPECT_EQ(p.north, north('a')) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;
    EXPECT_FALSE(p.saved) << p;

    // A second window: both show a map; the window used last (the new one) is read.
    ASSERT_TRUE(devtools->call("Target.createTarget", {{"url", page('c')}, {"newWindow", true}},
                               QDeadlineTimer(10000)));
    ASSERT_FALSE(targetOf(page('c')).isEmpty());
    p = pressUntil([&](const Press &r) { return r.north == north('c'); }, 10000, page('c'));
    EXPECT_EQ(p.north, north('c')) << p;
    EXPECT_FALSE(p.offered.contains(page('b'))) << p;

    // The focus back on the first window: now it is read.
    ASSERT_TRUE(
        devtools->call("Target.activateTarget", {{"targetId", tabA}}, QDeadlineTimer(10000)));
    p = pressUntil([&](const Press &r) { return r.north == north('a'); }, 10000, page('a'));
    EXPECT_EQ(p.north, north('a')) << p;
    EXPECT_FALSE(p.offered.contains(page('b'))) << p;
}

TEST_F(RealBrowserTest, FirefoxAskedLiveGivesTheWindowUsedLast)
{
    startDisplay(kFirefox);
    if (IsSkipped())
        return;
    const QString root = m_env.xdgConfigHome + "/mozilla/firefox";
    const QString profile = root + "/test.default";
    writeFirefoxProfile(profile, 1000);
    writeFile(root + "/profiles.ini", "[Profile0]\nName=test\nIsRelative=1\nPath=test.default\n");
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox,
                              {"--profile", profile, "--remote-debugging-port=0", page('a')},
                              browserEnvironment()));

    // Its remote protocol answers some seconds after the window shows; until then the saved tabs
    // are read, and said to be.
    Press p = pressUntil([&](const Press &r) { return r.error.isEmpty() && !r.saved; }, 45000);
    ASSERT_FALSE(p.saved) << p << "\n" << firefox.output().toStdString();
    ASSERT_TRUE(QFile::exists(profile + "/WebDriverBiDiServer.json"));

    // The test's own session, ended before each press (Firefox serves one at a time).
    const QJsonObject server =
        QJsonDocument::fromJson(readFile(profile + "/WebDriverBiDiServer.json")).object();
    const QUrl bidi(QStringLiteral("ws://127.0.0.1:%1/session").arg(server["ws_port"].toInt()));
    const auto open = [&](const QJsonObject &create, const QString &url) {
        const auto socket = openSocket(bidi);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(
            socket->call("session.new", {{"capabilities", QJsonObject()}}, QDeadlineTimer(10000)));
        const auto created = socket->call("browsingContext.create", create, QDeadlineTimer(10000));
        ASSERT_TRUE(created);
        ASSERT_TRUE(socket->call(
            "browsingContext.navigate",
            {{"context", created->value("context")}, {"url", url}, {"wait", "complete"}},
            QDeadlineTimer(20000)));
        socket->call("session.end", {}, QDeadlineTimer(5000));
    };

    // A tab opened behind the current one.
    open({{"type", "tab"}, {"background", true}}, page('b'));
    p = press();
    EXPECT_EQ(p.north, north('a')) << p;
    EXPECT_FALSE(p.saved) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;

    // A second window: both show a map; the window used last (the new one) is read.
    open({{"type", "window"}}, page('c'));
    p = pressUntil([&](const Press &r) { return r.north == north('c'); }, 10000, page('c'));
    EXPECT_EQ(p.north, north('c')) << p;
    EXPECT_FALSE(p.offered.contains(page('b'))) << p;

    // A private window in front is the one on screen, so it is the one read.
    runFirefoxCommand(profile, {"-private-window", page('d')});
    p = pressUntil([&](const Press &r) { return r.north == north('d'); }, 20000, page('d'));
    EXPECT_EQ(p.north, north('d')) << p;
    EXPECT_FALSE(p.offered.contains(page('b'))) << p;
}

TEST_F(RealBrowserTest, FirefoxReadFromItsSavedTabsSaysHowOldTheyAre)
{
    startDisplay(kFirefox);
    if (IsSkipped())
        return;
    const QString root = m_env.xdgConfigHome + "/mozilla/firefox";
    const QString profile = root + "/test.default";
    // Just started: the tabs are first saved after the save interval, here ten minutes.
    writeFirefoxProfile(profile, 600000);
    writeFile(root + "/profiles.ini", "[Profile0]\nName=test\nIsRelative=1\nPath=test.default\n");
    {
        BrowserProcess firefox;
        ASSERT_TRUE(
            firefox.start(kFirefox, {"--profile", profile, page('a')}, browserEnvironment()));
        const Press p = pressUntil(
            [](const Press &r) { return !r.error.startsWith("Could not establish"); }, 30000);
        const QString notSaved =
            "Firefox runs, but has not saved its tabs since it started.\n" + dropOrPasteHint();
        // Firefox sometimes saves once soon after starting, whatever its interval (seen on a
        // loaded machine). Only a record still missing after the press proves the message due;
        // with a record, the page it holds is the right answer.
        if (QFile::exists(profile + "/sessionstore-backups/recovery.jsonlz4"))
            EXPECT_TRUE(p.error == notSaved || (p.error.isEmpty() && p.north == north('a')))
                << p << "\n"
                << firefox.output().toStdString();
        else
            EXPECT_EQ(p.error, notSaved) << p << "\n" << firefox.output().toStdString();
    }

    writeFirefoxProfile(profile, 500);
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page('a')}, browserEnvironment()));
    Press p = pressUntil([&](const Press &r) { return r.north == north('a'); }, 40000);
    ASSERT_EQ(p.north, north('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_TRUE(p.saved);

    const auto remote = [&](const QStringList &args) { runFirefoxCommand(profile, args); };
    // A new tab, still on the browser's own page.
    remote({"-new-tab", "about:newtab"});
    p = pressUntil([&](const Press &r) { return r.error.startsWith("The page on screen"); }, 60000);
    EXPECT_EQ(p.error, "The page on screen in Firefox is not a web page (about:newtab).") << p;

    // A second window with a map in front of the first: the second is read.
    remote({"-new-window", page('c')});
    p = pressUntil([&](const Press &r) { return r.north == north('c'); }, 60000);
    EXPECT_EQ(p.north, north('c')) << p;
}

// Plain browsers: each press must give what is on screen at the press, read from what the
// browser saved, never the page before a change it has not saved yet. So each check presses
// once, right after the page itself reported that it is on screen.

TEST_F(RealBrowserTest, PlainChromiumIsReadFromItsSessionFiles)
{
    startDisplay(kChromium);
    if (IsSkipped())
        return;
    BrowserProcess chromium;
    ASSERT_TRUE(chromium.start(kChromium, plainChromium('a'), browserEnvironment()));
    Press p = pressUntil([&](const Press &r) { return r.north == north('a'); }, 60000);
    ASSERT_EQ(p.north, north('a')) << p << "\n" << chromium.output().toStdString();
    EXPECT_TRUE(p.saved);

    // Handed over: page n in a new tab in front, page a behind; n goes on to m in its tab.
    handToChromium('n');
    ASSERT_TRUE(shown('m', 60000));
    p = press();
    EXPECT_EQ(p.north, north('m')) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;

    // A page that moves its own address (history.replaceState): the moved address is read.
    handToChromium('r');
    ASSERT_TRUE(shown('s', 60000));
    p = press();
    EXPECT_EQ(p.north, north('s')) << p;
    EXPECT_EQ(press().north, north('s'));
}

TEST_F(RealBrowserTest, PlainFirefoxIsReadFromItsSessionStore)
{
    startDisplay(kFirefox);
    if (IsSkipped())
        return;
    const QString profile = plainFirefoxProfile();
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page('a')}, browserEnvironment()));
    // Its first save comes some seconds after the window shows; each press may wait for the
    // next save.
    Press p = pressUntil([&](const Press &r) { return r.north == north('a'); }, 120000);
    ASSERT_EQ(p.north, north('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_TRUE(p.saved);

    // Handed over: page n in a new tab in front, page a behind; n goes on to m in its tab.
    runFirefoxCommand(profile, {page('n')});
    ASSERT_TRUE(shown('m', 60000));
    p = press();
    EXPECT_EQ(p.north, north('m')) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;

    // A page that moves its own address (history.replaceState): the moved address is read.
    runFirefoxCommand(profile, {page('r')});
    ASSERT_TRUE(shown('s', 60000));
    p = press();
    EXPECT_EQ(p.north, north('s')) << p;
}

// Firefox's saved record holds no time of use for the tab a window shows (it writes the save's
// own moment there), so beside another browser in use it cannot be told which one was used last:
// the choice names the page each browser shows, and never a tab behind.
TEST_F(RealBrowserTest, PlainFirefoxBesidePlainChromiumOffersThePageOnScreenInEach)
{
    startDisplay(kFirefox);
    if (IsSkipped())
        return;
    if (const QString why = realBrowserUnavailable(kChromium); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    BrowserProcess chromium;
    ASSERT_TRUE(chromium.start(kChromium, plainChromium('a'), browserEnvironment()));
    Press p = pressUntil([&](const Press &r) { return r.north == north('a'); }, 60000);
    ASSERT_EQ(p.north, north('a')) << p << "\n" << chromium.output().toStdString();

    const QString profile = plainFirefoxProfile();
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page('b')}, browserEnvironment()));
    p = pressUntil([&](const Press &r) { return r.offered.size() == 2; }, 120000, page('b'));
    EXPECT_EQ(QSet<QString>(p.offered.begin(), p.offered.end()), QSet({page('a'), page('b')}))
        << p << "\n"
        << firefox.output().toStdString();
    EXPECT_EQ(p.north, north('b')) << p;

    // A page opened in Chromium, its first tab now behind.
    handToChromium('c');
    ASSERT_TRUE(shown('c', 60000));
    p = press(page('c'));
    EXPECT_EQ(QSet<QString>(p.offered.begin(), p.offered.end()), QSet({page('c'), page('b')})) << p;
    EXPECT_EQ(p.north, north('c')) << p;

    // A page opened in Firefox, its first tab now behind.
    runFirefoxCommand(profile, {page('d')});
    ASSERT_TRUE(shown('d', 60000));
    p = press(page('d'));
    EXPECT_EQ(QSet<QString>(p.offered.begin(), p.offered.end()), QSet({page('c'), page('d')})) << p;
    EXPECT_EQ(p.north, north('d')) << p;
}
