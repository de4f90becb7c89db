// Firefox's windows read from an accessibility tree that the test serves itself, on a bus and
// in a home of the test's own (tests/support/FakeAccessibilityTree.h).

#include "browser/BrowserQuery.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/AtspiSource.h"
#include "tests/support/FakeAccessibilityTree.h"
#include "tests/support/LoopGaps.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <pthread.h>

using namespace pf;
using namespace pf::test;

namespace {

class AtspiSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing = missingProgram(kDbusDaemon); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_desktop.start()) << "dbus-daemon did not come up";
        m_switch = std::make_unique<AccessibilitySwitch>(
            sessionAccessibilityBus(m_desktop.address()), m_marker.path() + "/a11y-on");
        m_source = std::make_unique<AtspiSource>(m_switch.get(), &m_activations);
        QObject::connect(m_source.get(), &BrowserSource::consentWanted,
                         [this] { m_source->answerConsent(AccessibilityConsent::Yes); });
        QObject::connect(m_source.get(), &BrowserSource::answered,
                         [this](const SourceAnswer &answer) {
                             m_answers.append(answer);
                             m_answeredAt = m_clock.elapsed();
                         });
        QObject::connect(m_source.get(), &BrowserSource::heldBack, [this] { m_source->goAhead(); });
        m_clock.start();
    }

    void TearDown() override
    {
        m_source.reset();
        if (m_switch)
            m_switch->shutdown();
    }

    // One press to its answer; nothing when none came in time.
    std::optional<SourceAnswer> press(int timeoutMs = 15000)
    {
        const qsizetype before = m_answers.size();
        m_source->ask(QDateTime::currentDateTimeUtc());
        if (!waitUntil([&] { return m_answers.size() > before; }, timeoutMs))
            return std::nullopt;
        return m_answers.constLast();
    }

    static QStringList urls(const SourceAnswer &answer)
    {
        QStringList all;
        for (const BrowserPage &page : answer.pages)
            all.append(page.url + (page.focused ? " focused" : ""));
        return all;
    }

    FakeDesktop m_desktop;
    QTemporaryDir m_marker;
    ActivationLog m_activations;
    std::unique_ptr<AccessibilitySwitch> m_switch;
    std::unique_ptr<AtspiSource> m_source;
    QList<SourceAnswer> m_answers;
    QElapsedTimer m_clock;
    qint64 m_answeredAt = 0;
};

} // namespace

TEST_F(AtspiSourceTest, EachWindowGivesTheDocumentShowingInItAndTheActiveWindowIsFocused)
{
    m_desktop.addApplication(firefoxTree());
    // Another program on Firefox's engine, with a page of its own, is not Firefox.
    Tree mail = firefoxTree("Thunderbird");
    mail.nodes["/doc/one"].url = "http://mail/";
    m_desktop.addApplication(mail);

    const std::optional<SourceAnswer> answer = press();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, SourceAnswer::Kind::Pages);
    EXPECT_EQ(urls(*answer), (QStringList{"http://one/ focused", "http://two/"}));
    for (const BrowserPage &page : answer->pages) {
        EXPECT_EQ(page.browser, "Firefox");
        EXPECT_TRUE(page.isLive());
    }
    // Accessibility was on already: left as it was.
    EXPECT_TRUE(m_desktop.switches().isEmpty());
}

TEST_F(AtspiSourceTest, AHugeTreeAndASilentApplicationNeitherStallTheWindowNorHoldTheSetting)
{
    Tree huge = firefoxTree();
    huge.frames = 100000;
    FakePeer &firefox = m_desktop.addApplication(huge);
    FakePeer &silent = m_desktop.addApplication(firefoxTree("Silent"), Answers::Nothing);
    m_desktop.setEnabled(false);

    // A press that ends by itself: the windows Firefox lists first are read, the rest left.
    {
        LoopGaps gaps;
        const std::optional<SourceAnswer> answer = press();
        ASSERT_TRUE(answer);
        EXPECT_EQ(urls(*answer), (QStringList{"http://one/ focused", "http://two/"}));
        EXPECT_LT(firefox.calls, 1000);
        // Nor is the whole list of its windows asked for, to be received, held and freed.
        EXPECT_LT(firefox.longestList, 1000);
        // A generous bound: a stall this long is no longer a busy machine.
        EXPECT_LT(gaps.longestMs(), 1000);
        EXPECT_EQ(silent.calls, 1);
    }
    // Once allowed, the setting stays on while Pullfront runs.
    EXPECT_EQ(m_desktop.switches().size(), 1);

    // Esc in the middle of one: no answer follows and nothing more is asked; closing then puts
    // the setting back at once although the silent application holds calls of the reader's.
    firefox.delayMs = 20;
    const int before = firefox.calls;
    m_source->ask(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitUntil([&] { return firefox.calls > before + 40; }, 10000));
    const qsizetype answers = m_answers.size();
    m_source->cancel();
    m_switch->shutdown();
    const qint64 closedAt = m_desktop.now();
    ASSERT_TRUE(waitUntil([&] { return m_desktop.switches().size() == 2; }, 5000));
    const auto off = m_desktop.switches().constLast();
    EXPECT_FALSE(off.first);
    EXPECT_LT(off.second - closedAt, 1000);
    // The calls on their way when it came arrive, their delayed replies come and are dropped;
    // after them nothing is asked.
    waitUntil([] { return false; }, 500);
    const int settled = firefox.calls;
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(firefox.calls, settled);
    EXPECT_EQ(m_answers.size(), answers);
}

TEST_F(AtspiSourceTest, PressAfterPressAHugeTreeIsStillRead)
{
    // Each reading lets go of its replies, a list of 100,000 windows a few megabytes of them: a
    // reader that kept them would fill what the bus connection takes in, and hear nothing more.
    Tree huge = firefoxTree();
    huge.frames = 100000;
    m_desktop.addApplication(huge);
    for (int i = 1; i <= 25; ++i) {
        const std::optional<SourceAnswer> answer = press();
        ASSERT_TRUE(answer) << "press " << i;
        ASSERT_EQ(urls(*answer), (QStringList{"http://one/ focused", "http://two/"}))
            << "press " << i;
    }
}

TEST_F(AtspiSourceTest, AFirefoxOnTheBusThatDoesNotAnswerIsNamedAsSuch)
{
    struct Case
    {
        const char *what;
        Answers answers;
        const char *processName; // of the test's process while it runs; empty: as it is
        SourceAnswer::Kind kind;
    };
    const Case cases[] = {
        {"says it is Firefox, then answers nothing", Answers::NameOnly, "",
         SourceAnswer::Kind::Unreadable},
        {"says nothing, from a Firefox process", Answers::Nothing, "firefox-esr",
         SourceAnswer::Kind::Unreadable},
        {"says nothing, from another process", Answers::Nothing, "",
         SourceAnswer::Kind::NotRunning},
    };
    char ownName[16] = {};
    pthread_getname_np(pthread_self(), ownName, sizeof ownName);
    for (const Case &c : cases) {
        FakeDesktop desktop;
        ASSERT_TRUE(desktop.start());
        desktop.addApplication(firefoxTree(), c.answers);
        AccessibilitySwitch accessibility(sessionAccessibilityBus(desktop.address()),
                                          m_marker.path() + "/a11y-on");
        ActivationLog activations;
        AtspiSource source(&accessibility, &activations);
        std::optional<SourceAnswer> answer;
        QObject::connect(&source, &BrowserSource::answered,
                         [&](const SourceAnswer &a) { answer = a; });
        if (*c.processName)
            pthread_setname_np(pthread_self(), c.processName);
        source.ask(QDateTime::currentDateTimeUtc());
        waitUntil([&] { return answer.has_value(); }, 15000);
        pthread_setname_np(pthread_self(), ownName);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->kind, c.kind) << c.what;
        if (c.kind != SourceAnswer::Kind::Unreadable)
            continue;
        // What the user is told.
        const QString message = pageOnScreen({*answer}, {}).message;
        EXPECT_TRUE(message.startsWith("Firefox runs, but does not answer")) << c.what;
        EXPECT_FALSE(message.contains("Could not establish")) << c.what;
    }
}

TEST_F(AtspiSourceTest, OnlyFirefoxsActivationsAreLoggedAndOnlySoMany)
{
    m_desktop.addApplication(firefoxTreeUnfocused());
    m_desktop.addApplication(firefoxTree("Intruder"));
    const auto activate = [&](int application, const QString &path) {
        QDBusConnection bus = m_desktop.connectionOf(application);
        bus.send(QDBusMessage::createSignal(path, "org.a11y.atspi.Event.Window", "Activate"));
    };
    // Presses until the window of `url` is the one used last (the activation has reached the
    // reader), and gives the pages of that press.
    const auto focusedAfterPresses = [&](const QString &url) {
        std::optional<SourceAnswer> answer;
        waitUntil(
            [&] {
                answer = press();
                return answer && urls(*answer).contains(url + " focused");
            },
            20000);
        return answer.value_or(SourceAnswer());
    };

    // Heard from the first press on: the window activated last is the one used last.
    ASSERT_TRUE(press());
    activate(0, kFrameTwo);
    EXPECT_EQ(urls(focusedAfterPresses("http://two/")),
              (QStringList{"http://one/", "http://two/ focused"}));

    // A flood from another program pushes nothing of Firefox's out, however many frames it names.
    for (int i = 0; i < 20000; ++i)
        activate(1, QStringLiteral("/org/a11y/atspi/accessible/flood%1").arg(i));
    activate(1, kFrameOne);
    activate(0, kFrameTwo);
    EXPECT_EQ(urls(focusedAfterPresses("http://two/")),
              (QStringList{"http://one/", "http://two/ focused"}));

    // Firefox's own flood is kept to the newest so many: the window activated before it is
    // forgotten, the one after it counts.
    for (int i = 0; i < 20000; ++i)
        activate(0, QStringLiteral("/org/a11y/atspi/accessible/flood%1").arg(i));
    activate(0, kFrameOne);
    const SourceAnswer answer = focusedAfterPresses("http://one/");
    EXPECT_EQ(urls(answer), (QStringList{"http://one/ focused", "http://two/"}));
    EXPECT_EQ(answer.pages.value(1).lastActive, 0);
}

TEST_F(AtspiSourceTest, AFirefoxThatRunsOffTheBusIsLookedForAndOtherwiseNamedForTheNextPress)
{
    // The setting is on already (Always, switched on at start), but Firefox missed it: it is not
    // on the bus although it runs (this process, named as Firefox's).
    struct Case
    {
        const char *what;
        int joinsAfterMs; // when Firefox joins the bus; negative: not during the press
        bool live;
    };
    const Case cases[] = {
        {"joins during the press", 600, true},
        {"stays away", -1, false},
    };
    char ownName[16] = {};
    pthread_getname_np(pthread_self(), ownName, sizeof ownName);
    pthread_setname_np(pthread_self(), "firefox-esr");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        ASSERT_TRUE(desktop.start());
        AccessibilitySwitch accessibility(sessionAccessibilityBus(desktop.address()),
                                          m_marker.path() + "/a11y-on");
        AtspiSource source(&accessibility, nullptr);
        std::optional<SourceAnswer> answer;
        QObject::connect(&source, &BrowserSource::answered,
                         [&](const SourceAnswer &a) { answer = a; });
        QElapsedTimer clock;
        clock.start();
        if (c.joinsAfterMs >= 0)
            QTimer::singleShot(c.joinsAfterMs, [&] { desktop.addApplication(firefoxTree()); });
        source.ask(QDateTime::currentDateTimeUtc());
        waitUntil([&] { return answer.has_value(); }, 15000);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(desktop.switches().isEmpty());
        if (c.live) {
            EXPECT_EQ(answer->kind, SourceAnswer::Kind::Pages);
            EXPECT_EQ(answer->pages.size(), 2);
            EXPECT_TRUE(answer->notice.isEmpty());
        } else {
            // Looked for as long as a Firefox takes to join, then said plainly; its saved
            // record answers for it.
            EXPECT_GE(clock.elapsed(), kAccessibilityJoinMs);
            EXPECT_EQ(answer->kind, SourceAnswer::Kind::NotRunning);
            EXPECT_EQ(answer->notice,
                      "Firefox answers from the next press, once you have switched to it.");
        }
    }
    pthread_setname_np(pthread_self(), ownName);
}
