#include "platform/browserlink/BrowserLink.h"
#include "platform/browserlink/ChromiumServer.h"
#include "tests/platform/net/LocalHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;
using pf::test::LocalHttpServer;

namespace {

// A DevTools endpoint whose /json/list answer the test chooses.
struct FakeDevTools
{
    QByteArray list;
    bool versionAnswers = true;
    bool listHangs = false;
    LocalHttpServer server{[this](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /json/version "))
            c.send(versionAnswers
                       ? LocalHttpServer::response("HTTP/1.1 200 OK", "{\"Browser\":\"Fake\"}")
                       : LocalHttpServer::response("HTTP/1.1 404 Not Found", ""));
        else if (head.startsWith("GET /json/list ") && listHangs)
            while (c.pause(50)) {
            }
        else if (head.startsWith("GET /json/list "))
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK", list));
        else
            c.send(LocalHttpServer::response("HTTP/1.1 404 Not Found", ""));
    }};
};

class ChromiumServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.homeDir = m_home.path();
        m_env.xdgConfigHome = m_home.path() + "/config";
    }

    void writePortFile(const QString &browserDir, const QByteArray &content)
    {
        const QString dir = m_env.xdgConfigHome + "/" + browserDir;
        QDir().mkpath(dir);
        QFile f(dir + "/DevToolsActivePort");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    std::optional<QByteArray> ask(const QString &service, int timeoutMs = 10000)
    {
        BrowserConversation conversation(systemBrowserServers(m_env));
        if (!conversation.setLink(service, kWindowInfoTopic))
            return QByteArray("<no link>");
        return conversation.requestData(kWindowInfoItem, timeoutMs);
    }

    QTemporaryDir m_home;
    BrowserEnvironment m_env;
};

} // namespace

TEST_F(ChromiumServerTest, AnswersWithTheFirstPageTarget)
{
    FakeDevTools devtools;
    devtools.list = R"([{"type":"service_worker","url":"chrome-extension://x/sw.js","title":"sw"},
        {"type":"page","url":"http://127.0.0.1/map?a=\"1\"","title":"Map \"1\""},
        {"type":"page","url":"http://127.0.0.1/older","title":"Older"}])";
    // A stale port file of an earlier folder is passed over for the next one that answers.
    writePortFile("chromium", "1\n/devtools/browser/stale\n");
    writePortFile("BraveSoftware/Brave-Browser",
                  QByteArray::number(devtools.server.port()) + "\n/devtools/browser/abc\n");
    QByteArray expected(R"("http://127.0.0.1/map?a=\"1\"","Map \"1\"")");
    expected.append('\0');
    EXPECT_EQ(ask("Chrome"), expected);
    EXPECT_EQ(ask("Opera"), QByteArray("<no link>"));

    writePortFile("opera", QByteArray::number(devtools.server.port()));
    EXPECT_EQ(ask("Opera"), formatWindowInfoReply({"http://127.0.0.1/map?a=\"1\"", "Map \"1\""}));
}

TEST_F(ChromiumServerTest, FallsBackToHomeConfigWithoutXdgConfigHome)
{
    FakeDevTools devtools;
    devtools.list = R"([{"type":"page","url":"http://x/","title":"X"}])";
    m_env.xdgConfigHome.clear();
    const QString dir = m_home.path() + "/.config/google-chrome";
    QDir().mkpath(dir);
    QFile f(dir + "/DevToolsActivePort");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(devtools.server.port()));
    f.close();
    EXPECT_EQ(ask("Chrome"), formatWindowInfoReply({"http://x/", "X"}));
}

TEST_F(ChromiumServerTest, DoesNotConnectWithoutAnAnsweringEndpoint)
{
    FakeDevTools devtools;
    devtools.versionAnswers = false;
    for (const QByteArray &portFile :
         {QByteArray(), QByteArray("not a port\n"), QByteArray("70000\n"),
          QByteArray::number(devtools.server.port())}) {
        writePortFile("chromium", portFile);
        EXPECT_EQ(ask("Chrome"), QByteArray("<no link>")) << portFile.constData();
    }
}

TEST_F(ChromiumServerTest, AnUnexpectedTargetListGivesNoData)
{
    FakeDevTools devtools;
    writePortFile("chromium", QByteArray::number(devtools.server.port()));
    for (const QByteArray &list :
         {QByteArray("garbage"), QByteArray("{\"type\":\"page\"}"), QByteArray("[]"),
          QByteArray(R"([{"type":"iframe","url":"http://x/"}])"),
          QByteArray(R"([{"type":"page","title":"no url"}])"), QByteArray("[1, \"x\"")}) {
        devtools.list = list;
        EXPECT_EQ(ask("Chrome"), std::nullopt) << list.constData();
    }
}

TEST_F(ChromiumServerTest, AnEndpointThatNeverAnswersIsBoundedByTheRequestTime)
{
    FakeDevTools devtools;
    devtools.listHangs = true;
    writePortFile("chromium", QByteArray::number(devtools.server.port()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ask("Chrome", 300), std::nullopt);
    EXPECT_LT(clock.elapsed(), 5000);
}
