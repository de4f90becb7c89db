/*
 * Checks AccessibilitySwitch against a simulated bus, and sessionAccessibilityBus against D-Bus
 * addresses. In the fixture, several switches can share one FakeBusState and one marker folder,
 * which makes them act like separate runs of the program in one session. A press goes through
 * acquire(), which runs the event loop until the switch answers; the tests then compare the
 * setting, the writes that took effect and the marker files. Markers settle who puts the setting
 * back: a switch that holds it has one, and a start that finds one left by a dead run clears up
 * after it.
 */
#include "platform/browserlink/AccessibilitySwitch.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pf;
using Access = AccessibilitySwitch::Access;

namespace {

// The desktop's switch as a value; answers from the event loop like the bus, or fails.
struct FakeBusState
{
    std::optional<bool> enabled = false; // nothing: no accessibility bus
    std::optional<bool> screenReader = false;
    bool failWrites = false;
    // Delays are taken when a call is made, so a change here affects only later calls, not answers
    // already on their way.
    int readMs = 1;
    int writeMs = 1;
    // Only writes that took effect, in order; a refused write leaves no entry.
    QList<bool> writes;
};

// Refers to its state rather than owning it, so that buses of several switches act on one setting;
// the state must outlive them all.
class FakeBus : public AccessibilityBus
{
public:
    explicit FakeBus(FakeBusState &state) : m_state(state) {}
    void readEnabled(std::function<void(std::optional<bool>)> done) override
    {
        // The value is looked up when the timer fires, not when the question is put, so a change
        // made in between is what the caller hears.
        QTimer::singleShot(m_state.readMs, &m_context, [this, done] { done(m_state.enabled); });
    }
    void writeEnabled(bool on, std::function<void(bool)> done) override
    {
        // Nothing changes until the timer fires; the write then follows the same rules as
        // writeEnabledNow.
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
    void readScreenReader(std::function<void(std::optional<bool>)> done) override
    {
        QTimer::singleShot(m_state.readMs, &m_context,
                           [this, done] { done(m_state.screenReader); });
    }

private:
    FakeBusState &m_state;
    // Context of the timers: answers still pending are dropped when the bus is destroyed, so none
    // runs on a dead object.
    QObject m_context;
};

struct Acquired
{
    // Stays empty when no answer came in time, so a comparison with any Access value fails as
    // well.
    std::optional<Access> access;
    bool switchedNow = false;
};

// A holder that no longer runs: a pid beyond any the system gives.
const QString kDeadHolder = QStringLiteral("2147483646-0");

class AccessibilitySwitchTest : public ::testing::Test
{
protected:
    // Every switch gets a FakeBus of its own, but on the same state and folder: two of them stand
    // for two running programs, and one made after another for the next run.
    std::unique_ptr<AccessibilitySwitch>
    makeSwitch(AccessibilityConsent consent = AccessibilityConsent::Unasked)
    {
        auto s = std::make_unique<AccessibilitySwitch>(std::make_unique<FakeBus>(bus), folder());
        s->setConsent(consent);
        return s;
    }
    QString folder() const { return m_dir.path() + "/a11y-on"; }
    QStringList markers() const
    {
        // QDir::System is what lists a FIFO or other special file, and QDir::Hidden also counts
        // dot files. A folder that was never made gives an empty list, so "no markers" holds for
        // it too.
        return QDir(folder()).entryList(QDir::Files | QDir::System | QDir::Hidden |
                                        QDir::NoDotAndDotDot);
    }
    // A marker as a run that ended without putting the setting back left it.
    void plantMarker(const QString &name, const QByteArray &start)
    {
        QDir().mkpath(folder());
        pf::test::writeFile(folder() + "/" + name, start + "\n");
    }
    Acquired acquire(AccessibilitySwitch &s)
    {
        Acquired got;
        s.acquire(&m_context, [&](Access a, bool now) {
            got.access = a;
            got.switchedNow = now;
        });
        // The callback runs from the event loop, which is kept going here for 2 s at most.
        EXPECT_TRUE(pf::test::waitUntil([&] { return got.access.has_value(); }, 2000));
        return got;
    }
    // Lets pending steps reach the bus.
    static void settle()
    {
        // The condition is never met, so this runs the event loop for the full 50 ms: ample for
        // steps of 1 ms each, yet too short for the longer delays some tests set on purpose.
        pf::test::waitUntil([] { return false; }, 50);
    }

    FakeBusState bus;
    QTemporaryDir m_dir;
    QObject m_context;
};

} // namespace

TEST_F(AccessibilitySwitchTest, NeedsConsentOnceAndYesKeepsItOnAcrossPressesUntilClose)
{
    auto s = makeSwitch();
    QList<AccessibilityConsent> remembered;
    QObject::connect(s.get(), &AccessibilitySwitch::consentChanged,
                     [&](AccessibilityConsent c) { remembered.append(c); });

    // Off and never asked: the press is to ask the user, and nothing is switched meanwhile.
    EXPECT_EQ(acquire(*s).access, Access::NeedsConsent);
    // That something does not happen can only be waited out: a wrong write would show up in this
    // time.
    settle();
    EXPECT_TRUE(bus.writes.isEmpty());
    s->answer(AccessibilityConsent::Yes);
    EXPECT_EQ(remembered, QList{AccessibilityConsent::Yes});

    // Yes: switched on at the first press, marked meanwhile, and still on after it, so that
    // Firefox, joining when the user goes back to it, is there at the next press.
    const Acquired first = acquire(*s);
    EXPECT_EQ(first.access, Access::On);
    EXPECT_TRUE(first.switchedNow);
    EXPECT_EQ(markers().size(), 1);
    settle();
    EXPECT_EQ(bus.enabled, true);

    const Acquired second = acquire(*s);
    EXPECT_EQ(second.access, Access::On);
    EXPECT_FALSE(second.switchedNow);
    settle();
    // One entry for two presses: the second found the setting on and did not write it again.
    EXPECT_EQ(bus.writes, QList<bool>{true});
    EXPECT_EQ(remembered, QList{AccessibilityConsent::Yes});

    // Close: put back at once, not after a read still on its way.
    bus.readMs = 5000;
    bool lateAnswer = false;
    s->acquire(&m_context, [&](Access, bool) { lateAnswer = true; });
    settle();
    s->shutdown();
    // No event loop runs between shutdown and this check, so only the immediate write can have put
    // it back; a delayed one would come too late at a real exit.
    EXPECT_EQ(bus.enabled, false);
    EXPECT_TRUE(markers().isEmpty());
    EXPECT_EQ(bus.writes, (QList<bool>{true, false}));

    // A new run that loaded No asks nothing and changes nothing.
    bus.readMs = 1;
    // The consent goes through its stored form and back, as it would between two runs.
    auto next = makeSwitch(consentOfSetting(consentSetting(AccessibilityConsent::No)));
    EXPECT_EQ(acquire(*next).access, Access::Refused);
    EXPECT_EQ(bus.writes.size(), 2);
    EXPECT_FALSE(lateAnswer);
}

TEST_F(AccessibilitySwitchTest, AlwaysSwitchesItOnAtStartBeforeAnyPress)
{
    auto s = makeSwitch(AccessibilityConsent::Always);
    s->restoreAfterKill();
    // Told when it switched on, so that browsers started before can be nudged to join.
    int told = 0;
    s->switchOnAtStart([&] { ++told; });
    EXPECT_TRUE(pf::test::waitUntil([&] { return bus.enabled == true; }, 2000));
    EXPECT_TRUE(pf::test::waitUntil([&] { return told == 1; }, 2000));
    EXPECT_EQ(markers().size(), 1);
    const Acquired press = acquire(*s);
    EXPECT_EQ(press.access, Access::On);
    EXPECT_FALSE(press.switchedNow);
    s->shutdown();
    // Exactly one write on and one off: the press in between added none.
    EXPECT_EQ(bus.writes, (QList<bool>{true, false}));
    EXPECT_TRUE(markers().isEmpty());

    // Yes waits for a press; on already (a screen reader) is left as it is, also at close.
    for (const auto &[consent, enabled] : {std::pair{AccessibilityConsent::Yes, false},
                                           std::pair{AccessibilityConsent::Always, true}}) {
        // The two cases reuse the fixture's bus, so the setting and the list of writes are reset
        // for each.
        bus.enabled = enabled;
        bus.writes.clear();
        auto started = makeSwitch(consent);
        started->restoreAfterKill();
        int startedTold = 0;
        started->switchOnAtStart([&] { ++startedTold; });
        settle();
        // The callback tells of a switch-on by this run; it must stay silent both when nothing was
        // switched and when the setting was on before.
        EXPECT_EQ(startedTold, 0);
        started->shutdown();
        EXPECT_EQ(bus.enabled, enabled);
        EXPECT_TRUE(bus.writes.isEmpty());
        EXPECT_TRUE(markers().isEmpty());
    }
}

TEST_F(AccessibilitySwitchTest, TwoPullfrontsInOneHomeTheLastToHoldItPutsItBack)
{
    auto a = makeSwitch(AccessibilityConsent::Yes);
    auto b = makeSwitch(AccessibilityConsent::Yes);
    // Never acquires, so it holds nothing, and its close must not touch what the others hold.
    auto idle = makeSwitch(AccessibilityConsent::Yes);
    // A switches it on; B's press finds it on by A and holds it too.
    ASSERT_TRUE(acquire(*a).switchedNow);
    ASSERT_EQ(acquire(*b).access, Access::On);
    ASSERT_EQ(markers().size(), 2);

    // B, and one that never pressed, close during A's press: it stays on, A's marker stays.
    ASSERT_EQ(acquire(*a).access, Access::On);
    // The names are kept to show below that the marker left over is one of these two, not a new
    // one written when the others closed.
    const QStringList before = markers();
    idle->shutdown();
    b->shutdown();
    settle();
    EXPECT_EQ(bus.enabled, true);
    EXPECT_EQ(markers().size(), 1);
    EXPECT_TRUE(before.contains(markers().value(0)));

    // A is the last: it puts it back.
    a->shutdown();
    EXPECT_EQ(bus.enabled, false);
    EXPECT_TRUE(markers().isEmpty());
    EXPECT_EQ(bus.writes, (QList<bool>{true, false}));
}

TEST_F(AccessibilitySwitchTest, AlreadyOnAsksNothingAndChangesNothing)
{
    // On with no marker in the folder means that somebody else switched it on. Consent is left
    // unasked, which shows that the question comes only when there is something to switch.
    bus.enabled = true;
    auto s = makeSwitch();
    const Acquired got = acquire(*s);
    EXPECT_EQ(got.access, Access::On);
    EXPECT_FALSE(got.switchedNow);
    s->shutdown();
    settle();
    EXPECT_TRUE(bus.writes.isEmpty());
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(AccessibilitySwitchTest, NoBusOrAFailedSwitchLeavesNothingBehind)
{
    // Without a bus even a Yes cannot help: the answer is Unavailable, not a question.
    bus.enabled = std::nullopt;
    auto s = makeSwitch();
    s->setConsent(AccessibilityConsent::Yes);
    EXPECT_EQ(acquire(*s).access, Access::Unavailable);

    bus.enabled = false;
    bus.failWrites = true;
    EXPECT_EQ(acquire(*s).access, Access::Unavailable);
    // A marker left here would make a later start believe that a killed run had switched the
    // setting on.
    EXPECT_TRUE(markers().isEmpty());
    EXPECT_FALSE(s->isOnByUs());
}

TEST_F(AccessibilitySwitchTest, APressCancelledWhileSwitchingLeavesItHeldUntilClose)
{
    // The consent holds for the run: the setting stays on for the presses to come, and close
    // puts it back.
    auto s = makeSwitch(AccessibilityConsent::Yes);
    // With the read due after 1 ms and the write 200 ms later, the 50 ms of settle() end between
    // the two, so the press is cancelled while the write is under way.
    bus.writeMs = 200;
    bool called = false;
    {
        // Context of the callback; its destruction at the end of this block is what cancels the
        // press.
        QObject press;
        s->acquire(&press, [&](Access, bool) { called = true; });
        settle();
        ASSERT_TRUE(bus.writes.isEmpty());
    }
    EXPECT_TRUE(pf::test::waitUntil([&] { return s->isOnByUs(); }, 2000));
    EXPECT_FALSE(called);
    EXPECT_EQ(bus.enabled, true);
    s->shutdown();
    EXPECT_EQ(bus.enabled, false);
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(AccessibilitySwitchTest, TheNextStartAfterAKillPutsItBackUnlessItIsNotOursToPutBack)
{
    struct Case
    {
        const char *what;
        std::optional<bool> enabled;
        bool screenReader;
        QString marker;
        QByteArray start;
        AccessibilityConsent consent;
        bool liveHolder;
        // The setting expected once the start has settled, before any switch is shut down.
        std::optional<bool> enabledAfter;
        // Speaks of the planted marker only; markers of the holder or of this run are counted
        // separately.
        bool markerKept;
    };
    // The parent process is surely alive, but the start planted with its pid is not its own. The
    // pid alone must therefore not be enough to count as a holder.
    const QString unrelated = QStringLiteral("%1-0").arg(qint64(::getppid()));
    const Case cases[] = {
        {"killed while on", true, false, kDeadHolder, "12345", AccessibilityConsent::Yes, false,
         false, false},
        {"its pid now names an unrelated live process", true, false, unrelated, "1",
         AccessibilityConsent::Yes, false, false, false},
        {"a screen reader is on since", true, true, kDeadHolder, "12345", AccessibilityConsent::Yes,
         false, true, false},
        {"switched off since", false, false, kDeadHolder, "12345", AccessibilityConsent::Yes, false,
         false, false},
        {"another Pullfront still holds it", true, false, kDeadHolder, "12345",
         AccessibilityConsent::Yes, true, true, false},
        {"Always keeps it on for this run", true, false, kDeadHolder, "12345",
         AccessibilityConsent::Always, false, true, false},
        {"no bus to ask: the next start tries again", std::nullopt, false, kDeadHolder, "12345",
         AccessibilityConsent::Yes, false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        bus = FakeBusState();
        std::unique_ptr<AccessibilitySwitch> holder;
        // The holder must press before the case's values are set: it needs the fresh, switched-off
        // bus to switch on and get its marker. Its write is cleared again below.
        if (c.liveHolder) {
            holder = makeSwitch(AccessibilityConsent::Yes);
            ASSERT_EQ(acquire(*holder).access, Access::On);
        }
        bus.enabled = c.enabled;
        bus.screenReader = c.screenReader;
        bus.writes.clear();
        plantMarker(c.marker, c.start);

        auto next = makeSwitch(c.consent);
        next->restoreAfterKill();
        if (!c.markerKept) {
            EXPECT_TRUE(pf::test::waitUntil(
                [&] { return !QFile::exists(folder() + "/" + c.marker); }, 2000));
        }
        settle();
        EXPECT_EQ(bus.enabled, c.enabledAfter);
        // For example, with another live holder this is 0 + 1 + 0 = 1, the holder's own marker;
        // with Always it is 0 + 0 + 1 = 1, that of this run; with no bus 1 + 0 + 0 = 1, the
        // planted one.
        EXPECT_EQ(markers().size(), int(c.markerKept) + int(c.liveHolder) +
                                        int(c.consent == AccessibilityConsent::Always));
        // What is left on by this run is put back at its close, unless another holds it still.
        next->shutdown();
        if (c.consent == AccessibilityConsent::Always) {
            EXPECT_EQ(bus.enabled, false);
        }
        if (holder) {
            holder->shutdown();
            EXPECT_EQ(bus.enabled, false);
        }
    }
}

TEST_F(AccessibilitySwitchTest, AFifoInPlaceOfAMarkerNeverBlocksTheStart)
{
    // The FIFO stands once where the folder belongs and once where a marker does. In the first
    // case the folder must not be created, or mkfifo would find the name taken.
    for (const QString &where : {folder(), folder() + "/" + kDeadHolder}) {
        SCOPED_TRACE(where.toStdString());
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        if (where != folder())
            QDir().mkpath(folder());
        ASSERT_EQ(::mkfifo(QFile::encodeName(where).constData(), 0600), 0);
        bus = FakeBusState();
        bus.enabled = true;

        // An open that waits for a writer is let go after a while, so that the test ends;
        // that it had to be is the fault.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::atomic<bool> letGo = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            // The main thread waits 2 s at most for the setting, so without a blocked open it
            // reports done before these 3 s are over.
            if (finished.wait_for(guard, std::chrono::seconds(3), [&] { return done; }))
                return;
            // Opening the write end releases a reader blocked in open. With O_NONBLOCK it fails at
            // once when there is no reader, so the watchdog cannot hang itself.
            const int fd = ::open(QFile::encodeName(where).constData(), O_WRONLY | O_NONBLOCK);
            letGo = true;
            if (fd >= 0)
                ::close(fd);
        });
        auto s = makeSwitch(AccessibilityConsent::Yes);
        s->restoreAfterKill();
        const bool putBack = pf::test::waitUntil([&] { return bus.enabled == false; }, 2000);
        {
            // Set under the mutex, so that the change cannot slip in between the watchdog's check
            // and its going to sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        finished.notify_all();
        // Joined before letGo is judged, and before the locals the thread refers to go out of
        // scope.
        watchdog.join();
        EXPECT_FALSE(letGo);
        // Taken as what a killed run left: put back and cleared, so that markers work again.
        EXPECT_TRUE(putBack);
        EXPECT_FALSE(QFileInfo(where).exists());
        EXPECT_TRUE(acquire(*s).switchedNow);
        EXPECT_EQ(markers().size(), 1);
        s->shutdown();
    }
}

TEST(SessionAccessibilityBus, ADesktopWithoutASessionBusAnswersAtOnceThatThereIsNone)
{
    const auto bus = sessionAccessibilityBus("unix:path=/nonexistent/pullfront-test-bus");
    // The outer optional tells whether the callback ran, the inner one is its answer. "Answered
    // that there is no bus" thus differs from "not answered yet".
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
    std::optional<std::optional<bool>> screenReader;
    bus->readScreenReader([&](std::optional<bool> on) { screenReader = on; });
    ASSERT_TRUE(pf::test::waitUntil([&] { return screenReader.has_value(); }, 2000));
    EXPECT_EQ(*screenReader, std::nullopt);
}

TEST(SessionAccessibilityBus, TheDesktopsSwitchIsWrittenAndItsScreenReaderRead)
{
    const QString daemonProgram = QStringLiteral("/usr/bin/dbus-daemon");
    for (const QString &program :
         {daemonProgram, QStringLiteral("/usr/libexec/at-spi-bus-launcher")})
        if (!QFile::exists(program))
            GTEST_SKIP() << program.toStdString() << " is not installed";
    // A session bus of the test's own: the accessibility bus it starts, and the setting that
    // keeps, stay in the test's home.
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/run"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these the daemon and what it starts cannot find the user's own session or display
    // through the environment.
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    // With --nofork the daemon stays the process that QProcess started, so terminate() reaches it;
    // --print-address=1 writes its address to standard output, where it is read below.
    daemon.start(daemonProgram, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(pf::test::waitUntil([&] { return daemon.canReadLine(); }, 5000));
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());

    const auto bus = sessionAccessibilityBus(address);
    // Turns a callback read into a plain value by running the event loop for up to 5 s. A time-out
    // comes back as nothing, which fails a comparison with true or false.
    const auto read = [](const std::function<void(std::function<void(std::optional<bool>)>)> &ask) {
        std::optional<std::optional<bool>> value;
        ask([&](std::optional<bool> v) { value = v; });
        pf::test::waitUntil([&] { return value.has_value(); }, 5000);
        return value.value_or(std::nullopt);
    };
    const auto screenReader = [&] { return read([&](auto done) { bus->readScreenReader(done); }); };
    const auto enabled = [&] { return read([&](auto done) { bus->readEnabled(done); }); };
    EXPECT_EQ(screenReader(), false);
    EXPECT_EQ(enabled(), false);
    std::optional<bool> written;
    bus->writeEnabled(true, [&](bool ok) { written = ok; });
    ASSERT_TRUE(pf::test::waitUntil([&] { return written.has_value(); }, 5000));
    EXPECT_TRUE(*written);
    EXPECT_EQ(enabled(), true);
    EXPECT_TRUE(bus->writeEnabledNow(false));
    EXPECT_EQ(enabled(), false);

    // The launcher the bus started ends with it.
    QDBusConnection watcher = QDBusConnection::connectToBus(address, QStringLiteral("pf-watch"));
    // Asked while the daemon still runs, since it is the daemon that knows which process owns the
    // name.
    const uint launcher = watcher.interface()->servicePid(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("pf-watch"));
    // kill() with pid 0 would signal the test's own process group, so a failed lookup must not get
    // through.
    if (launcher > 0)
        ::kill(pid_t(launcher), SIGTERM);
    daemon.terminate();
    daemon.waitForFinished(5000);
}
