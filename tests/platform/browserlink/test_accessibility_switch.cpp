#include "platform/browserlink/AccessibilitySwitch.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pf;
using Access = AccessibilitySwitch::Access;

namespace {

// The desktop's switch as a value; answers from the event loop like the bus, or fails.
struct FakeBusState
{
    std::optional<bool> enabled = false; // nothing: no accessibility bus
    bool failWrites = false;
    int writeMs = 1;
    QList<bool> writes;
};

class FakeBus : public AccessibilityBus
{
public:
    explicit FakeBus(FakeBusState &state) : m_state(state) {}
    void readEnabled(std::function<void(std::optional<bool>)> done) override
    {
        QTimer::singleShot(1, &m_context, [this, done] { done(m_state.enabled); });
    }
    void writeEnabled(bool on, std::function<void(bool)> done) override
    {
        QTimer::singleShot(m_state.writeMs, &m_context,
                           [this, on, done] { done(writeEnabledNow(on)); });
    }
    bool writeEnabledNow(bool on) override
    {
        if (m_state.failWrites || !m_state.enabled)
            return false;
        m_state.writes.append(on);
        m_state.enabled = on;
        return true;
    }
    void readAddress(std::function<void(QString)> done) override { done(QString()); }

private:
    FakeBusState &m_state;
    QObject m_context;
};

struct Acquired
{
    std::optional<Access> access;
    bool switchedNow = false;
};

class AccessibilitySwitchTest : public ::testing::Test
{
protected:
    std::unique_ptr<AccessibilitySwitch> makeSwitch()
    {
        return std::make_unique<AccessibilitySwitch>(std::make_unique<FakeBus>(bus), marker());
    }
    QString marker() const { return m_dir.path() + "/a11y-on"; }
    Acquired acquire(AccessibilitySwitch &s)
    {
        Acquired got;
        s.acquire(&m_context, [&](Access a, bool now) {
            got.access = a;
            got.switchedNow = now;
        });
        EXPECT_TRUE(pf::test::waitUntil([&] { return got.access.has_value(); }, 2000));
        return got;
    }
    // Lets pending switches reach the bus.
    static void settle()
    {
        pf::test::waitUntil([] { return false; }, 50);
    }

    FakeBusState bus;
    QTemporaryDir m_dir;
    QObject m_context;
};

} // namespace

TEST_F(AccessibilitySwitchTest, AsksOnceRemembersTheAnswerAndPutsTheSettingBackAfterEachPress)
{
    auto s = makeSwitch();
    QList<AccessibilityConsent> remembered;
    int questions = 0;
    QObject::connect(s.get(), &AccessibilitySwitch::consentWanted, [&] { ++questions; });
    QObject::connect(s.get(), &AccessibilitySwitch::consentChanged,
                     [&](AccessibilityConsent c) { remembered.append(c); });

    // Off and never asked: the user is asked, once however often a press wants it.
    EXPECT_EQ(acquire(*s).access, Access::NeedsConsent);
    s->askConsent();
    s->askConsent();
    settle();
    EXPECT_EQ(questions, 1);
    s->answer(AccessibilityConsent::Yes);
    EXPECT_EQ(remembered, QList{AccessibilityConsent::Yes});

    // Yes: on for the press, off again after it, marked meanwhile.
    const Acquired first = acquire(*s);
    EXPECT_EQ(first.access, Access::On);
    EXPECT_TRUE(first.switchedNow);
    EXPECT_EQ(bus.enabled, true);
    EXPECT_TRUE(QFile::exists(marker()));
    s->release();
    settle();
    EXPECT_EQ(bus.enabled, false);
    EXPECT_FALSE(QFile::exists(marker()));

    // The next press asks nothing: the answer is on record.
    EXPECT_EQ(acquire(*s).access, Access::On);
    s->release();
    settle();
    EXPECT_EQ(bus.writes, (QList<bool>{true, false, true, false}));
    EXPECT_EQ(questions, 1);

    // A new run that loaded the answer asks nothing either; No is kept as well and changes nothing.
    auto next = makeSwitch();
    next->setConsent(consentOfSetting(consentSetting(AccessibilityConsent::No)));
    EXPECT_EQ(acquire(*next).access, Access::Refused);
    EXPECT_EQ(bus.writes.size(), 4);
}

TEST_F(AccessibilitySwitchTest, AlwaysKeepsItOnUntilCloseAndTwoUsersShareOneSwitch)
{
    auto s = makeSwitch();
    s->setConsent(AccessibilityConsent::Always);
    const Acquired a = acquire(*s);
    const Acquired b = acquire(*s);
    EXPECT_TRUE(a.switchedNow);
    EXPECT_FALSE(b.switchedNow);
    s->release();
    s->release();
    settle();
    EXPECT_EQ(bus.enabled, true);
    s->shutdown();
    EXPECT_EQ(bus.enabled, false);
    EXPECT_EQ(bus.writes, (QList<bool>{true, false}));
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(AccessibilitySwitchTest, AlreadyOnAsksNothingAndChangesNothing)
{
    bus.enabled = true;
    auto s = makeSwitch();
    int questions = 0;
    QObject::connect(s.get(), &AccessibilitySwitch::consentWanted, [&] { ++questions; });
    const Acquired got = acquire(*s);
    EXPECT_EQ(got.access, Access::On);
    EXPECT_FALSE(got.switchedNow);
    s->release();
    s->shutdown();
    settle();
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(bus.writes.isEmpty());
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(AccessibilitySwitchTest, NoBusOrAFailedSwitchLeavesNothingBehind)
{
    bus.enabled = std::nullopt;
    auto s = makeSwitch();
    s->setConsent(AccessibilityConsent::Yes);
    EXPECT_EQ(acquire(*s).access, Access::Unavailable);

    bus.enabled = false;
    bus.failWrites = true;
    EXPECT_EQ(acquire(*s).access, Access::Unavailable);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_FALSE(s->isOnByUs());
    // A release owed by nobody does nothing.
    s->release();
    settle();
    EXPECT_EQ(bus.enabled, false);
}

TEST_F(AccessibilitySwitchTest, AUserGoneBeforeTheSwitchCameHandsItBack)
{
    // A press cancelled while the switch was on its way: nobody holds it, so it goes back off.
    auto s = makeSwitch();
    s->setConsent(AccessibilityConsent::Yes);
    bus.writeMs = 200;
    bool called = false;
    {
        QObject press;
        s->acquire(&press, [&](Access, bool) { called = true; });
        pf::test::waitUntil([] { return false; }, 50);
        ASSERT_TRUE(bus.writes.isEmpty());
    }
    pf::test::waitUntil([&] { return bus.writes.size() == 2; }, 2000);
    EXPECT_FALSE(called);
    EXPECT_EQ(bus.enabled, false);
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(AccessibilitySwitchTest, AKilledRunIsSetRightAtTheNextStart)
{
    {
        auto killed = makeSwitch();
        killed->setConsent(AccessibilityConsent::Always);
        ASSERT_EQ(acquire(*killed).access, Access::On);
        // Killed: neither release nor shutdown comes. The marker names a process that is gone.
        ASSERT_TRUE(QFile::exists(marker()));
        QFile file(marker());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("2147483646\n");
    }
    ASSERT_EQ(bus.enabled, true);
    auto next = makeSwitch();
    next->restoreAfterKill();
    EXPECT_TRUE(pf::test::waitUntil([&] { return bus.enabled == false; }, 2000));
    EXPECT_FALSE(QFile::exists(marker()));

    // A marker of a run that still lives is that run's to put back.
    bus.enabled = true;
    QFile file(marker());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(qint64(::getppid())) + '\n');
    file.close();
    auto third = makeSwitch();
    third->restoreAfterKill();
    settle();
    EXPECT_EQ(bus.enabled, true);
    EXPECT_TRUE(QFile::exists(marker()));
}

TEST(SessionAccessibilityBus, ADesktopWithoutASessionBusAnswersAtOnceThatThereIsNone)
{
    const auto bus = sessionAccessibilityBus("unix:path=/nonexistent/pullfront-test-bus");
    std::optional<std::optional<bool>> enabled;
    std::optional<bool> written;
    std::optional<QString> address;
    bus->readEnabled([&](std::optional<bool> on) { enabled = on; });
    bus->writeEnabled(true, [&](bool ok) { written = ok; });
    bus->readAddress([&](const QString &a) { address = a; });
    ASSERT_TRUE(pf::test::waitUntil(
        [&] { return enabled.has_value() && written.has_value() && address.has_value(); }, 2000));
    EXPECT_EQ(*enabled, std::nullopt);
    EXPECT_FALSE(*written);
    EXPECT_TRUE(address->isEmpty());
    EXPECT_FALSE(bus->writeEnabledNow(false));
}
