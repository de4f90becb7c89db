#include "browser/BrowserQuery.h"
#include "platform/core/Error.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace pf;

namespace {

// What the fake browsers saw, in order.
struct Log
{
    QStringList connects; // "service/topic"
    QStringList requests; // "service/item"
    int openSessions = 0;
};

class FakeSession : public BrowserSession
{
public:
    FakeSession(QString service, std::optional<QByteArray> reply, Log &log)
        : m_service(std::move(service)), m_reply(std::move(reply)), m_log(log)
    {
        ++m_log.openSessions;
    }
    ~FakeSession() override { --m_log.openSessions; }
    std::optional<QByteArray> request(const QString &item, int timeoutMs) override
    {
        EXPECT_EQ(timeoutMs, 10000);
        m_log.requests.append(m_service + "/" + item);
        return m_reply;
    }

private:
    QString m_service;
    std::optional<QByteArray> m_reply;
    Log &m_log;
};

class FakeServer : public BrowserServer
{
public:
    FakeServer(QString service, bool answers, std::optional<QByteArray> reply, Log &log)
        : m_service(std::move(service)), m_answers(answers), m_reply(std::move(reply)), m_log(log)
    {
    }
    std::unique_ptr<BrowserSession> connect(const QString &topic) override
    {
        m_log.connects.append(m_service + "/" + topic);
        if (!m_answers)
            return nullptr;
        return std::make_unique<FakeSession>(m_service, m_reply, m_log);
    }

private:
    QString m_service;
    bool m_answers;
    std::optional<QByteArray> m_reply;
    Log &m_log;
};

QByteArray withZero(QByteArray text)
{
    text.append('\0');
    return text;
}

// Every listed service present; only those in `answering` accept, each with its reply.
BrowserConversationFactory browsers(Log &log,
                                    const std::map<QString, std::optional<QByteArray>> &answering)
{
    return [&log, answering] {
        BrowserServerTable table;
        for (const QString &service : kBrowserServices) {
            const auto found = answering.find(service);
            table[service] = std::make_shared<FakeServer>(
                service, found != answering.end(),
                found != answering.end() ? found->second : std::nullopt, log);
        }
        return std::make_unique<BrowserConversation>(table);
    };
}

QString errorOf(const std::function<QString()> &query)
{
    try {
        query();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

const QRegularExpression
    kAssertion(QStringLiteral("^Assertion failure \\(PullfrontU, line \\d+\\)$"));

} // namespace

TEST(QueryBrowserWindowInfo, ReadsTheAddressFieldOfTheReply)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        QString address;
    };
    const QList<Case> cases = {
        {"plain", withZero(R"("http://kansalaisen.karttapaikka.fi/x?n=1","Title")"),
         "http://kansalaisen.karttapaikka.fi/x?n=1"},
        {"escaped quotes", withZero(R"("a\"b\"c","t")"), "a\"b\"c"},
        {"backslashes stay", withZero(R"("C:\maps\x.html","t")"), "C:\\maps\\x.html"},
        // Only the backslash right before a quote escapes it.
        {"doubled backslash", withZero(R"("a\\","t")"), "a\\\","},
        {"empty address", withZero(R"("","t")"), ""},
        {"no closing quote", withZero(R"("http://x/y)"), "http://x/y"},
        {"escaped quote at the end", withZero(R"("a\")"), "a\""},
        {"only the opening quote", withZero("\""), ""},
        {"text ends at the first zero", QByteArray("\"ab\0cd\"", 7), "ab"},
        {"no trailing zero", QByteArray("\"abc\""), "abc"},
        {"utf-8", withZero("\"http://x/\xc3\xa4\""), QString::fromUtf8("http://x/\xc3\xa4")},
    };
    for (const Case &c : cases) {
        Log log;
        EXPECT_EQ(QueryBrowserWindowInfo(browsers(log, {{"Firefox", c.reply}})), c.address)
            << c.name;
        EXPECT_EQ(log.requests, QStringList{"Firefox/0xFFFFFFFF"}) << c.name;
        EXPECT_EQ(log.openSessions, 0) << c.name;
    }
}

TEST(QueryBrowserWindowInfo, RejectsAReplyWithoutTheOpeningQuote)
{
    for (const QByteArray &reply : {withZero(" \"http://x/\""), QByteArray(), withZero(""),
                                    QByteArray("\0\"x\"", 4), withZero("http://x/")}) {
        Log log;
        const QString message = errorOf([&] {
            return QueryBrowserWindowInfo(browsers(log, {{"Chrome", reply}}));
        });
        EXPECT_TRUE(kAssertion.match(message).hasMatch()) << message.toStdString();
        EXPECT_EQ(log.openSessions, 0);
    }
}

TEST(QueryBrowserWindowInfo, AsksTheFirstServiceInOrderThatAnswers)
{
    struct Case
    {
        std::map<QString, std::optional<QByteArray>> answering;
        QString address;
        QStringList connects;
    };
    const QString t = "/WWW_GetWindowInfo";
    const QList<Case> cases = {
        {{{"IExplore", withZero("\"ie\"")}, {"Firefox", withZero("\"ff\"")}},
         "ie",
         {"IExplore" + t}},
        {{{"Mozilla", withZero("\"moz\"")}, {"Firefox", withZero("\"ff\"")}},
         "ff",
         {"IExplore" + t, "Firefox" + t}},
        {{{"Opera", withZero("\"op\"")}, {"Chrome", withZero("\"ch\"")}},
         "ch",
         {"IExplore" + t, "Firefox" + t, "Mozilla" + t, "Chrome" + t}},
        {{{"Mosaic", withZero("\"mo\"")}},
         "mo",
         {"IExplore" + t, "Firefox" + t, "Mozilla" + t, "Chrome" + t, "Opera" + t, "Netscape" + t,
          "Netscp6" + t, "Mosaic" + t}},
    };
    for (const Case &c : cases) {
        Log log;
        EXPECT_EQ(QueryBrowserWindowInfo(browsers(log, c.answering)), c.address);
        EXPECT_EQ(log.connects, c.connects);
    }
}

TEST(QueryBrowserWindowInfo, TriesEachServiceOnceWhenNoneAnswers)
{
    Log log;
    EXPECT_EQ(errorOf([&] { return QueryBrowserWindowInfo(browsers(log, {})); }),
              "Could not establish web browser link. Open your web browser and try again.");
    QStringList expected;
    for (const QString &service : kBrowserServices)
        expected.append(service + "/WWW_GetWindowInfo");
    EXPECT_EQ(log.connects, expected);
    EXPECT_TRUE(log.requests.isEmpty());

    // Services nobody serves never connect either.
    EXPECT_EQ(errorOf([] {
                  return QueryBrowserWindowInfo(
                      [] { return std::make_unique<BrowserConversation>(BrowserServerTable{}); });
              }),
              "Could not establish web browser link. Open your web browser and try again.");
}

TEST(QueryBrowserWindowInfo, NamesTheServiceThatGaveNoData)
{
    Log log;
    EXPECT_EQ(errorOf([&] {
                  return QueryBrowserWindowInfo(browsers(log, {{"Chrome", std::nullopt}}));
              }),
              "Could not fetch web browser data from Chrome");
    EXPECT_EQ(log.openSessions, 0);
}
