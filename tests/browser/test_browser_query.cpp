#include "browser/BrowserQuery.h"
#include "platform/core/Error.h"
#include "platform/net/Cancel.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace pf;

namespace {

BrowserPage page(const QString &url, bool visible = true, bool focused = false,
                 qint64 lastActive = 0)
{
    BrowserPage p;
    p.url = url;
    p.title = "T " + url;
    p.browser = "B";
    p.visible = visible;
    p.focused = focused;
    p.lastActive = lastActive;
    return p;
}

struct Log
{
    QStringList connects; // services
    QStringList requests; // services
};

// A browser that answers with fixed pages, or gives no data; slowMs > 0 makes each request wait
// that long (the event loop turning) or until the deadline.
class FakeServer : public BrowserServer
{
public:
    FakeServer(QString service, std::optional<BrowserAnswer> answer, Log &log, int slowMs = 0)
        : m_service(std::move(service)), m_answer(std::move(answer)), m_log(log), m_slowMs(slowMs)
    {
    }
    std::unique_ptr<BrowserSession> connect(const QString &topic, QDeadlineTimer,
                                            const CancelToken *) override;

    QString m_service;
    std::optional<BrowserAnswer> m_answer;
    Log &m_log;
    int m_slowMs;
};

class FakeSession : public BrowserSession
{
public:
    explicit FakeSession(FakeServer &server) : m_server(server) {}
    std::optional<BrowserAnswer> request(const QString &item, QDeadlineTimer deadline,
                                         const CancelToken *cancel) override
    {
        EXPECT_EQ(item, kWindowInfoItem);
        m_server.m_log.requests.append(m_server.m_service);
        if (m_server.m_slowMs > 0) {
            const QDeadlineTimer own(m_server.m_slowMs);
            turnEventLoopUntil([&] { return own.hasExpired(); }, deadline, cancel);
        }
        return m_server.m_answer;
    }

private:
    FakeServer &m_server;
};

std::unique_ptr<BrowserSession> FakeServer::connect(const QString &topic, QDeadlineTimer,
                                                    const CancelToken *)
{
    EXPECT_EQ(topic, kWindowInfoTopic);
    m_log.connects.append(m_service);
    return std::make_unique<FakeSession>(*this);
}

BrowserAnswer pages(const QList<BrowserPage> &list, bool notSavedYet = false)
{
    return BrowserAnswer{list, notSavedYet};
}

// The listed services answer; the others do not run.
BrowserConversationFactory
browsers(Log &log, const std::map<QString, std::optional<BrowserAnswer>> &running, int slowMs = 0)
{
    return [&log, running, slowMs] {
        BrowserServerTable table;
        for (const auto &[service, answer] : running)
            table[service] = std::make_shared<FakeServer>(service, answer, log, slowMs);
        return std::make_unique<BrowserConversation>(table);
    };
}

// Records what the user was offered and picks the given entry (nothing: declines).
struct Chooser
{
    std::optional<qsizetype> pick;
    QStringList offered;
    PageChooser function()
    {
        return [this](const QList<BrowserPage> &list) {
            for (const BrowserPage &p : list)
                offered.append(p.url);
            return pick;
        };
    }
};

QString errorOf(const std::function<void()> &query)
{
    try {
        query();
    } catch (const Cancelled &) {
        return QStringLiteral("<cancelled>");
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(QueryBrowserWindowInfo, TakesTheOnlyWebPageOnScreen)
{
    Log log;
    Chooser chooser;
    // A background tab, the browser's own pages and a minimised window are never the one.
    const BrowserPage found = QueryBrowserWindowInfo(
        browsers(log, {{"Chrome", pages({page("http://back/", false), page("chrome://newtab/"),
                                         page("HTTPS://map/?n=1"), page("about:blank")})},
                       {"Firefox", pages({page("http://minimised/", false)})}}),
        chooser.function(), nullptr);
    EXPECT_EQ(found.url, "HTTPS://map/?n=1");
    EXPECT_EQ(found.title, "T HTTPS://map/?n=1");
    EXPECT_TRUE(chooser.offered.isEmpty());
}

TEST(QueryBrowserWindowInfo, LetsTheUserPickOfSeveralTheMostRecentlyActiveFirst)
{
    Log log;
    Chooser chooser;
    chooser.pick = 2;
    const auto query = browsers(
        log,
        {{"Firefox", pages({page("http://ff-old/", true, false, 100),
                            page("http://ff-new/", true, false, 300)})},
         {"Chrome", pages({page("http://chrome-focused/", true, true), page("http://ff-new/")})}});
    EXPECT_EQ(QueryBrowserWindowInfo(query, chooser.function(), nullptr).url, "http://ff-old/");
    // The focused window first, then by last activity; one entry per address.
    EXPECT_EQ(chooser.offered,
              QStringList({"http://chrome-focused/", "http://ff-new/", "http://ff-old/"}));

    chooser.pick = std::nullopt;
    EXPECT_EQ(errorOf([&] { QueryBrowserWindowInfo(query, chooser.function(), nullptr); }),
              "<cancelled>");
}

TEST(QueryBrowserWindowInfo, SaysWhyNoPageCanBeRead)
{
    struct Case
    {
        const char *name;
        std::map<QString, std::optional<BrowserAnswer>> running;
        QString message;
    };
    const QString longTab = "about:" + QString(300, 'x');
    const QList<Case> cases = {
        {"no browser",
         {},
         "Could not establish web browser link. Open your web browser and try again."},
        {"not saved yet",
         {{"Firefox", pages({}, true)}, {"Chrome", pages({page("chrome://newtab/")})}},
         "Firefox has not saved its open tabs yet: try again in a few seconds"},
        {"a new tab",
         {{"Firefox", pages({page("http://back/", false), page("about:newtab")})}},
         "The active tab shows no web page (about:newtab)"},
        {"the focused one is named",
         {{"Chrome", pages({page("chrome://settings/"), page("chrome://newtab/", true, true)})}},
         "The active tab shows no web page (chrome://newtab/)"},
        {"a long address is cut",
         {{"Chrome", pages({page(longTab)})}},
         "The active tab shows no web page (" + longTab.left(199) + QChar(0x2026) + ")"},
        {"no data", {{"Chrome", std::nullopt}}, "Could not fetch web browser data from Chrome"},
        {"no window", {{"Opera", pages({})}}, "No browser window shows a web page"},
    };
    for (const Case &c : cases) {
        Log log;
        Chooser chooser;
        EXPECT_EQ(errorOf([&] {
                      QueryBrowserWindowInfo(browsers(log, c.running), chooser.function(), nullptr);
                  }),
                  c.message)
            << c.name;
    }
}

TEST(QueryBrowserWindowInfo, AsksEachServiceInOrderAndEachBrowserOnce)
{
    Log log;
    Chooser chooser;
    const auto shared = std::make_shared<FakeServer>("Firefox", pages({page("http://a/")}), log);
    const auto chrome = std::make_shared<FakeServer>("Chrome", pages({page("http://a/")}), log);
    QueryBrowserWindowInfo(
        [&] {
            return std::make_unique<BrowserConversation>(
                BrowserServerTable{{"Mozilla", shared}, {"Firefox", shared}, {"Chrome", chrome}});
        },
        chooser.function(), nullptr);
    EXPECT_EQ(log.connects, QStringList({"Firefox", "Firefox", "Chrome"}));
    EXPECT_EQ(log.requests, QStringList({"Firefox", "Chrome"}));
    EXPECT_TRUE(chooser.offered.isEmpty()); // one address, whichever browser shows it
}

TEST(QueryBrowserWindowInfo, AllBrowsersTogetherGetTheDiscoveryTimeOnly)
{
    Log log;
    Chooser chooser;
    chooser.pick = 0;
    QElapsedTimer clock;
    clock.start();
    // Three browsers that would each take 5 s.
    const auto slow = browsers(log,
                               {{"Firefox", pages({page("http://a/")})},
                                {"Chrome", pages({page("http://b/")})},
                                {"Opera", pages({page("http://c/")})}},
                               5000);
    EXPECT_EQ(QueryBrowserWindowInfo(slow, chooser.function(), nullptr, 400).url, "http://a/");
    EXPECT_LT(clock.elapsed(), 3000);
    // The later ones were asked with no time left, and still answered.
    EXPECT_EQ(log.requests.size(), 3);
    EXPECT_EQ(chooser.offered, QStringList({"http://a/", "http://b/", "http://c/"}));
}

TEST(QueryBrowserWindowInfo, ACancelledPressEndsWithoutAMessage)
{
    Log log;
    Chooser chooser;
    CancelToken cancel;
    cancel.cancel();
    EXPECT_EQ(errorOf([&] {
                  QueryBrowserWindowInfo(browsers(log, {{"Chrome", pages({page("http://a/")})}}),
                                         chooser.function(), &cancel);
              }),
              "<cancelled>");
    EXPECT_TRUE(log.requests.isEmpty());
}

TEST(DescribePage, NamesTitleAddressBrowserAndTheAgeOfSavedData)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000000);
    BrowserPage live = page("http://map/?n=1");
    live.title = "Kartta";
    live.browser = "Chromium";
    EXPECT_EQ(describePage(live, now),
              QString::fromUtf8("Kartta \xe2\x80\x94 http://map/?n=1 (Chromium)"));
    BrowserPage saved = live;
    saved.browser = "Firefox";
    saved.savedAt = now.addSecs(-18);
    EXPECT_EQ(describePage(saved, now),
              QString::fromUtf8("Kartta \xe2\x80\x94 http://map/?n=1 (Firefox, saved 18 s ago)"));
    BrowserPage untitled = live;
    untitled.title = "  ";
    untitled.url = "http://x/" + QString(300, 'a');
    EXPECT_EQ(describePage(untitled, now), untitled.url.left(119) + QChar(0x2026) + " (Chromium)");
}
