// A plain Firefox, without Pullfront's extension, read live through the desktop's accessibility
// interface, on a desktop as users have it: a window manager, Firefox used first, then another
// program's window in front when accessibility is switched on (as Pullfront's window is at a
// press), accessibility off at the start, the user's consent asked once and the setting off again
// at close. Everything runs on a display, a session bus and an accessibility bus of the test's
// own: switching accessibility writes the desktop settings of the home it runs in, which here is
// the test's.

#include "browser/BrowserQuery.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/AtspiSource.h"
#include "platform/browserlink/FirefoxSource.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

// What one press gave: the page read, or the pages offered, or the message.
struct Press
{
    QString url;
    QStringList offered;
    QString error;
    bool live = false;
    qint64 ms = 0;
    QStringList notices; // what the press said on the way
};

std::ostream &operator<<(std::ostream &os, const Press &p)
{
    return os << "url=" << p.url.toStdString() << " offered=[" << p.offered.join(", ").toStdString()
              << "] error=" << p.error.toStdString() << " live=" << p.live << " ms=" << p.ms;
}

class FirefoxAccessibilityTest : public ::testing::Test
{
protected:
    virtual BrowserDesktop::Screen screen() const { return BrowserDesktop::Screen::X11; }

    void SetUp() override
    {
        const bool x11 = screen() == BrowserDesktop::Screen::X11;
        for (const QString &why :
             {realBrowserUnavailable(kFirefox), missingProgram(kAtspiBusLauncher),
              missingProgram(x11 ? kOpenbox : kWeston),
              missingProgram(x11 ? kPython : kWestonClient)})
            if (!why.isEmpty())
                GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_desktop.start(screen()))
            << "the home, the display or dbus-daemon did not come up";
        if (x11) {
            ASSERT_TRUE(m_desktop.startWindowManager());
            // Pullfront runs on the desktop's display.
            qputenv("DISPLAY", m_desktop.display().toLocal8Bit());
        }
        m_env.homeDir = m_desktop.home();
        m_env.xdgConfigHome = m_desktop.configHome();
        m_env.processAlive = BrowserEnvironment::system().processAlive;
        m_switch =
            std::make_unique<AccessibilitySwitch>(sessionAccessibilityBus(m_desktop.busAddress()),
                                                  m_desktop.home() + "/pullfront/accessibility-on");
    }

    void TearDown() override
    {
        if (m_switch)
            m_switch->shutdown();
        qunsetenv("DISPLAY");
    }

    std::optional<bool> accessibilityOn()
    {
        std::optional<std::optional<bool>> on;
        m_switch->bus().readEnabled([&](std::optional<bool> value) { on = value; });
        waitUntil([&] { return on.has_value(); }, 5000);
        return on.value_or(std::nullopt);
    }

    // Presses once with Firefox's live and saved sources; `pickUrl` answers a choice.
    Press press(const QString &pickUrl = {})
    {
        BrowserSources sources;
        sources.push_back(std::make_unique<AtspiSource>(m_switch.get(), &m_activations));
        sources.push_back(std::make_unique<FirefoxSource>(m_env));
        BrowserQuery query(std::move(sources));
        std::optional<QueryOutcome> outcome;
        QObject::connect(&query, &BrowserQuery::finished,
                         [&](const QueryOutcome &o) { outcome = o; });
        Press result;
        QObject::connect(&query, &BrowserQuery::noticed,
                         [&](const QString &notice) { result.notices.append(notice); });
        QObject::connect(&query, &BrowserQuery::consentWanted, [&] {
            ++m_questions;
            m_answeredAt = m_clock.elapsed();
            query.answerConsent(AccessibilityConsent::Always);
        });
        QElapsedTimer &clock = m_clock;
        clock.start();
        query.start();
        if (!waitUntil([&] { return outcome.has_value(); }, 60000)) {
            result.error = "<no answer>";
            return result;
        }
        result.ms = clock.elapsed();
        BrowserPage page = outcome->page;
        switch (outcome->kind) {
        case QueryOutcome::Kind::Failed:
            result.error = outcome->message;
            return result;
        case QueryOutcome::Kind::Choose:
            for (const BrowserPage &p : outcome->choices)
                result.offered.append(p.url);
            if (!result.offered.contains(pickUrl)) {
                result.error = "<cancelled>";
                return result;
            }
            page = outcome->choices.at(result.offered.indexOf(pickUrl));
            break;
        case QueryOutcome::Kind::Page:
            break;
        }
        result.url = page.url;
        result.live = page.isLive();
        return result;
    }

    // Once allowed, the setting stays on for the presses to come; it goes back off at close.
    bool keptOn() { return m_switch->isOnByUs() && accessibilityOn() == true; }

    QString page(char name) const { return m_server.url(QStringLiteral("/%1").arg(name)); }

    // Whether a page has been on screen, as its own script reported.
    bool shown(char name, int timeoutMs) { return m_seen.shown(name, timeoutMs); }

    SeenPages m_seen;
    LocalHttpServer m_server{[this](const QByteArray &head, LocalHttpServer::Connection &c) {
        const char name = head.size() > 5 ? head.at(5) : 'x';
        m_seen.note(head);
        c.send(LocalHttpServer::response(
            "HTTP/1.1 200 OK",
            "<html><head><title>Map " + QByteArray(1, name) + "</title></head><body>" +
                // Page n goes on to page m in the same tab after a moment, as a person would.
                (name == 'n' ? "<script>setTimeout(() => location.href = '/m', 1500)</script>"
                             : "<script>fetch('/seen' + location.pathname)</script>") +
                "</body></html>",
            "Content-Type: text/html; charset=utf-8\r\n"));
    }};
    BrowserDesktop m_desktop;
    OtherWindow m_other;
    BrowserEnvironment m_env;
    std::unique_ptr<AccessibilitySwitch> m_switch;
    ActivationLog m_activations;
    int m_questions = 0;
    QElapsedTimer m_clock;
    qint64 m_answeredAt = 0;
};

} // namespace

TEST_F(FirefoxAccessibilityTest,
       FirefoxInTheBackgroundAnswersLiveFromTheFirstPressAndTheSettingIsPutBackAtClose)
{
    const QString profile = plainFirefoxProfile(m_env.xdgConfigHome);
    ASSERT_EQ(accessibilityOn(), false) << "a fresh desktop starts with accessibility off";
    // The user looks at the map in Firefox (page a on screen, page b in a tab behind it), then
    // goes to another window and presses there.
    BrowserProcess firefox;
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page('a'), page('b')},
                              m_desktop.environment()));
    ASSERT_TRUE(shown('a', 60000)) << firefox.output().toStdString();
    ASSERT_TRUE(shown('b', 60000)) << firefox.output().toStdString();
    ASSERT_TRUE(m_other.start(m_desktop));

    Press p = press();
    EXPECT_EQ(p.url, page('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_TRUE(p.live) << p;
    EXPECT_EQ(m_questions, 1);
    EXPECT_TRUE(keptOn());
    std::cout << "[ info ] first press: " << p.ms << " ms, of which after the answer "
              << p.ms - m_answeredAt << " ms\n";

    // A navigation in the tab on screen, pressed the moment the new page is there: live, nothing
    // asked.
    ASSERT_TRUE(m_desktop.run(kFirefox, {"--profile", profile, "-new-tab", page('n')}));
    ASSERT_TRUE(shown('m', 30000));
    ASSERT_TRUE(m_other.toFront());
    p = press();
    EXPECT_EQ(p.url, page('m')) << p;
    EXPECT_TRUE(p.live) << p;
    EXPECT_TRUE(keptOn());
    std::cout << "[ info ] later press: " << p.ms << " ms\n";

    // A private window beside the first: its page is read too, and the tabs behind never are.
    ASSERT_TRUE(m_desktop.run(kFirefox, {"--profile", profile, "-private-window", page('p')}));
    ASSERT_TRUE(shown('p', 30000));
    ASSERT_TRUE(m_other.toFront());
    p = press(page('p'));
    EXPECT_EQ(p.url, page('p')) << p;
    EXPECT_TRUE(p.live) << p;
    // Unless the window used last was heard, the choice names each window's page.
    if (!p.offered.isEmpty()) {
        EXPECT_EQ(QSet<QString>(p.offered.begin(), p.offered.end()),
                  (QSet<QString>{page('m'), page('p')}))
            << p;
    }
    std::cout << "[ info ] private window: " << p.ms << " ms\n";

    // The user goes to the first window and back: its page is the one used last, and is read
    // without a choice.
    ASSERT_TRUE(m_other.activate("Map m"));
    waitUntil([] { return false; }, 1000);
    ASSERT_TRUE(m_other.toFront());
    p = press();
    EXPECT_EQ(p.url, page('m')) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;

    EXPECT_EQ(m_questions, 1);
    // Pullfront closes: the setting is as it was before.
    m_switch->shutdown();
    EXPECT_EQ(accessibilityOn(), false);
    EXPECT_TRUE(QDir(m_desktop.home() + "/pullfront/accessibility-on").isEmpty());
}

TEST_F(FirefoxAccessibilityTest, WithAlwaysAFirefoxThatMissedTheStartIsToldAtTheFirstPress)
{
    // Firefox runs in the background; Pullfront starts with Always on record and switches the
    // setting on, but no word of it reaches Firefox (the nudges at start can be missed).
    const QString profile = plainFirefoxProfile(m_env.xdgConfigHome);
    BrowserProcess firefox;
    ASSERT_TRUE(
        firefox.start(kFirefox, {"--profile", profile, page('a')}, m_desktop.environment()));
    ASSERT_TRUE(shown('a', 60000)) << firefox.output().toStdString();
    ASSERT_TRUE(m_other.start(m_desktop));
    m_switch->setConsent(AccessibilityConsent::Always);
    bool switched = false;
    m_switch->switchOnAtStart([&] { switched = true; });
    ASSERT_TRUE(waitUntil([&] { return switched; }, 5000));
    waitUntil([] { return false; }, 1500);

    // The first press, nothing asked, still reads it live.
    const Press p = press();
    EXPECT_EQ(p.url, page('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_TRUE(p.live) << p;
    EXPECT_EQ(m_questions, 0);
    std::cout << "[ info ] first press with Always: " << p.ms << " ms\n";
}

// The same flow where Firefox draws through Wayland (a headless weston, Firefox first, then another
// program's window in front): nothing makes a Firefox there notice the setting without the user,
// so the press says so and reads the saved tabs.
class FirefoxOnWaylandTest : public FirefoxAccessibilityTest
{
protected:
    BrowserDesktop::Screen screen() const override { return BrowserDesktop::Screen::Wayland; }
};

TEST_F(FirefoxOnWaylandTest, TheFirstPressSaysFirefoxAnswersOnceSwitchedToAndReadsItsSavedTabs)
{
    const QString profile = plainFirefoxProfile(m_env.xdgConfigHome);
    ASSERT_EQ(accessibilityOn(), false);
    BrowserProcess firefox;
    ASSERT_TRUE(
        firefox.start(kFirefox, {"--profile", profile, page('a')}, m_desktop.environment()));
    ASSERT_TRUE(shown('a', 60000)) << firefox.output().toStdString();
    BrowserProcess other;
    ASSERT_TRUE(other.start(kWestonClient, {}, m_desktop.environment()));

    const Press p = press();
    EXPECT_EQ(p.url, page('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_FALSE(p.live) << p;
    EXPECT_EQ(m_questions, 1);
    EXPECT_EQ(p.notices,
              QStringList{"Firefox answers from the next press, once you have switched to it."});
    std::cout << "[ info ] first press on Wayland: " << p.ms << " ms\n";

    m_switch->shutdown();
    EXPECT_EQ(accessibilityOn(), false);
}
