// A press of "Get Params" without a window: browsers that are fakes answering on timers, and the
// map page from a real HTTP server on 127.0.0.1.

#include "browser/GetParams.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/FakeBrowserSource.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pf;
using pf::test::FakeAccessibilityBus;
using pf::test::FakeConsentSource;
using pf::test::FakeSource;
using pf::test::LocalHttpServer;
using pf::test::pagesAnswer;
using pf::test::WaitingSource;
using Stage = GetParamsStatus::Stage;

namespace {

QByteArray mapPage(const QByteArray &north, const QByteArray &east, const QByteArray &scale)
{
    return "<html><body><form>" + kNorthMarker + north + "\">" + kEastMarker + east + "\">" +
           kScaleMarker + scale + "\"></form></body></html>";
}

BrowserPage livePage(const QString &url, const QString &browser = "Firefox")
{
    BrowserPage p;
    p.url = url;
    p.title = "Kartta";
    p.browser = browser;
    return p;
}

// Everything one press signalled.
struct Record
{
    explicit Record(GetParams &press)
    {
        // Gone with the record: a press outlives the records of its earlier runs.
        m_context = std::make_unique<QObject>();
        QObject::connect(&press, &GetParams::runningChanged, m_context.get(),
                         [this](bool running) { edges.append(running); });
        QObject::connect(&press, &GetParams::statusChanged, m_context.get(),
                         [this](const GetParamsStatus &s) { statuses.append(s); });
        QObject::connect(&press, &GetParams::choiceRequested, m_context.get(),
                         [this](const QList<BrowserPage> &pages, const QStringList &entries) {
                             choices = pages;
                             this->entries = entries;
                         });
        QObject::connect(&press, &GetParams::succeeded, m_context.get(),
                         [this](const MapParams &v, const BrowserPage &p) {
                             values = v;
                             page = p;
                         });
        QObject::connect(&press, &GetParams::failed, m_context.get(),
                         [this](const QString &m) { failures.append(m); });
        QObject::connect(&press, &GetParams::consentRequested, m_context.get(),
                         [this](const QString &browser) { consents.append(browser); });
    }
    bool ended() const { return !edges.isEmpty() && !edges.constLast(); }
    QList<Stage> stages() const
    {
        QList<Stage> list;
        for (const GetParamsStatus &s : statuses)
            list.append(s.stage);
        return list;
    }

    QList<bool> edges;
    QList<GetParamsStatus> statuses;
    QList<BrowserPage> choices;
    QStringList entries;
    std::optional<MapParams> values;
    BrowserPage page;
    QStringList failures;
    QStringList consents; // the browsers consent was asked for

private:
    std::unique_ptr<QObject> m_context;
};

class GetParamsTest : public ::testing::Test
{
protected:
    // The sources of the next press; the fakes stay reachable through `fakes`.
    template <class Source, class... Args> Source *addSource(Args &&...args)
    {
        auto source = std::make_unique<Source>(std::forward<Args>(args)...);
        Source *raw = source.get();
        m_next.push_back(std::move(source));
        return raw;
    }

    GetParams press{[this] { return std::exchange(m_next, {}); }};

    // The page's values follow its path: /a gives 6672000, /b 6675001; /plain has none; /gone
    // is missing; /silent never answers.
    LocalHttpServer server{[](const QByteArray &head, LocalHttpServer::Connection &c) {
        const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
        if (path == "/silent") {
            while (c.pause(50)) {
            }
            return;
        }
        if (path == "/gone") {
            c.send(LocalHttpServer::response("HTTP/1.1 404 Not Found", "gone"));
            return;
        }
        const QByteArray page = path == "/plain"     ? QByteArray("<html></html>")
                                : path.endsWith("b") ? mapPage("6675001", "3385001", "20000")
                                                     : mapPage("6672000", "3385000", "40000");
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", page));
    }};

private:
    BrowserSources m_next;
};

} // namespace

TEST_F(GetParamsTest, ALiveAnswerGivesTheValuesAndThePageTheyCameFrom)
{
    addSource<FakeSource>("Firefox", pagesAnswer("Firefox", {livePage(server.url("/a"))}), 10);
    Record record(press);
    ASSERT_TRUE(press.start());
    EXPECT_TRUE(press.isRunning());
    // One press at a time, by any route.
    EXPECT_FALSE(press.start());
    EXPECT_FALSE(press.startFromAddress(server.url("/b")));
    ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));

    ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
    EXPECT_EQ(record.values->north, "6672000");
    EXPECT_EQ(record.values->east, "3385000");
    EXPECT_EQ(record.values->scaleEntry(), "1:40000");
    EXPECT_EQ(record.page.url, server.url("/a"));
    EXPECT_EQ(record.page.browser, "Firefox");
    EXPECT_EQ(record.edges, QList<bool>({true, false}));
    EXPECT_EQ(record.stages(), QList<Stage>({Stage::Asking, Stage::Downloading}));
    EXPECT_EQ(record.statuses.constLast().address, server.url("/a"));
    EXPECT_TRUE(record.failures.isEmpty());
    EXPECT_FALSE(press.isRunning());
    EXPECT_EQ(press.status().stage, Stage::Idle);
}

TEST_F(GetParamsTest, AWaitForASavedRecordIsToldWithItsBrowserAndEndThenItsAnswerIsRead)
{
    // The browser's name comes from outside: what it carries is shown inert.
    const QString name = QString::fromUtf8("Fire\xe2\x80\xae"
                                           "fox\nGet Params: fake");
    BrowserPage saved = livePage(server.url("/b"), name);
    saved.savedAt = QDateTime::currentDateTime();
    auto *source = addSource<WaitingSource>(name, pagesAnswer(name, {saved}), 400);
    Record record(press);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return press.status().stage == Stage::Waiting; }, 5000));
    EXPECT_EQ(record.stages(), QList<Stage>({Stage::Asking, Stage::Waiting}));
    EXPECT_EQ(record.statuses.at(1).browser, "Firefox Get Params: fake");
    EXPECT_EQ(record.statuses.at(1).until, source->until);
    EXPECT_EQ(press.status().stage, Stage::Waiting);

    ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));
    ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
    EXPECT_EQ(record.values->north, "6675001");
    EXPECT_EQ(record.page.url, server.url("/b"));
    EXPECT_EQ(record.stages().constLast(), Stage::Downloading);
}

TEST_F(GetParamsTest, CancelEndsThePressAtAnyStageWithoutAWord)
{
    struct Case
    {
        const char *name;
        Stage stage; // where the press is cancelled
    };
    for (const Case &c : {Case{"asking a silent browser", Stage::Asking},
                          Case{"downloading from a silent server", Stage::Downloading},
                          Case{"with the choice open", Stage::Choosing}}) {
        SCOPED_TRACE(c.name);
        FakeSource *source = nullptr;
        if (c.stage == Stage::Asking)
            source = addSource<FakeSource>("Firefox", SourceAnswer(), -1);
        else if (c.stage == Stage::Downloading)
            addSource<FakeSource>("Firefox",
                                  pagesAnswer("Firefox", {livePage(server.url("/silent"))}), 0);
        else
            addSource<FakeSource>(
                "Firefox",
                pagesAnswer("Firefox", {livePage(server.url("/a")), livePage(server.url("/b"))}),
                0);
        Record record(press);
        ASSERT_TRUE(press.start());
        ASSERT_TRUE(pf::test::waitUntil([&] { return press.status().stage == c.stage; }, 5000));
        press.cancel();
        EXPECT_FALSE(press.isRunning());
        EXPECT_EQ(record.edges, QList<bool>({true, false}));
        if (source) {
            EXPECT_EQ(source->cancelled, 1);
        }
        if (c.stage == Stage::Choosing) {
            // The open choice keeps a new press from starting, and its late answer is nobody's.
            EXPECT_TRUE(press.isChoiceOpen());
            EXPECT_FALSE(press.start());
            press.choose(1);
            EXPECT_FALSE(press.isChoiceOpen());
            EXPECT_FALSE(press.isRunning());
        }
        // Nothing of the press comes later.
        QTest::qWait(300);
        EXPECT_FALSE(record.values.has_value());
        EXPECT_TRUE(record.failures.isEmpty()) << record.failures.join('\n').toStdString();
        EXPECT_EQ(record.edges.size(), 2);
    }

    // A declined choice ends the press the same way, and the next press runs.
    addSource<FakeSource>(
        "Firefox", pagesAnswer("Firefox", {livePage(server.url("/a")), livePage(server.url("/b"))}),
        0);
    Record record(press);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return press.isChoiceOpen(); }, 5000));
    press.choose(std::nullopt);
    EXPECT_EQ(record.edges, QList<bool>({true, false}));
    addSource<FakeSource>("Firefox", pagesAnswer("Firefox", {livePage(server.url("/a"))}), 0);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return record.values.has_value(); }, 5000));
}

TEST_F(GetParamsTest, PagesThatReadAlikeStayApartAndThePickedOneIsRead)
{
    // Two windows whose addresses differ only past the length an entry shows, same title, same
    // browser: the entries differ all the same, and the second picked gives the second's values.
    const QString stem = server.url("/") + QString(200, 'x');
    addSource<FakeSource>("Firefox",
                          pagesAnswer("Firefox", {livePage(stem + "a"), livePage(stem + "b")}), 0);
    Record record(press);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return press.isChoiceOpen(); }, 5000));
    ASSERT_EQ(record.choices.size(), 2);
    ASSERT_EQ(record.entries.size(), 2);
    EXPECT_NE(record.entries[0], record.entries[1]);
    EXPECT_EQ(record.entries[0].mid(3), record.entries[1].mid(3)); // only the numbers differ
    EXPECT_EQ(record.statuses.constLast().stage, Stage::Choosing);
    const qsizetype second = record.choices[0].url.endsWith('b') ? 0 : 1;
    press.choose(second);
    ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));
    ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
    EXPECT_EQ(record.values->north, "6675001");
    EXPECT_EQ(record.page.url, stem + "b");
}

TEST_F(GetParamsTest, EachFailureEndsThePressWithItsMessage)
{
    struct Case
    {
        const char *name;
        QString pageUrl; // the one page on screen; empty: no browser runs
        QString message;
    };
    const QList<Case> cases = {
        {"no browser", QString(),
         "Could not establish web browser link. Open your web browser and try again."},
        {"no values on the page", server.url("/plain"),
         "Could not extract parameters from " + server.url("/plain")},
        {"a missing page", server.url("/gone"), "HTTP/1.1 404 Not Found"},
        {"a server that never answers", server.url("/silent"), "Operation timed out after 300 ms"},
    };
    press.httpClient().setConnectTimeoutMs(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pageUrl.isEmpty())
            addSource<FakeSource>("Firefox", SourceAnswer(), 0);
        else
            addSource<FakeSource>("Firefox", pagesAnswer("Firefox", {livePage(c.pageUrl)}), 0);
        Record record(press);
        ASSERT_TRUE(press.start());
        ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));
        EXPECT_EQ(record.failures, QStringList{c.message});
        EXPECT_FALSE(record.values.has_value());
    }

    // An address given directly: read as it is, or refused before anything starts.
    Record given(press);
    ASSERT_TRUE(press.startFromAddress(server.url("/b")));
    ASSERT_TRUE(pf::test::waitUntil([&] { return given.ended(); }, 5000));
    ASSERT_TRUE(given.values.has_value());
    EXPECT_EQ(given.page.browser, "dropped or pasted");
    Record refused(press);
    press.startFromAddress("file:///etc/passwd");
    EXPECT_EQ(refused.failures, QStringList{"Not a web address: file:///etc/passwd"});
    EXPECT_TRUE(refused.edges.isEmpty());
    EXPECT_FALSE(press.isRunning());
}

TEST_F(GetParamsTest, TheConsentIsAStageOfThePressAndItsAnswerDecidesLiveOrSaved)
{
    struct Case
    {
        const char *name;
        AccessibilityConsent answer;
        bool live;                 // the live page (/a), else the saved one (/b)
        AccessibilityConsent kept; // on record after the answer
        bool askedAgain;           // the next press asks again
    };
    const Case cases[] = {
        {"yes", AccessibilityConsent::Yes, true, AccessibilityConsent::Yes, false},
        {"always", AccessibilityConsent::Always, true, AccessibilityConsent::Always, false},
        {"no", AccessibilityConsent::No, false, AccessibilityConsent::No, false},
        {"dismissed: not now", AccessibilityConsent::Unasked, false, AccessibilityConsent::Unasked,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        auto *bus = new FakeAccessibilityBus;
        AccessibilitySwitch accessibility(std::unique_ptr<AccessibilityBus>(bus),
                                          home.filePath("accessibility-on"));
        BrowserPage saved = livePage(server.url("/b"));
        saved.savedAt = QDateTime::currentDateTime();
        // Firefox both ways: live through the switch, and its saved record after a wait.
        const auto firefox = [&] {
            addSource<FakeConsentSource>(&accessibility,
                                         pagesAnswer("Firefox", {livePage(server.url("/a"))}));
            addSource<WaitingSource>("Firefox", pagesAnswer("Firefox", {saved}), 1000);
        };

        firefox();
        Record record(press);
        ASSERT_TRUE(press.start());
        ASSERT_TRUE(pf::test::waitUntil([&] { return !record.consents.isEmpty(); }, 5000));
        EXPECT_EQ(record.consents, QStringList{"Firefox"});
        EXPECT_EQ(press.status().stage, Stage::Consenting);
        EXPECT_EQ(press.status().browser, "Firefox");
        EXPECT_TRUE(press.isConsentOpen());
        // While the question is open nothing else starts, and nothing of the press ends it.
        EXPECT_FALSE(press.start());
        QTest::qWait(100);
        EXPECT_TRUE(press.isRunning());
        press.answerConsent(c.answer);
        EXPECT_FALSE(press.isConsentOpen());
        ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));
        ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
        EXPECT_EQ(record.page.isLive(), c.live);
        EXPECT_EQ(record.page.url, server.url(c.live ? "/a" : "/b"));
        // The stages as the window sees them change, a countdown's ticks as one.
        QList<Stage> stages = record.stages();
        stages.erase(std::unique(stages.begin(), stages.end()), stages.end());
        EXPECT_EQ(stages, c.live ? QList<Stage>({Stage::Asking, Stage::Consenting, Stage::Asking,
                                                 Stage::Downloading})
                                 : QList<Stage>({Stage::Asking, Stage::Consenting, Stage::Asking,
                                                 Stage::Waiting, Stage::Downloading}));
        EXPECT_EQ(accessibility.consent(), c.kept);
        // Switched on only for a yes.
        EXPECT_EQ(!bus->writes.isEmpty(), c.live);

        // The next press asks again only when the question was dismissed; otherwise the answer
        // on record decides at once.
        firefox();
        Record next(press);
        ASSERT_TRUE(press.start());
        if (c.askedAgain) {
            ASSERT_TRUE(pf::test::waitUntil([&] { return !next.consents.isEmpty(); }, 5000));
            press.cancel();
            press.answerConsent(AccessibilityConsent::Unasked);
        } else {
            ASSERT_TRUE(pf::test::waitUntil([&] { return next.ended(); }, 5000));
            EXPECT_TRUE(next.consents.isEmpty());
            ASSERT_TRUE(next.values.has_value());
            EXPECT_EQ(next.page.isLive(), c.live);
        }
        EXPECT_FALSE(press.isRunning());
        // Once allowed it stays on until Pullfront closes; otherwise nothing is left switched on.
        if (c.kept == AccessibilityConsent::Always || c.kept == AccessibilityConsent::Yes) {
            EXPECT_TRUE(accessibility.isOnByUs());
            accessibility.shutdown();
        }
        ASSERT_TRUE(pf::test::waitUntil([&] { return !accessibility.isOnByUs(); }, 5000));
        EXPECT_FALSE(bus->enabled);
    }
}

TEST_F(GetParamsTest, AWaitIsCountedDownSecondBySecond)
{
    // The window only shows the seconds; they come from the press, one less each time.
    BrowserPage saved = livePage(server.url("/b"));
    saved.savedAt = QDateTime::currentDateTime();
    auto *source = addSource<WaitingSource>("Firefox", pagesAnswer("Firefox", {saved}), 3200);
    source->waitMs = 2500;
    Record record(press);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 10000));
    ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
    QList<qint64> seconds;
    for (const GetParamsStatus &s : record.statuses)
        if (s.stage == Stage::Waiting)
            seconds.append(s.secondsLeft);
    // From the whole seconds of the wait down to none, each told once (a loaded machine may skip
    // one, never repeat one).
    ASSERT_GE(seconds.size(), 2);
    EXPECT_EQ(seconds.constFirst(), 3);
    EXPECT_EQ(seconds.constLast(), 0);
    for (qsizetype i = 1; i < seconds.size(); ++i)
        EXPECT_LT(seconds.at(i), seconds.at(i - 1)) << i;
    EXPECT_EQ(record.stages().constLast(), Stage::Downloading);
}

TEST_F(GetParamsTest, AnOpenConsentQuestionHoldsThePressPastItsDeadline)
{
    // The user reads the question as long as they like: no deadline ends the press meanwhile.
    QTemporaryDir home;
    AccessibilitySwitch accessibility(std::make_unique<FakeAccessibilityBus>(),
                                      home.filePath("accessibility-on"));
    addSource<FakeConsentSource>(&accessibility,
                                 pagesAnswer("Firefox", {livePage(server.url("/a"))}));
    // A saved record that never comes: the press would end kLiveAnswerMs after its wait.
    addSource<WaitingSource>("Firefox", SourceAnswer(), -1)->waitMs = 200;
    Record record(press);
    ASSERT_TRUE(press.start());
    ASSERT_TRUE(pf::test::waitUntil([&] { return !record.consents.isEmpty(); }, 5000));
    QTest::qWait(kLiveAnswerMs + 1000);
    EXPECT_TRUE(press.isRunning());
    EXPECT_TRUE(record.failures.isEmpty()) << record.failures.join('\n').toStdString();
    press.answerConsent(AccessibilityConsent::Yes);
    ASSERT_TRUE(pf::test::waitUntil([&] { return record.ended(); }, 5000));
    ASSERT_TRUE(record.values.has_value()) << record.failures.join('\n').toStdString();
    EXPECT_TRUE(record.page.isLive());
}
