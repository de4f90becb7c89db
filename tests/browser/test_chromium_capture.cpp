// End to end with a real headless Chromium: it shows a map page served here, the query finds
// that page over the DevTools endpoint, and the capture downloads it and takes the values.

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;
using pf::test::LocalHttpServer;

namespace {

const char *const kChromium = "/usr/bin/chromium";

} // namespace

TEST(ChromiumCapture, QueryFindsThePageAndCaptureFillsTheValues)
{
    if (!QFile::exists(QString::fromLatin1(kChromium)))
        GTEST_SKIP() << kChromium << " is not installed";

    const QByteArray page = "<html><head><title>Kartta \"1\"</title></head><body><form>" +
                            kNorthMarker + "6672000\">" + kEastMarker + "3385000\">" +
                            kScaleMarker + "16000\"></form></body></html>";
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", page,
                                         "Content-Type: text/html; charset=utf-8\r\n"));
    });
    const QString address = server.url("/kartta?lang=fi");

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + "/config";
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::MergedChannels);
    chromium.start(QString::fromLatin1(kChromium),
                   {"--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + config + "/chromium", address});
    ASSERT_TRUE(chromium.waitForStarted(10000));

    BrowserEnvironment env;
    env.homeDir = home.path();
    env.xdgConfigHome = config;
    env.processAlive = [](qint64) { return false; };
    const auto conversation = [env] {
        return std::make_unique<BrowserConversation>(systemBrowserServers(env));
    };

    // The endpoint comes up and the page loads a little after the start.
    QString found;
    const bool ok = pf::test::waitUntil(
        [&] {
            try {
                found = QueryBrowserWindowInfo(conversation);
            } catch (const std::exception &) {
                found.clear();
            }
            return found == address;
        },
        30000);
    // A polite stop lets it take its helper processes down with it.
    chromium.terminate();
    if (!chromium.waitForFinished(10000)) {
        chromium.kill();
        chromium.waitForFinished(10000);
    }
    ASSERT_TRUE(ok) << "last answer: " << found.toStdString() << "\nchromium said:\n"
                    << chromium.readAll().toStdString();

    HttpClient client;
    const MapParams params = captureMapParams(found, client);
    EXPECT_EQ(params.north, "6672000");
    EXPECT_EQ(params.east, "3385000");
    EXPECT_EQ(params.scale, "16000");
}
