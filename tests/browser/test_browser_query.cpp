#include "browser/BrowserQuery.h"
#include "tests/support/FakeBrowserSource.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pf;
using pf::test::FakeSource;
using pf::test::pagesAnswer;

namespace {

BrowserPage page(const QString &url, const QString &browser = "B", qint64 lastActive = 0,
                 bool focused = false, bool visible = true)
{
    BrowserPage p;
    p.url = url;
    p.title = "T " + url;
    p.browser = browser;
    p.visible = visible;
    p.focused = focused;
    p.lastActive = lastActive;
    return p;
}

BrowserPage saved(BrowserPage p)
{
    p.savedAt = QDateTime::fromMSecsSinceEpoch(p.lastActive + 1000);
    return p;
}

SourceAnswer unreadable(const QString &browser, const QString &problem)
{
    SourceAnswer a;
    a.kind = SourceAnswer::Kind::Unreadable;
    a.browser = browser;
    a.problem = problem;
    return a;
}

SourceAnswer notRunning(const QString &browser)
{
    SourceAnswer a;
    a.browser = browser;
    return a;
}

QStringList urls(const QList<BrowserPage> &list)
{
    QStringList u;
    for (const BrowserPage &p : list)
        u.append(p.url);
    return u;
}

} // namespace

TEST(PageOnScreen, ThePageOfTheWindowUsedLastWinsAndADoubtIsLeftToTheUser)
{
    const qint64 t = 1700000000000LL;
    struct Case
    {
        const char *name;
        QList<SourceAnswer> answers;
        QueryOutcome::Kind kind;
        QStringList urls; // the page, or the choices in order
    };
    const QList<Case> cases = {
        {"the only web page; tabs behind and the browser's own pages never",
         {pagesAnswer("Chromium", {page("http://back/", "Chromium", t + 9000, false, false),
                                   page("chrome://newtab/"), page("HTTPS://map/?n=1")}),
          pagesAnswer("Firefox", {page("about:blank", "Firefox")})},
         QueryOutcome::Kind::Page,
         {"HTTPS://map/?n=1"}},
        {"the browser used last wins",
         {pagesAnswer("Firefox", {page("http://ff/", "Firefox", t)}),
          pagesAnswer("Chromium", {page("http://cr/", "Chromium", t + 10000)})},
         QueryOutcome::Kind::Page,
         {"http://cr/"}},
        {"within one browser the active window wins over a later tab elsewhere",
         {pagesAnswer("Chromium", {page("http://a/", "Chromium", t + 5000),
                                   page("http://b/", "Chromium", t, true)})},
         QueryOutcome::Kind::Page,
         {"http://b/"}},
        {"two windows used within a few seconds: the user picks",
         {pagesAnswer("Firefox", {page("http://ff/", "Firefox", t + 1000)}),
          pagesAnswer("Chromium", {page("http://cr/", "Chromium", t)})},
         QueryOutcome::Kind::Choose,
         {"http://ff/", "http://cr/"}},
        {"no time known: the user picks, one entry per address",
         {pagesAnswer("Chromium", {page("http://a/", "Chromium"), page("http://b/", "Chromium")}),
          pagesAnswer("Firefox", {page("http://a/", "Firefox")})},
         QueryOutcome::Kind::Choose,
         {"http://a/", "http://b/"}},
        {"a known time does not beat an unknown one: the user picks",
         {pagesAnswer("Firefox", {page("http://ff/", "Firefox", t)}),
          pagesAnswer("Chromium", {page("http://cr/", "Chromium")})},
         QueryOutcome::Kind::Choose,
         {"http://ff/", "http://cr/"}},
        {"without times one browser's active window tells",
         {pagesAnswer("Chromium",
                      {page("http://a/", "Chromium"), page("http://b/", "Chromium", 0, true)})},
         QueryOutcome::Kind::Page,
         {"http://b/"}},
        {"a browser asked live is not read from what it saved, however recent",
         {pagesAnswer("Firefox", {saved(page("http://saved/", "Firefox", t + 9000))}),
          pagesAnswer("Browser extension", {page("http://live/", "Firefox", t)})},
         QueryOutcome::Kind::Page,
         {"http://live/"}},
        {"a minimised window is not on screen",
         {pagesAnswer("Chromium", {page("http://min/", "Chromium", t + 9000, true, false),
                                   page("http://shown/", "Chromium", t)})},
         QueryOutcome::Kind::Page,
         {"http://shown/"}},
    };
    for (const Case &c : cases) {
        const QueryOutcome o = pageOnScreen(c.answers);
        EXPECT_EQ(o.kind, c.kind) << c.name;
        EXPECT_EQ(o.kind == QueryOutcome::Kind::Page ? QStringList{o.page.url} : urls(o.choices),
                  c.urls)
            << c.name;
    }
}

TEST(PageOnScreen, EachFailureNamesTheBrowserAndTheWayOut)
{
    const QString hint = dropOrPasteHint();
    struct Case
    {
        const char *name;
        QList<SourceAnswer> answers;
        QStringList silent;
        QString message;
    };
    const QList<Case> cases = {
        {"no browser",
         {notRunning("Firefox"), notRunning("Chromium")},
         {},
         "Could not establish web browser link. Open your web browser and try again."},
        {"a new tab",
         {pagesAnswer("Firefox", {page("http://back/", "Firefox", 0, false, false),
                                  page("about:newtab", "Firefox")}),
          notRunning("Chromium")},
         {},
         "The page on screen in Firefox is not a web page (about:newtab)."},
        {"a browser that keeps no readable record",
         {unreadable("Brave", "Brave runs, but its record of its tabs cannot be read.")},
         {},
         "Brave runs, but its record of its tabs cannot be read.\n" + hint},
        {"one answer for two browsers, each named once",
         {pagesAnswer("Browser extension",
                      {page("about:blank", "Firefox"), page("about:home", "Firefox"),
                       page("chrome://newtab/", "Chromium")}),
          pagesAnswer("Chromium", {page("chrome://newtab/", "Chromium")})},
         {},
         "The page on screen in Firefox is not a web page (about:blank).\n"
         "The page on screen in Chromium is not a web page (chrome://newtab/)."},
        {"one silent, one without windows",
         {pagesAnswer("Chromium", {})},
         {"Firefox"},
         "Chromium shows no page in an open window.\nFirefox did not answer in time.\n" + hint},
    };
    for (const Case &c : cases) {
        const QueryOutcome o = pageOnScreen(c.answers, c.silent);
        EXPECT_EQ(o.kind, QueryOutcome::Kind::Failed) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
    }
}

TEST(BrowserQuery, AsksEverySourceAtOnceAndNamesTheOnesThatStaySilent)
{
    BrowserSources sources;
    sources.push_back(std::make_unique<FakeSource>(
        "Firefox", pagesAnswer("Firefox", {page("http://a/", "Firefox")}), 50));
    sources.push_back(std::make_unique<FakeSource>("Chromium", SourceAnswer(), -1));
    std::vector<FakeSource *> fakes;
    for (const auto &s : sources)
        fakes.push_back(static_cast<FakeSource *>(s.get()));
    const std::unique_ptr<BrowserQuery> query = QueryBrowserWindowInfo(std::move(sources));
    std::optional<QueryOutcome> outcome;
    QObject::connect(query.get(), &BrowserQuery::finished,
                     [&](const QueryOutcome &o) { outcome = o; });
    QElapsedTimer clock;
    clock.start();
    query->start();
    EXPECT_EQ(fakes[0]->asked, 1);
    EXPECT_EQ(fakes[1]->asked, 1);
    ASSERT_TRUE(pf::test::waitUntil([&] { return outcome.has_value(); }, kLiveAnswerMs + 3000));
    EXPECT_GE(clock.elapsed(), kLiveAnswerMs - 100);
    // The silent one is stopped; the page of the other is read.
    EXPECT_EQ(fakes[1]->cancelled, 1);
    EXPECT_EQ(outcome->kind, QueryOutcome::Kind::Page);
    EXPECT_EQ(outcome->page.url, "http://a/");
}

TEST(BrowserQuery, AWaitingSourceMovesTheDeadlineAndCancelEndsItWithoutAWord)
{
    class Waiting : public FakeSource
    {
    public:
        using FakeSource::FakeSource;
        void ask(const QDateTime &pressed) override
        {
            FakeSource::ask(pressed);
            emit waiting("Firefox", QDateTime::currentDateTimeUtc().addMSecs(kLiveAnswerMs));
        }
    };
    BrowserSources sources;
    sources.push_back(std::make_unique<Waiting>(
        "Firefox", pagesAnswer("Firefox", {page("http://late/", "Firefox")}),
        kLiveAnswerMs + 1000));
    BrowserQuery query(std::move(sources));
    std::optional<QueryOutcome> outcome;
    QStringList waited;
    QObject::connect(&query, &BrowserQuery::finished, [&](const QueryOutcome &o) { outcome = o; });
    QObject::connect(&query, &BrowserQuery::waiting,
                     [&](const QString &browser, const QDateTime &) { waited.append(browser); });
    query.start();
    ASSERT_TRUE(pf::test::waitUntil([&] { return outcome.has_value(); }, 2 * kLiveAnswerMs + 3000));
    EXPECT_EQ(waited, QStringList{"Firefox"});
    EXPECT_EQ(outcome->page.url, "http://late/");

    outcome.reset();
    query.start();
    EXPECT_TRUE(query.isRunning());
    QTimer::singleShot(100, &query, [&] { query.cancel(); });
    EXPECT_FALSE(pf::test::waitUntil([&] { return outcome.has_value(); }, kLiveAnswerMs + 2000));
    EXPECT_FALSE(query.isRunning());
}

TEST(DescribePage, NamesTitleAddressBrowserAndLiveOrTheAgeOfSavedDataAsInertText)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000000);
    BrowserPage live = page("http://map/?n=1", "Chromium");
    live.title = "Kartta";
    EXPECT_EQ(describePage(live, now),
              QString::fromUtf8("Kartta \xe2\x80\x94 http://map/?n=1 (Chromium, live)"));
    BrowserPage saved = live;
    saved.browser = "Firefox";
    saved.savedAt = now.addSecs(-18);
    EXPECT_EQ(describePage(saved, now),
              QString::fromUtf8("Kartta \xe2\x80\x94 http://map/?n=1 (Firefox, saved 18 s ago)"));
    BrowserPage untitled = live;
    untitled.title = "  ";
    untitled.url = "http://x/" + QString(300, 'a');
    EXPECT_EQ(describePage(untitled, now),
              untitled.url.left(119) + QChar(0x2026) + " (Chromium, live)");

    // A title that turns the entry around, adds a line to the log or hides text; an address
    // with a password.
    BrowserPage hostile = live;
    hostile.title =
        QString::fromUtf8("Map\xe2\x80\xae gnp.exe\r\nGet Params: fake\xe2\x81\xa6\x07");
    hostile.url = "http://user:secret@map.example/\u202e?n=1";
    // The browser's name too, as an extension reports it.
    hostile.browser = QString::fromUtf8("Chro\xe2\x80\xaemium\nGet Params: x\xe2\x81\xa9");
    EXPECT_EQ(
        describePage(hostile, now),
        QString::fromUtf8("Map gnp.exe  Get Params: fake \xe2\x80\x94 http://map.example/?n=1 "
                          "(Chromium Get Params: x, live)"));
}

namespace {

// A saved record that has to wait: says so at once, answers after delayMs.
class WaitingSaved : public FakeSource
{
public:
    using FakeSource::FakeSource;
    void ask(const QDateTime &pressed) override
    {
        FakeSource::ask(pressed);
        emit waiting(objectName(), QDateTime::currentDateTimeUtc().addMSecs(kLiveAnswerMs));
    }
};

// A live source (the extension's kind).
class LiveFake : public FakeSource
{
public:
    using FakeSource::FakeSource;
    bool answersLive() const override { return true; }
};

// A live source that holds back for the user's leave until told to go ahead; then answers
// after delayMs like the others.
class HeldBackFake : public FakeSource
{
public:
    HeldBackFake(const QString &name, SourceAnswer answer, int delayMs)
        : FakeSource(name, std::move(answer), -1), m_goDelayMs(delayMs)
    {
    }
    bool answersLive() const override { return true; }
    bool isHeldBack() const override { return m_held; }
    void ask(const QDateTime &pressed) override
    {
        FakeSource::ask(pressed);
        m_held = false;
        // The consent on record is read first, from the event loop.
        QTimer::singleShot(5, this, [this] {
            m_held = true;
            emit heldBack();
        });
    }
    void goAhead() override
    {
        ++goneAhead;
        m_held = false;
        if (m_goDelayMs >= 0)
            QTimer::singleShot(m_goDelayMs, this, [this] { emit answered(m_answerAfterGo); });
    }
    void cancel() override
    {
        FakeSource::cancel();
        m_held = false;
    }
    SourceAnswer m_answerAfterGo;
    int goneAhead = 0;

private:
    int m_goDelayMs;
    bool m_held = false;
};

struct Heard
{
    std::optional<QueryOutcome> outcome;
    QStringList waited;
};

void listen(BrowserQuery &query, Heard &heard)
{
    QObject::connect(&query, &BrowserQuery::finished,
                     [&](const QueryOutcome &o) { heard.outcome = o; });
    QObject::connect(
        &query, &BrowserQuery::waiting,
        [&](const QString &browser, const QDateTime &) { heard.waited.append(browser); });
}

} // namespace

TEST(BrowserQuery, AWaitForASavedRecordIsToldOnlyOnceNoLiveSourceCanAnswer)
{
    // The live answer for Firefox comes 30 ms after the press: no wait is shown at all.
    {
        BrowserSources sources;
        sources.push_back(std::make_unique<LiveFake>(
            "Browser extension",
            pagesAnswer("Browser extension", {page("http://live/", "Firefox")}), 30));
        sources.push_back(std::make_unique<WaitingSaved>("Firefox", SourceAnswer(), -1));
        BrowserQuery query(std::move(sources));
        Heard heard;
        listen(query, heard);
        query.start();
        ASSERT_TRUE(pf::test::waitUntil([&] { return heard.outcome.has_value(); }, 3000));
        EXPECT_EQ(heard.outcome->page.url, "http://live/");
        EXPECT_TRUE(heard.waited.isEmpty()) << heard.waited.join(',').toStdString();
    }
    // The live source knows nothing of Firefox: the wait is told when it has answered, not
    // before.
    {
        BrowserSources sources;
        sources.push_back(std::make_unique<LiveFake>(
            "Browser extension", pagesAnswer("Browser extension", {page("http://c/", "Chromium")}),
            200));
        sources.push_back(std::make_unique<WaitingSaved>(
            "Firefox", pagesAnswer("Firefox", {saved(page("http://saved/", "Firefox"))}), 400));
        BrowserQuery query(std::move(sources));
        Heard heard;
        listen(query, heard);
        QElapsedTimer clock;
        clock.start();
        qint64 toldAt = -1;
        QObject::connect(&query, &BrowserQuery::waiting,
                         [&](const QString &, const QDateTime &) { toldAt = clock.elapsed(); });
        query.start();
        ASSERT_TRUE(pf::test::waitUntil([&] { return heard.outcome.has_value(); }, 3000));
        EXPECT_EQ(heard.waited, QStringList{"Firefox"});
        EXPECT_GE(toldAt, 150);
    }
}

TEST(BrowserQuery, ASourceHeldBackForConsentGoesAheadOnlyWhenThePressWouldWaitForItsBrowser)
{
    // Firefox's record would wait: the held-back source is let go ahead once, its live answer
    // settles Firefox, and no wait is ever shown.
    {
        BrowserSources sources;
        sources.push_back(std::make_unique<LiveFake>("Browser extension", SourceAnswer(), 20));
        auto held = std::make_unique<HeldBackFake>("Firefox", SourceAnswer(), 100);
        held->m_answerAfterGo = pagesAnswer("Firefox", {page("http://a11y/", "Firefox", 0, true)});
        HeldBackFake *heldPtr = held.get();
        sources.push_back(std::move(held));
        auto savedSource = std::make_unique<WaitingSaved>("Firefox", SourceAnswer(), -1);
        FakeSource *savedPtr = savedSource.get();
        sources.push_back(std::move(savedSource));
        BrowserQuery query(std::move(sources));
        Heard heard;
        listen(query, heard);
        query.start();
        ASSERT_TRUE(pf::test::waitUntil([&] { return heard.outcome.has_value(); }, 3000));
        EXPECT_EQ(heard.outcome->page.url, "http://a11y/");
        EXPECT_EQ(heldPtr->goneAhead, 1);
        EXPECT_EQ(savedPtr->cancelled, 1);
        EXPECT_TRUE(heard.waited.isEmpty());
    }
    // Nothing waits for Firefox (it does not run): the held-back source is never let go, and
    // the press ends with the others' answers without naming it as silent.
    {
        BrowserSources sources;
        auto held = std::make_unique<HeldBackFake>("Firefox", SourceAnswer(), 100);
        HeldBackFake *heldPtr = held.get();
        sources.push_back(std::move(held));
        sources.push_back(std::make_unique<FakeSource>("Firefox", notRunning("Firefox"), 50));
        sources.push_back(std::make_unique<WaitingSaved>(
            "Chromium", pagesAnswer("Chromium", {saved(page("http://chromium/", "Chromium"))}),
            300));
        BrowserQuery query(std::move(sources));
        Heard heard;
        listen(query, heard);
        QElapsedTimer clock;
        clock.start();
        query.start();
        ASSERT_TRUE(pf::test::waitUntil([&] { return heard.outcome.has_value(); }, 3000));
        EXPECT_LT(clock.elapsed(), kLiveAnswerMs);
        EXPECT_EQ(heard.outcome->page.url, "http://chromium/");
        EXPECT_EQ(heldPtr->goneAhead, 0);
        EXPECT_EQ(heard.waited, QStringList{"Chromium"});
    }
    // Let go ahead, it answers nothing (the user said No): the wait is told then.
    {
        BrowserSources sources;
        sources.push_back(std::make_unique<HeldBackFake>("Firefox", SourceAnswer(), 50));
        sources.push_back(std::make_unique<WaitingSaved>(
            "Firefox", pagesAnswer("Firefox", {saved(page("http://saved/", "Firefox"))}), 400));
        BrowserQuery query(std::move(sources));
        Heard heard;
        listen(query, heard);
        query.start();
        ASSERT_TRUE(pf::test::waitUntil([&] { return heard.outcome.has_value(); }, 3000));
        EXPECT_EQ(heard.waited, QStringList{"Firefox"});
        EXPECT_EQ(heard.outcome->page.url, "http://saved/");
    }
}
