// A plain Firefox, without Pullfront's extension, read live through the desktop's accessibility
// interface: with accessibility off at the start, the user's consent asked once and the setting
// off again after each press. Everything runs on a display, a session bus and an accessibility
// bus of the test's own: switching accessibility writes the desktop settings of the home it runs
// in, which here is the test's.

#include "browser/BrowserQuery.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/AtspiSource.h"
#include "platform/browserlink/FirefoxSource.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// What one press gave: the page read, or the pages offered, or the message.
struct Press
{
    QString url;
    QStringList offered;
    QString error;
    bool live = false;
    qint64 ms = 0;
};

std::ostream &operator<<(std::ostream &os, const Press &p)
{
    return os << "url=" << p.url.toStdString() << " offered=[" << p.offered.join(", ").toStdString()
              << "] error=" << p.error.toStdString() << " live=" << p.live << " ms=" << p.ms;
}

class FirefoxAccessibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &why :
             {realBrowserUnavailable(kFirefox), missingProgram(kAtspiBusLauncher)})
            if (!why.isEmpty())
                GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_desktop.start()) << "the home, Xvfb or dbus-daemon did not come up";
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
        QObject::connect(&query, &BrowserQuery::consentWanted, [&] {
            ++m_questions;
            query.answerConsent(AccessibilityConsent::Yes);
        });
        QElapsedTimer clock;
        clock.start();
        query.start();
        Press result;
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

    // The switch goes back off once the press has ended.
    bool offAgain()
    {
        return waitUntil([&] { return !m_switch->isOnByUs(); }, 5000) && accessibilityOn() == false;
    }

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
    BrowserEnvironment m_env;
    std::unique_ptr<AccessibilitySwitch> m_switch;
    ActivationLog m_activations;
    int m_questions = 0;
};

} // namespace

TEST_F(FirefoxAccessibilityTest,
       ThePageOnScreenOfEachWindowWithConsentAskedOnceAndTheSettingPutBack)
{
    const QString profile = plainFirefoxProfile(m_env.xdgConfigHome);
    ASSERT_EQ(accessibilityOn(), false) << "a fresh desktop starts with accessibility off";
    BrowserProcess firefox;
    // Page a on screen, page b in a tab behind it.
    ASSERT_TRUE(firefox.start(kFirefox, {"--profile", profile, page('a'), page('b')},
                              m_desktop.environment()));
    ASSERT_TRUE(shown('a', 60000)) << firefox.output().toStdString();
    ASSERT_TRUE(shown('b', 60000)) << firefox.output().toStdString();

    Press p = press();
    EXPECT_EQ(p.url, page('a')) << p << "\n" << firefox.output().toStdString();
    EXPECT_TRUE(p.live) << p;
    EXPECT_EQ(m_questions, 1);
    EXPECT_TRUE(offAgain());
    std::cout << "[ info ] first press, consent included: " << p.ms << " ms\n";

    // A navigation in the tab on screen, pressed the moment the new page is there.
    ASSERT_TRUE(m_desktop.run(kFirefox, {"--profile", profile, "-new-tab", page('n')}));
    ASSERT_TRUE(shown('m', 30000));
    p = press();
    EXPECT_EQ(p.url, page('m')) << p;
    EXPECT_TRUE(p.live) << p;
    EXPECT_TRUE(offAgain());

    // A private window beside the first: its page is read too, and the tabs behind never are.
    ASSERT_TRUE(m_desktop.run(kFirefox, {"--profile", profile, "-private-window", page('p')}));
    ASSERT_TRUE(shown('p', 30000));
    p = press(page('p'));
    EXPECT_EQ(p.url, page('p')) << p;
    EXPECT_TRUE(p.live) << p;
    // Without a window that AT-SPI calls active, the choice names each window's page.
    if (!p.offered.isEmpty()) {
        EXPECT_EQ(QSet<QString>(p.offered.begin(), p.offered.end()),
                  (QSet<QString>{page('m'), page('p')}))
            << p;
    }

    // A tab opened by another program into the first window (on this display without a window
    // manager that window does not come to the front), then another program takes the focus, as
    // Pullfront's window does at a press: no Firefox window is active, and the page of the window
    // activated last (the private one) is read, not the new tab of the other window.
    ASSERT_TRUE(m_desktop.run(kFirefox, {"--profile", profile, "-new-tab", page('c')}));
    ASSERT_TRUE(shown('c', 30000));
    BrowserProcess otherWindow;
    ASSERT_TRUE(otherWindow.start("/usr/bin/python3", {"-c", R"(
import time
from Xlib import X, display
d = display.Display()
root = d.screen().root
other = root.create_window(0, 0, 200, 200, 0, d.screen().root_depth)
other.map()
d.sync()
time.sleep(0.3)
# No window manager here: the focus is given the way one gives it.
other.set_input_focus(X.RevertToParent, X.CurrentTime)
d.sync()
print('focused', flush=True)
time.sleep(600)
)"},
                                  m_desktop.environment()));
    QByteArray said;
    ASSERT_TRUE(waitUntil(
        [&] {
            said += otherWindow.output();
            return said.contains("focused");
        },
        10000))
        << said.toStdString();
    p = press();
    EXPECT_EQ(p.url, page('p')) << p;
    EXPECT_TRUE(p.offered.isEmpty()) << p;
    EXPECT_FALSE(p.offered.contains(page('a')) || p.offered.contains(page('b'))) << p;

    EXPECT_EQ(m_questions, 1);
    EXPECT_TRUE(offAgain());
    EXPECT_FALSE(QFile::exists(m_desktop.home() + "/pullfront/accessibility-on"));
}
