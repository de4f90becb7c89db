#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpWait.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using pf::HttpClient;
using pf::test::LocalHttpServer;

namespace {

QString errorOf(HttpClient &client, const QString &address)
{
    try {
        pf::test::getBody(client, address);
    } catch (const pf::Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QList<QByteArray> headerLines(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (auto &l : lines)
        l = l.trimmed();
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

TEST(HttpClient, ReturnsTheBodyByteForByteAndSendsItsHeadersWithoutCredentials)
{
    const QByteArray body("<html>\0\xff\r\nbytes</html>", 22);
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", body));
    });
    HttpClient client;
    EXPECT_EQ(pf::test::getBody(client, server.url("/map?n=1&e=2")), body);

    ASSERT_EQ(server.requests().size(), 1);
    const QList<QByteArray> expected = {
        "GET /map?n=1&e=2 HTTP/1.1",
        "Host: 127.0.0.1:" + QByteArray::number(server.port()),
        "Accept: text/html, */*",
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
    };
    const QList<QByteArray> sent = headerLines(server.requests().first());
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), expected.first()); // the request line leads
    // Qt Network adds its connection and encoding headers; ours go as given.
    for (const QByteArray &line : expected)
        EXPECT_TRUE(sent.contains(line)) << line.constData();
    for (const QByteArray &line : sent)
        EXPECT_FALSE(line.toLower().startsWith("cookie") || line.toLower().startsWith("proxy") ||
                     line.toLower().startsWith("authorization"))
            << line.constData();
}

TEST(HttpClient, KeepsCookiesForItsOwnLifeOnly)
{
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /set"))
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "set",
                                             "Set-Cookie: session=abc123; Path=/\r\n"));
        else
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "page"));
    });
    {
        HttpClient client;
        pf::test::getBody(client, server.url("/set"));
        pf::test::getBody(client, server.url("/page"));
    }
    HttpClient fresh;
    pf::test::getBody(fresh, server.url("/page"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].contains("Cookie:"));
    EXPECT_TRUE(headerLines(requests[1]).contains("Cookie: session=abc123"));
    EXPECT_FALSE(requests[2].contains("Cookie:")) << "cookies must not outlive their client";
}

TEST(HttpClient, FailsWithTheStatusLineForFailuresAndRedirections)
{
    struct Case
    {
        QByteArray answer;
        QString message;
    };
    const QList<Case> cases = {
        {LocalHttpServer::response("HTTP/1.1 404 Not Found", "missing"), "HTTP/1.1 404 Not Found"},
        {LocalHttpServer::response("HTTP/1.1 302 Found", "",
                                   "Location: http://127.0.0.1:1/elsewhere\r\n"),
         "HTTP/1.1 302 Found"},
        // A Location header fails whatever the status.
        {LocalHttpServer::response("HTTP/1.1 200 OK", "page", "location: /other\r\n"),
         "HTTP/1.1 200 OK"},
        // Qt Network gives the code and the reason, not the line's version.
        {LocalHttpServer::response("HTTP/1.0 500 Server  Trouble ", "x"),
         "HTTP/1.1 500 Server  Trouble"},
        {LocalHttpServer::response("HTTP/1.1 300 Multiple Choices", "x"),
         "HTTP/1.1 300 Multiple Choices"},
    };
    for (const Case &c : cases) {
        LocalHttpServer server(
            [&](const QByteArray &, LocalHttpServer::Connection &conn) { conn.send(c.answer); });
        HttpClient client;
        EXPECT_EQ(errorOf(client, server.url("/start")), c.message) << c.answer.constData();
        EXPECT_EQ(server.requests().size(), 1) << "redirections are not followed";
    }
}

TEST(HttpClient, JoinsChunkedAndTricklingBodies)
{
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /chunked")) {
            c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            c.send("5\r\nhello\r\n");
            c.pause(20);
            c.send("1\r\n \r\n6\r\nworld!\r\n0\r\n\r\n");
        } else {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
            for (char ch : QByteArray("0123456789")) {
                c.pause(15);
                c.send(QByteArray(1, ch));
            }
        }
    });
    HttpClient client;
    EXPECT_EQ(pf::test::getBody(client, server.url("/chunked")), "hello world!");
    EXPECT_EQ(pf::test::getBody(client, server.url("/trickle")), "0123456789");
}

TEST(HttpClient, RefusesPagesOverTheCap)
{
    const qint64 over = HttpClient::kMaxPageBytes + 1;
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /declared")) {
            // Announces too much and sends nothing: must fail without waiting for the body.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(over) +
                   "\r\nConnection: close\r\n\r\n");
            while (c.pause(50)) {
            }
        } else if (head.startsWith("GET /chunked")) {
            c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            const QByteArray block(1024 * 1024, 'x');
            const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
            for (qint64 sent = 0; sent < over + qint64(block.size()); sent += block.size())
                if (!c.send(chunk))
                    return;
            c.send("0\r\n\r\n");
        } else {
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK",
                                             QByteArray(HttpClient::kMaxPageBytes, 'y')));
        }
    });
    HttpClient client;
    client.setTotalTimeoutMs(20000);
    for (const char *path : {"/declared", "/chunked"}) {
        const QString url = server.url(QString::fromLatin1(path));
        EXPECT_EQ(errorOf(client, url), QStringLiteral("Page too large: %1").arg(url));
    }
    EXPECT_EQ(pf::test::getBody(client, server.url("/exact")).size(), HttpClient::kMaxPageBytes);
}

TEST(HttpClient, GivesUpOnAServerThatNeverAnswers)
{
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        while (c.pause(50)) {
        }
    });
    HttpClient client;
    client.setTotalTimeoutMs(300);
    const QString message = errorOf(client, server.url("/silent"));
    EXPECT_TRUE(message.contains(QLatin1String("timed out"))) << message.toStdString();

    // No byte within the shorter bound: a time-out too, never a cancel nobody made.
    client.setTotalTimeoutMs(20000);
    client.setConnectTimeoutMs(300);
    EXPECT_EQ(errorOf(client, server.url("/silent")), "Operation timed out after 300 ms");
}

TEST(HttpClient, ReportsTransportFailuresWithTheTransportsOwnMessage)
{
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /garbage"))
            c.send("garbage that is no status line\r\n\r\nbody");
        else if (head.startsWith("GET /empty"))
            return;
        else
            c.send("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(HttpClient::kMaxLineLength, 'a') +
                   "\r\n\r\nbody");
    });
    quint16 closedPort = 0;
    {
        LocalHttpServer gone([](const QByteArray &, LocalHttpServer::Connection &) {});
        closedPort = gone.port();
    }
    HttpClient client;
    const QString refused = errorOf(client, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_TRUE(refused.contains(QLatin1String("onnect"))) << refused.toStdString();

    for (const char *path : {"/garbage", "/empty", "/long"}) {
        const QString message = errorOf(client, server.url(QString::fromLatin1(path)));
        EXPECT_NE(message, QStringLiteral("<no error>")) << path;
        EXPECT_FALSE(message.isEmpty()) << path;
    }
    EXPECT_EQ(errorOf(client, server.url("/long")),
              QStringLiteral("Line too long in the answer from %1").arg(server.url("/long")));
}

TEST(HttpClient, AcceptsHeaderLinesUpToTheLimit)
{
    // "X-Long: " plus padding makes a line of exactly the limit.
    const QByteArray line = "X-Long: " + QByteArray(HttpClient::kMaxLineLength - 8, 'a');
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "fine", line + "\r\n"));
    });
    HttpClient client;
    EXPECT_EQ(pf::test::getBody(client, server.url()), "fine");
}

TEST(HttpClient, FetchesOnlyHttpAndHttpsInAnyCase)
{
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "ok"));
    });
    HttpClient client;
    EXPECT_EQ(pf::test::getBody(client, QStringLiteral("HTTP://127.0.0.1:%1/").arg(server.port())),
              "ok");

    for (const char *address : {"ftp://127.0.0.1/x", "file:///etc/passwd", "about:blank", "",
                                "127.0.0.1/page", "chrome://newtab/", "httpx://host/", "http://"}) {
        const QString a = QString::fromLatin1(address);
        EXPECT_EQ(errorOf(client, a), QStringLiteral("Unsupported address: %1").arg(a));
    }
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(HttpClient, IgnoresProxySettingsOfTheEnvironment)
{
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "direct"));
    });
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, "http://127.0.0.1:9/", 1);
    HttpClient client;
    const QByteArray body = pf::test::getBody(client, server.url());
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    EXPECT_EQ(body, "direct");
}

TEST(HttpClient, SendsNoCredentialsFromTheAddress)
{
    struct Case
    {
        QString address;
        QString stripped;
    };
    const QList<Case> cases = {
        {"http://user:secret@host/x?a=b@c", "http://host/x?a=b@c"},
        {"https://user@host:8080/", "https://host:8080/"},
        {"http://a@b:c@host#frag@x", "http://host#frag@x"},
        {"http://host/path@x", "http://host/path@x"},
        {"HTTP://u:p@HOST", "HTTP://HOST"},
        {"about:blank", "about:blank"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pf::withoutCredentials(c.address), c.stripped) << c.address.toStdString();

    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "ok"));
    });
    HttpClient client;
    EXPECT_EQ(pf::test::getBody(
                  client, QStringLiteral("http://user:secret@127.0.0.1:%1/map").arg(server.port())),
              "ok");
    ASSERT_EQ(server.requests().size(), 1);
    const QList<QByteArray> sent = headerLines(server.requests().first());
    EXPECT_EQ(sent.first(), "GET /map HTTP/1.1");
    for (const QByteArray &line : sent) {
        EXPECT_FALSE(line.toLower().startsWith("authorization")) << line.constData();
        EXPECT_FALSE(line.contains("secret")) << line.constData();
    }
}

TEST(HttpClient, AHeaderLineTooLongIsReportedSoHoweverLong)
{
    // Past our limit by one and by far; one that never ends is stopped by the time limit (Qt
    // Network tells nothing of a header before it is whole).
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
        if (!c.send("HTTP/1.1 200 OK\r\nX-Long: "))
            return;
        if (path == "/endless") {
            const QByteArray chunk(64 * 1024, 'a');
            while (!c.stopping() && c.send(chunk)) {
            }
            return;
        }
        c.send(QByteArray(path.mid(1).toLongLong(), 'a') + "\r\nContent-Length: 2\r\n\r\nok");
    });
    HttpClient client;
    for (const QString &path : {QStringLiteral("/16385"), QStringLiteral("/70000")}) {
        EXPECT_EQ(errorOf(client, server.url(path)),
                  QStringLiteral("Line too long in the answer from %1").arg(server.url(path)))
            << path.toStdString();
    }
    client.setTotalTimeoutMs(2000);
    const QString endless = errorOf(client, server.url("/endless"));
    EXPECT_TRUE(endless.contains("timed out")) << endless.toStdString();
}

TEST(HttpClient, AddressesInMessagesAreCutShort)
{
    struct Case
    {
        QString address;
        QString shown;
    };
    const QString x200(200, 'x');
    const QString face = QString::fromUtf8("\xf0\x9f\x98\x80"); // one character, two UTF-16 units
    const QList<Case> cases = {
        {"", ""},
        {x200, x200},
        {x200 + "y", QString(199, 'x') + QChar(0x2026)},
        {QString(198, 'x') + face + "zz", QString(198, 'x') + QChar(0x2026)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pf::elidedAddress(c.address), c.shown) << c.address.size();

    HttpClient client;
    const QString huge = "about:" + QString(2 * 1024 * 1024, 'a');
    const QString message = errorOf(client, huge);
    // 199 characters of the address and an ellipsis.
    EXPECT_EQ(message, "Unsupported address: about:" + QString(193, 'a') + QChar(0x2026));
    EXPECT_LE(message.size(), 221);
}

TEST(HttpClient, CancelStopsAStalledDownloadAndASecondGetWaitsItsTurn)
{
    LocalHttpServer server([&](const QByteArray &head, LocalHttpServer::Connection &c) {
        if (head.startsWith("GET /ok ")) {
            c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "ok"));
            return;
        }
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
        while (c.pause(50)) {
        }
    });
    HttpClient client;
    int reported = 0;
    QObject::connect(&client, &HttpClient::finished, [&] { ++reported; });
    QObject::connect(&client, &HttpClient::failed, [&] { ++reported; });
    ASSERT_TRUE(client.get(server.url("/stall")));
    EXPECT_TRUE(client.isBusy());
    EXPECT_FALSE(client.get(server.url("/ok"))); // one at a time
    bool turned = false;
    QTimer::singleShot(300, [&] {
        turned = true;
        client.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(pf::test::waitUntil([&] { return !client.isBusy(); }, 10000));
    EXPECT_TRUE(turned);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(pf::test::waitUntil([&] { return reported > 0; }, 300)); // cancelled: no word
    EXPECT_EQ(pf::test::getBody(client, server.url("/ok")), "ok");
}

TEST(HttpClient, AnAddressTooLongToSendIsNamedAsSuch)
{
    LocalHttpServer server([&](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", "ok"));
    });
    HttpClient client;
    const QString huge = server.url("/") + QString(HttpClient::kMaxLineLength, 'a');
    EXPECT_EQ(errorOf(client, huge), "Address too long to send: " + pf::shownAddress(huge));
    EXPECT_TRUE(server.requests().isEmpty());
}
