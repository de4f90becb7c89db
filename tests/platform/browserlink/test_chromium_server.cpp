/*
 * Checks how the open pages of a Chromium browser are read over its DevTools port. The first two
 * tests feed text straight to the parsers of the port file and of the target list. The others put
 * a DevToolsActivePort entry into a temporary config folder, build the servers from an environment
 * that points there, and go through a BrowserConversation: setLink first, then requestData. The
 * replay test answers from a recorded JSON file, and the disabled test at the end writes that file
 * by sending the same reading through a recorder to a real browser.
 */
#include "platform/browserlink/BrowserLink.h"
#include "platform/browserlink/ChromiumServer.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "tests/platform/browserlink/FakeDevTools.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pf;

// The first line must hold a port from 1 to 65535 and the second a path under /devtools/browser/.
// Blanks and a carriage return around either are dropped, so " 1 \r\n" gives 1. The value 65536 is
// one more than a quint16 holds and must be refused, not wrapped to 0.
TEST(DevToolsActivePort, GivesThePortAndTheBrowserSocketPath)
{
    struct Case
    {
        QByteArray file;
        quint16 port; // 0: refused
        QString path;
    };
    const QList<Case> cases = {
        {"9222\n/devtools/browser/abc-1\n", 9222, "/devtools/browser/abc-1"},
        {"35577\n/devtools/browser/e0\n", 35577, "/devtools/browser/e0"},
        {" 1 \r\n/devtools/browser/x\r\n", 1, "/devtools/browser/x"},
        {"9222\n", 0, {}},
        {"9222\n/devtools/page/abc\n", 0, {}},
        {"9222\n/devtools/browser/x?y\n", 0, {}},
        {"0\n/devtools/browser/x\n", 0, {}},
        {"65536\n/devtools/browser/x\n", 0, {}},
        {"port\n/devtools/browser/x\n", 0, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        const std::optional<DevToolsEndpoint> endpoint = parseDevToolsActivePort(c.file);
        // 0 is free to mark a refusal, since a file that names port 0 has to be refused as well.
        if (c.port == 0) {
            EXPECT_FALSE(endpoint) << c.file.constData();
            continue;
        }
        // ASSERT and not EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(endpoint) << c.file.constData();
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->browserPath, c.path);
    }
}

// Three of the seven targets remain. W and F are not of type page, D has a devtools: address, and
// one page has no id. The chrome: address of N does not rule it out.
TEST(DevToolsTargetList, KeepsThePagesInOrderWithoutTheBrowsersOwnTools)
{
    // In a raw string the backslashes reach the JSON parser, so the address and title of A hold
    // plain quotes once decoded.
    const QByteArray list = R"([
        {"type":"service_worker","id":"W","url":"chrome-extension://x/sw.js","title":"sw"},
        {"type":"page","id":"A","url":"http://127.0.0.1/map?a=\"1\"","title":"Map \"1\""},
        {"type":"page","id":"D","url":"devtools://devtools/bundled/devtools_app.html?x","title":"DevTools"},
        {"type":"page","id":"N","url":"chrome://newtab/","title":"New Tab"},
        {"type":"iframe","id":"F","url":"http://x/frame"},
        {"type":"page","url":"http://no-id/"},
        {"type":"page","id":"B","url":"https://older/","title":"Older"}])";
    const std::optional<QList<DevToolsTarget>> targets = pageTargetsOfList(list);
    ASSERT_TRUE(targets);
    // One string per target lets a single comparison check the number, the order and the three
    // fields.
    QStringList seen;
    for (const DevToolsTarget &t : *targets)
        seen.append(t.id + " " + t.url + " " + t.title);
    EXPECT_EQ(seen, QStringList({"A http://127.0.0.1/map?a=\"1\" Map \"1\"",
                                 "N chrome://newtab/ New Tab", "B https://older/ Older"}));

    // Not JSON at all, an object where an array is due, and an array that is cut short.
    for (const QByteArray &bad :
         {QByteArray("garbage"), QByteArray("{\"type\":\"page\"}"), QByteArray("[1, \"x\"")})
        EXPECT_FALSE(pageTargetsOfList(bad)) << bad.constData();
    // An empty array is a valid answer with no pages, which a caller can tell from the nullopt of
    // an unreadable list.
    const std::optional<QList<DevToolsTarget>> none = pageTargetsOfList("[]");
    EXPECT_TRUE(none && none->isEmpty());
}

// A well-formed port file is not enough for a link: something that speaks DevTools must answer on
// the port it names.
TEST(ChromiumServer, LinksOnlyToABrowserThatListens)
{
    QTemporaryDir home;
    BrowserEnvironment env;
    env.homeDir = home.path();
    env.xdgConfigHome = home.path() + "/config";
    const QString dir = env.xdgConfigHome + "/chromium";
    QDir().mkpath(dir);
    const QString portFile = dir + "/DevToolsActivePort";

    // Nobody listens on a port of a server that has gone; a plain HTTP server is no DevTools.
    quint16 closedPort = 0;
    {
        // The inner block ends this server before its port is used, so the number has to be copied
        // out while the server lives.
        pf::test::LocalHttpServer gone(
            [](const QByteArray &, pf::test::LocalHttpServer::Connection &) {});
        closedPort = gone.port();
    }
    // This one stays alive through the loop. A connection to it succeeds and the refusal comes
    // only with the 404, which is a different failure from a closed port.
    pf::test::LocalHttpServer plain(
        [](const QByteArray &, pf::test::LocalHttpServer::Connection &c) {
            c.send(pf::test::LocalHttpServer::response("HTTP/1.1 404 Not Found", ""));
        });
    QElapsedTimer clock;
    clock.start();
    for (const quint16 port : {closedPort, plain.port()}) {
        QFile f(portFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(port) + "\n/devtools/browser/x\n");
        // Closing flushes the buffer of the QFile, so the conversation finds the complete text.
        f.close();
        BrowserConversation conversation(systemBrowserServers(env));
        EXPECT_FALSE(conversation.setLink("Chrome", kWindowInfoTopic)) << port;
    }
    // A FIFO in place of the file is never opened, so nothing waits for a writer.
    QFile::remove(portFile);
    // mkfifo fails when the name is taken, which is why the regular file is removed first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(portFile).constData(), 0600), 0);
    BrowserConversation conversation(systemBrowserServers(env));
    EXPECT_FALSE(conversation.setLink("Chrome", kWindowInfoTopic));
    // The clock has run since before the loop: one connect timeout for each of the two ports and a
    // second for everything else, with no allowance for the FIFO.
    EXPECT_LT(clock.elapsed(), 2 * ChromiumServer::kConnectTimeoutMs + 1000);
}

namespace {

// The pages that the Chromium family's source reads for an environment.
QList<BrowserPage> chromiumPages(const BrowserEnvironment &env)
{
    // A refused link and a failed request both come back as an empty list, so callers have to
    // check the content or the size.
    BrowserConversation conversation(systemBrowserServers(env));
    // The service is asked for as "Chrome", while the pages it returns carry the name "Chromium".
    if (!conversation.setLink("Chrome", kWindowInfoTopic))
        return {};
    const std::optional<BrowserAnswer> answer = conversation.requestData(kWindowInfoItem);
    return answer ? answer->pages : QList<BrowserPage>();
}

// A home whose Chromium listens where the file says.
struct ChromiumHome
{
    // Deletes the folder when destroyed, so a ChromiumHome must outlive the reading that uses its
    // env.
    QTemporaryDir home;
    BrowserEnvironment env;

    explicit ChromiumHome(const QByteArray &activePortFile)
    {
        env.homeDir = home.path();
        env.xdgConfigHome = home.path() + "/config";
        QDir().mkpath(env.xdgConfigHome + "/chromium");
        pf::test::writeFile(env.xdgConfigHome + "/chromium/DevToolsActivePort", activePortFile);
    }
};

// Shared by the two tests below: the replay reads it and the disabled test overwrites it.
const QString kRecording = pf::test::fixturesDir() + "/devtools_chromium.json";

} // namespace

// One window of a real Chromium on an X display: map A on screen, map B in a tab behind it.
// Replayed from its recorded replies (kRecording), the reading tells the two apart.
TEST(ChromiumServer, TellsTheTabOnScreenFromTheTabBehindAsARecordedChromiumAnswered)
{
    // A missing or malformed file also ends up as an empty object here, so the check that follows
    // catches both.
    const QJsonObject recording =
        QJsonDocument::fromJson(pf::test::readFile(kRecording)).object();
    ASSERT_FALSE(recording.isEmpty()) << kRecording.toStdString();
    pf::test::FakeDevTools chromium(recording);
    ChromiumHome home(chromium.activePortFile());

    QStringList read;
    // Given several strings at once, arg fills the markers in one pass, so a title that contains
    // "%3" would not be filled in again.
    for (const BrowserPage &page : chromiumPages(home.env))
        read << QStringLiteral("%1 \"%2\" %3 %4 %5")
                    .arg(page.browser, page.title, page.url,
                         page.visible ? QStringLiteral("visible") : QStringLiteral("hidden"),
                         page.focused ? QStringLiteral("focused") : QStringLiteral("unfocused"));
    // In the browser's order: the tab opened last comes first, though it is not on screen.
    EXPECT_EQ(read.join('\n').toStdString(),
              "Chromium \"Map B\" http://127.0.0.1:8000/b hidden unfocused\n"
              "Chromium \"Map A\" http://127.0.0.1:8000/a visible focused");
    // A request the recording lacks means the requests changed: record again (below).
    EXPECT_TRUE(chromium.unanswered().isEmpty()) << chromium.unanswered().join('\n').toStdString();
}

// Makes kRecording from the Chromium of this machine, through the code's own requests. Run by
// hand after the requests change: test_chromium_server --gtest_also_run_disabled_tests
// --gtest_filter='*RecordTheReplies*'
TEST(ChromiumServer, DISABLED_RecordTheRepliesOfTheRealChromium)
{
    using namespace pf::test;
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    // In "GET /a HTTP/1.1" the character at index 5 is 'a' (97), and 97 - 32 is 'A', which makes
    // the title "Map A". A shorter head falls back to 'x'.
    LocalHttpServer pages([](const QByteArray &head, LocalHttpServer::Connection &c) {
        const char name = head.size() > 5 ? head.at(5) : 'x';
        c.send(LocalHttpServer::response(
            "HTTP/1.1 200 OK",
            "<html><head><title>Map " + QByteArray(1, char(name - 32)) + "</title></head></html>",
            "Content-Type: text/html\r\n"));
    });
    QTemporaryDir home;
    const QString dataDir = home.path() + "/chromium";
    BrowserProcess browser;
    ASSERT_TRUE(browser.start(kChromium, chromiumArguments(dataDir, false, {pages.url("/a")}),
                              {"DISPLAY=" + display.name(), "HOME=" + home.path()}));
    // Each poll makes a new QFileInfo because an existing one caches the size. A file that does
    // not exist yet has size 0.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(dataDir + "/DevToolsActivePort").size() > 0; },
                          30000));
    const std::optional<DevToolsEndpoint> real =
        parseDevToolsActivePort(readFile(dataDir + "/DevToolsActivePort"));
    ASSERT_TRUE(real);

    // Map B opened in a tab behind map A; both loaded.
    JsonRpcSocket control(nullptr);
    // Connects to the browser itself before the recorder exists, so these set-up calls stay out of
    // the recording.
    ASSERT_TRUE(control.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(real->port).arg(real->browserPath)),
        QDeadlineTimer(10000)));
    ASSERT_TRUE(control.call("Target.createTarget",
                             {{"url", pages.url("/b")}, {"background", true}},
                             QDeadlineTimer(10000)));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The titles show that the pages have loaded. A failed call counts as no maps and the
            // polling goes on.
            const auto targets = control.call("Target.getTargets", {}, QDeadlineTimer(5000));
            int maps = 0;
            for (const QJsonValue &t : targets ? targets->value("targetInfos").toArray() : QJsonArray())
                maps += t["title"].toString().startsWith("Map ") ? 1 : 0;
            return maps == 2;
        },
        30000));

    // The recorder gets the real port and path, while the reader gets the recorder's own port
    // file, so the requests of the reading pass through the recorder.
    FakeDevTools recorder(real->port, real->browserPath);
    ChromiumHome reader(recorder.activePortFile());
    const QList<BrowserPage> read = chromiumPages(reader.env);
    // Ends the test before anything is written, so a reading that missed a map leaves the existing
    // recording as it was.
    ASSERT_EQ(read.size(), 2);
    // The reading can finish while replies are still on their way; a recording taken now would
    // lack them.
    ASSERT_TRUE(waitUntil([&] { return recorder.pendingReplies() == 0; }, 10000));

    // Fixed ports, so that the expected addresses are literals.
    QString text = QString::fromUtf8(QJsonDocument(recorder.recording()).toJson());
    text.replace(QStringLiteral("127.0.0.1:%1").arg(pages.port()), "127.0.0.1:8000");
    text.replace(QStringLiteral("127.0.0.1:%1").arg(real->port), "127.0.0.1:9222");
    writeFile(kRecording, text.toUtf8());
}
