#include "platform/browserlink/BrowserLink.h"
#include "platform/browserlink/ChromiumServer.h"
#include "tests/platform/net/LocalHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pf;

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
        if (c.port == 0) {
            EXPECT_FALSE(endpoint) << c.file.constData();
            continue;
        }
        ASSERT_TRUE(endpoint) << c.file.constData();
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->browserPath, c.path);
    }
}

TEST(DevToolsTargetList, KeepsThePagesInOrderWithoutTheBrowsersOwnTools)
{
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
    QStringList seen;
    for (const DevToolsTarget &t : *targets)
        seen.append(t.id + " " + t.url + " " + t.title);
    EXPECT_EQ(seen, QStringList({"A http://127.0.0.1/map?a=\"1\" Map \"1\"",
                                 "N chrome://newtab/ New Tab", "B https://older/ Older"}));

    for (const QByteArray &bad :
         {QByteArray("garbage"), QByteArray("{\"type\":\"page\"}"), QByteArray("[1, \"x\"")})
        EXPECT_FALSE(pageTargetsOfList(bad)) << bad.constData();
    const std::optional<QList<DevToolsTarget>> none = pageTargetsOfList("[]");
    EXPECT_TRUE(none && none->isEmpty());
}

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
        pf::test::LocalHttpServer gone(
            [](const QByteArray &, pf::test::LocalHttpServer::Connection &) {});
        closedPort = gone.port();
    }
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
        f.close();
        BrowserConversation conversation(systemBrowserServers(env));
        EXPECT_FALSE(conversation.setLink("Chrome", kWindowInfoTopic)) << port;
    }
    // A FIFO in place of the file is never opened, so nothing waits for a writer.
    QFile::remove(portFile);
    ASSERT_EQ(::mkfifo(QFile::encodeName(portFile).constData(), 0600), 0);
    BrowserConversation conversation(systemBrowserServers(env));
    EXPECT_FALSE(conversation.setLink("Chrome", kWindowInfoTopic));
    EXPECT_LT(clock.elapsed(), 2 * ChromiumServer::kConnectTimeoutMs + 1000);
}
