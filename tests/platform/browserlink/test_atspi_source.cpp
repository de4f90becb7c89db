// Firefox's windows read from an accessibility tree that the test serves itself: a dbus-daemon of
// the test's own (in a home of its own) doubles as the session bus, where the desktop's switch
// lives, and as the accessibility bus. The applications on it are answered from a thread of the
// test's, so what the window's thread does is the reader's alone.

#include "browser/BrowserQuery.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/AtspiSource.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atspi/atspi-constants.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <pthread.h>

using namespace pf;
using namespace pf::test;

namespace {

struct ObjectRef
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &arg, const ObjectRef &ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, ObjectRef &ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(ObjectRef)

namespace {

const QString kRootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);

QList<uint> stateSet(std::initializer_list<AtspiStateType> states)
{
    QList<uint> set(2, 0);
    for (const AtspiStateType state : states)
        set[int(state) / 32] |= 1u << (int(state) % 32);
    return set;
}

// One accessible object of a fake application.
struct Node
{
    AtspiRole role = ATSPI_ROLE_FILLER;
    QString name;
    QList<uint> states = stateSet({});
    QString url; // a document's DocURL
    QStringList children;
};

// The objects of one application by path. `frames` more FRAMEs, empty, follow the root's own
// children: a tree as large as anyone likes, made only when asked for.
struct Tree
{
    QHash<QString, Node> nodes;
    int frames = 0;

    Node node(const QString &path) const
    {
        if (nodes.contains(path))
            return nodes.value(path);
        Node frame;
        frame.role = ATSPI_ROLE_FRAME;
        return frame;
    }
    QStringList children(const QString &path) const
    {
        QStringList all = node(path).children;
        if (path == kRootPath)
            for (int i = 0; i < frames; ++i)
                all.append(QStringLiteral("/org/a11y/atspi/accessible/extra%1").arg(i));
        return all;
    }
};

bool matches(const Node &node, const QList<int> &states, const QList<int> &roles)
{
    for (qsizetype word = 0; word < states.size(); ++word)
        if ((node.states.value(word) & uint(states.at(word))) != uint(states.at(word)))
            return false;
    return (uint(roles.value(int(node.role) / 32)) >> (int(node.role) % 32)) & 1u;
}

// Collection.GetMatches for the rules the reader sends: every state asked (ALL), one of the
// roles asked (ANY), in tree order.
void collect(const Tree &tree, const QString &service, const QString &path,
             const QList<int> &states, const QList<int> &roles, QList<ObjectRef> &found)
{
    for (const QString &child : tree.children(path)) {
        if (matches(tree.node(child), states, roles))
            found.append({service, QDBusObjectPath(child)});
        collect(tree, service, child, states, roles, found);
    }
}

// What a fake application does with a call.
enum class Answers { All, NameOnly, Nothing };

// One connection of the fake desktop: an application, the registry or the switch. It answers
// from the test's serving thread, after `delayMs`, and counts what it was asked. Qt D-Bus hands
// it the calls on its own thread, which the window's thread waits for to send its calls, so no
// work is done there: in another process the work would not hold the reader up either.
class FakePeer : public QDBusVirtualObject
{
public:
    std::function<std::optional<QDBusMessage>(const QDBusMessage &)> answer;
    std::atomic<int> delayMs{0};
    std::atomic<int> calls{0};
    QObject serving; // lives on the serving thread

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        QMetaObject::invokeMethod(&serving, [this, message, connection] {
            const std::optional<QDBusMessage> reply = answer(message);
            if (!reply)
                return;
            QTimer::singleShot(delayMs.load(), &serving, [connection, reply = *reply] {
                QDBusConnection(connection).send(reply);
            });
        });
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

// `rootChildren`: the root's children, made once, however many.
std::optional<QDBusMessage> answerAsApplication(const Tree &tree, const QString &service,
                                                const QList<ObjectRef> &rootChildren,
                                                Answers answers, const QDBusMessage &call)
{
    const QString member = call.member();
    const Node node = tree.node(call.path());
    const bool name = member == "Get" && call.arguments().value(1).toString() == "Name";
    if (answers == Answers::Nothing || (answers == Answers::NameOnly && !name))
        return std::nullopt;
    QDBusMessage reply = call.createReply();
    if (name) {
        reply << QVariant::fromValue(QDBusVariant(node.name));
    } else if (member == "GetChildren" && call.path() == kRootPath) {
        reply << QVariant::fromValue(rootChildren);
    } else if (member == "GetChildren") {
        QList<ObjectRef> refs;
        for (const QString &child : tree.children(call.path()))
            refs.append({service, QDBusObjectPath(child)});
        reply << QVariant::fromValue(refs);
    } else if (member == "GetRole") {
        reply << uint(node.role);
    } else if (member == "GetState") {
        reply << QVariant::fromValue(node.states);
    } else if (member == "GetAttributeValue") {
        reply << node.url;
    } else if (member == "GetMatches") {
        const QDBusArgument rule = call.arguments().value(0).value<QDBusArgument>();
        QList<int> states, roles;
        int match = 0;
        QMap<QString, QString> attributes;
        rule.beginStructure();
        rule >> states >> match >> attributes >> match >> roles;
        QList<ObjectRef> found;
        collect(tree, service, call.path(), states, roles, found);
        reply << QVariant::fromValue(found);
    } else {
        return call.createErrorReply(QDBusError::UnknownMethod, member);
    }
    return reply;
}

// A dbus-daemon of the test's own, with the test's HOME, and the peers on it.
class FakeDesktop
{
public:
    FakeDesktop()
    {
        qDBusRegisterMetaType<ObjectRef>();
        qDBusRegisterMetaType<QList<ObjectRef>>();
        m_serving.start();
    }

    ~FakeDesktop()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_serving.quit();
        m_serving.wait();
        m_peers.clear();
    }

    bool start()
    {
        if (!m_home.isValid() || !m_bus.start({"HOME=" + m_home.path()}))
            return false;
        m_address = m_bus.address();
        // The desktop's switch, as the bus launcher keeps it.
        FakePeer &status = addPeer("org.a11y.Bus");
        status.answer = [this](const QDBusMessage &call) -> std::optional<QDBusMessage> {
            std::lock_guard lock(m_mutex);
            if (call.member() == "GetAddress")
                return call.createReply(m_address);
            if (call.member() == "Get")
                return call.createReply(QVariant::fromValue(QDBusVariant(m_enabled)));
            m_enabled = call.arguments().value(2).value<QDBusVariant>().variant().toBool();
            m_switchedAt.append({m_enabled, m_clock.elapsed()});
            return call.createReply();
        };
        m_clock.start();
        FakePeer &registry = addPeer(ATSPI_DBUS_NAME_REGISTRY);
        registry.answer = [this](const QDBusMessage &call) -> std::optional<QDBusMessage> {
            if (call.member() != "GetChildren")
                return call.createReply();
            QList<ObjectRef> apps;
            std::lock_guard lock(m_mutex);
            for (const QString &app : std::as_const(m_applications))
                apps.append({app, QDBusObjectPath(kRootPath)});
            return call.createReply(QVariant::fromValue(apps));
        };
        return true;
    }

    QString address() const { return m_address; }

    // An application on the bus with this tree; its unique name.
    FakePeer &addApplication(const Tree &tree, Answers answers = Answers::All)
    {
        FakePeer &peer = addPeer({});
        const QString service = QDBusConnection(m_connections.last()).baseService();
        QList<ObjectRef> rootChildren;
        for (const QString &child : tree.children(kRootPath))
            rootChildren.append({service, QDBusObjectPath(child)});
        peer.answer = [tree, service, rootChildren, answers](const QDBusMessage &call) {
            return answerAsApplication(tree, service, rootChildren, answers, call);
        };
        std::lock_guard lock(m_mutex);
        m_applications.append(service);
        return peer;
    }
    QDBusConnection connectionOf(int application) const
    {
        return QDBusConnection(m_connections.at(application + 2));
    }

    void setEnabled(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_enabled = on;
    }
    // Each switch of the setting, and when (ms from the start).
    QList<std::pair<bool, qint64>> switches()
    {
        std::lock_guard lock(m_mutex);
        return m_switchedAt;
    }
    qint64 now() const { return m_clock.elapsed(); }

private:
    FakePeer &addPeer(const QString &serviceName)
    {
        const QString name =
            QStringLiteral("fake-peer-%1 %2").arg(m_connections.size()).arg(m_address);
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
        m_connections.append(name);
        auto peer = std::make_unique<FakePeer>();
        peer->serving.moveToThread(&m_serving);
        connection.registerVirtualObject("/", peer.get(), QDBusConnection::SubPath);
        if (!serviceName.isEmpty())
            connection.registerService(serviceName);
        m_peers.push_back(std::move(peer));
        return *m_peers.back();
    }

    QTemporaryDir m_home;
    SessionBus m_bus;
    QString m_address;
    QThread m_serving;
    QStringList m_connections;
    std::vector<std::unique_ptr<FakePeer>> m_peers;
    QStringList m_applications;
    std::mutex m_mutex;
    bool m_enabled = true;
    QList<std::pair<bool, qint64>> m_switchedAt;
    QElapsedTimer m_clock;
};

const QString kFrameOne = QStringLiteral("/org/a11y/atspi/accessible/1");
const QString kFrameTwo = QStringLiteral("/org/a11y/atspi/accessible/2");

// Firefox with two windows. The first is ACTIVE, and of its two documents the one behind (a tab
// not selected: VISIBLE but not SHOWING) comes first in tree order.
Tree firefoxTree(const QString &name = "Firefox")
{
    Tree tree;
    auto add = [&](const QString &path, Node node) { tree.nodes.insert(path, node); };
    add(kRootPath, {ATSPI_ROLE_APPLICATION, name, {}, {}, {kFrameOne, kFrameTwo}});
    add(kFrameOne, {ATSPI_ROLE_FRAME,
                    "One \u2014 Mozilla Firefox",
                    stateSet({ATSPI_STATE_ACTIVE, ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                    {},
                    {"/doc/behind", "/doc/one"}});
    add("/doc/behind",
        {ATSPI_ROLE_DOCUMENT_WEB, "Behind", stateSet({ATSPI_STATE_VISIBLE}), "http://behind/", {}});
    add("/doc/one", {ATSPI_ROLE_DOCUMENT_WEB,
                     "One",
                     stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                     "http://one/",
                     {}});
    add(kFrameTwo, {ATSPI_ROLE_FRAME,
                    "Two \u2014 Mozilla Firefox",
                    stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                    {},
                    {"/doc/two"}});
    add("/doc/two", {ATSPI_ROLE_DOCUMENT_WEB,
                     "Two",
                     stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                     "http://two/",
                     {}});
    return tree;
}

// The same windows, neither of them active: Pullfront's window has the focus.
Tree firefoxTreeUnfocused()
{
    Tree tree = firefoxTree();
    tree.nodes[kFrameOne].states = stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING});
    return tree;
}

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

// The longest time the event loop went without turning while it ran.
class LoopGaps : public QObject
{
public:
    LoopGaps()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_clock.isValid())
                m_longest = std::max(m_longest, m_clock.restart());
            else
                m_clock.start();
        });
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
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
