// The window's side of the stages a press of Get Params leads: it asks the user's consent to
// switching on the desktop's accessibility when the press wants it, hands the answer back to the
// press, and Pullfront.ini keeps what is to be kept; it shows the countdown of a wait as the press
// tells it. The switch itself, with its bus, is tested on its own; nothing here reaches a bus.

#include "WindowFixture.h"

#include "platform/browserlink/AccessibilitySwitch.h"
#include "tests/support/FakeBrowserSource.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

// Firefox read live only with the consent on record in the window's own switch, the user's
// answer handed to that switch, as the accessibility source does. It never reads: the window's
// switch has no bus here, so it answers nothing and the saved record decides.
class ConsentOnRecordSource : public BrowserSource
{
public:
    explicit ConsentOnRecordSource(AccessibilitySwitch *accessibility)
        : BrowserSource(&knownFirefox()), m_switch(accessibility)
    {
    }
    void ask(const QDateTime &) override
    {
        QTimer::singleShot(0, this, [this] {
            if (m_switch->consent() != AccessibilityConsent::Unasked)
                return emit answered(SourceAnswer());
            m_held = true;
            emit heldBack();
        });
    }
    void cancel() override { m_held = m_asking = false; }
    bool answersLive() const override { return true; }
    bool isHeldBack() const override { return m_held; }
    void goAhead() override
    {
        if (!std::exchange(m_held, false))
            return;
        m_asking = true;
        emit consentWanted();
    }
    void answerConsent(AccessibilityConsent consent) override
    {
        if (!std::exchange(m_asking, false))
            return;
        m_switch->answer(consent);
        emit answered(SourceAnswer());
    }

private:
    AccessibilitySwitch *m_switch;
    bool m_held = false;
    bool m_asking = false;
};

const QString kQuestion =
    "Read the page directly from Firefox? Pullfront switches on the desktop's accessibility "
    "interface while it runs; screen readers use the same interface. Firefox's windows are told "
    "to notice it, without coming to the front.";

} // namespace

TEST_F(WindowTest, TheConsentQuestionComesWithAPressAndEscIsNotNow)
{
    struct Case
    {
        const char *name;
        Desktop::YesNoAlways answer;
        AccessibilityConsent kept;
        QByteArray setting; // the line Pullfront.ini holds after the answer; empty: none
    };
    const Case cases[] = {
        {"Esc", Desktop::YesNoAlways::Dismissed, AccessibilityConsent::Unasked, {}},
        {"No", Desktop::YesNoAlways::No, AccessibilityConsent::No, "accessibility=no"},
        {"Yes", Desktop::YesNoAlways::Yes, AccessibilityConsent::Yes, "accessibility=yes"},
        {"Always", Desktop::YesNoAlways::Always, AccessibilityConsent::Always,
         "accessibility=always"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings("");
        desktop.questions.clear();
        desktop.errors.clear();
        openWindow();
        auto *accessibility = form->findChild<AccessibilitySwitch *>();
        ASSERT_NE(accessibility, nullptr);
        ASSERT_EQ(accessibility->consent(), AccessibilityConsent::Unasked);
        form->setBrowserSources([accessibility] {
            BrowserSources sources;
            sources.push_back(std::make_unique<ConsentOnRecordSource>(accessibility));
            sources.push_back(std::make_unique<WaitingSource>("Firefox", SourceAnswer(), 50));
            return sources;
        });

        desktop.nextYesNoAlways = c.answer;
        click("btnGrabURL");
        ASSERT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));
        EXPECT_EQ(desktop.questions, QStringList{kQuestion});
        EXPECT_EQ(accessibility->consent(), c.kept);
        // The press went on to the saved record, which found no Firefox running.
        EXPECT_EQ(desktop.errors, QStringList{"Could not establish web browser link. Open your "
                                              "web browser and try again."});

        // Only a dismissed question is asked again at the next press.
        desktop.nextYesNoAlways = Desktop::YesNoAlways::Dismissed;
        click("btnGrabURL");
        ASSERT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));
        EXPECT_EQ(desktop.questions.size(), c.setting.isEmpty() ? 2 : 1);

        closeWindow();
        const QByteArray settings = readFile(dir() + "/Pullfront.ini");
        if (c.setting.isEmpty())
            EXPECT_FALSE(settings.contains("accessibility=")) << settings.toStdString();
        else
            EXPECT_TRUE(settings.contains(c.setting)) << settings.toStdString();
        // The next start asks nothing that was answered: the answer is loaded.
        openWindow();
        EXPECT_EQ(form->findChild<AccessibilitySwitch *>()->consent(), c.kept);
        closeWindow();
    }
}

TEST_F(WindowTest, TheWindowShowsTheCountdownThePressTells)
{
    openWindow();
    auto *press = form->findChild<GetParams *>();
    ASSERT_NE(press, nullptr);
    auto *status = control<QLabel>("lblGetParamsStatus");
    // The remote-protocol hint is Firefox's; a Chromium wait offers only the address.
    for (const bool firefox : {true, false}) {
        const QString browser = firefox ? "Firefox" : "Chromium";
        SCOPED_TRACE(browser.toStdString());
        form->setBrowserSources([browser] {
            BrowserSources sources;
            auto waiting = std::make_unique<WaitingSource>(browser, SourceAnswer(), 2500);
            waiting->waitMs = 2300;
            sources.push_back(std::move(waiting));
            return sources;
        });
        // What the label says each time the press tells its seconds.
        QStringList shown;
        QList<qint64> told;
        const auto watch = QObject::connect(press, &GetParams::statusChanged, form.get(),
                                            [&](const GetParamsStatus &s) {
                                                if (s.stage != GetParamsStatus::Stage::Waiting)
                                                    return;
                                                told.append(s.secondsLeft);
                                                shown.append(status->text());
                                            });
        click("btnGrabURL");
        ASSERT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));
        QObject::disconnect(watch);
        ASSERT_GE(told.size(), 2);
        for (qsizetype i = 0; i < told.size(); ++i) {
            EXPECT_TRUE(
                shown.at(i).startsWith(QStringLiteral("Waiting for %1 to save its tabs: %2 s.")
                                           .arg(browser)
                                           .arg(told.at(i))))
                << shown.at(i).toStdString();
            EXPECT_EQ(shown.at(i).contains("--remote-debugging-port"), firefox)
                << shown.at(i).toStdString();
            EXPECT_TRUE(shown.at(i).contains("drop or paste the map's address"))
                << shown.at(i).toStdString();
        }
    }
}
