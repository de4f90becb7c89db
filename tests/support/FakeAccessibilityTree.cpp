/*
 * Plays an accessibility desktop on a private D-Bus bus, so that a reader can be tested against
 * known windows and documents. Starting the desktop launches the bus and adds two peers, the
 * accessibility switch and the registry; applications are added afterwards, since a peer needs the
 * bus address. Each application answers from its own copy of a tree of nodes. Calls are handed to
 * one serving thread, which works out the reply and sends it after an adjustable delay, or sends
 * nothing. A mutex guards the switch and the application list, which the test and the serving
 * thread share.
 */
#include "tests/support/FakeAccessibilityTree.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QTimer>

#include <algorithm>

namespace pf::test {

// Travels as a D-Bus structure of a service name and an object path. The reading operator below
// must take the fields in this same order.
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

QList<uint> stateSet(std::initializer_list<AtspiStateType> states)
{
    // Two 32-bit words hold states 0 to 63. A state numbered 40, for example, sets bit 8 of the
    // second word.
    QList<uint> set(2, 0);
    for (const AtspiStateType state : states)
        set[int(state) / 32] |= 1u << (int(state) % 32);
    return set;
}

// A path without an entry counts as a nameless frame with no children. That lets the extra frames
// exist without being stored as nodes.
Node Tree::node(const QString &path) const
{
    if (nodes.contains(path))
        return nodes.value(path);
    Node frame;
    frame.role = ATSPI_ROLE_FRAME;
    return frame;
}

QStringList Tree::children(const QString &path) const
{
    // The extra frames follow the root's own children, numbered from 0. childCount and childAt
    // must keep to the same order and total.
    QStringList all = node(path).children;
    if (path == kRootPath)
        for (int i = 0; i < frames; ++i)
            all.append(QStringLiteral("/org/a11y/atspi/accessible/extra%1").arg(i));
    return all;
}

int Tree::childCount(const QString &path) const
{
    return int(node(path).children.size()) + (path == kRootPath ? frames : 0);
}

std::optional<QString> Tree::childAt(const QString &path, int index) const
{
    const QStringList own = node(path).children;
    if (index >= 0 && index < own.size())
        return own.at(index);
    // With two own children and three extra frames the root has five children, and index 4 gives
    // extra2. A negative index or one past the end gives no child.
    if (path == kRootPath && index >= own.size() && index < childCount(path))
        return QStringLiteral("/org/a11y/atspi/accessible/extra%1").arg(index - own.size());
    return std::nullopt;
}

namespace {

// Each word of the wanted states must be fully present in the node; words the node lacks count as
// 0. Roles are a bit set too: role 70 is bit 6 of the third word. An empty role set therefore
// matches nothing.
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
    // A child is added before its own descendants, and those before the next sibling. The starting
    // node itself is not tested, and the recursion needs a tree without loops.
    for (const QString &child : tree.children(path)) {
        if (matches(tree.node(child), states, roles))
            found.append({service, QDBusObjectPath(child)});
        collect(tree, service, child, states, roles, found);
    }
}

// No value means that the call stays unanswered, so the caller runs into its own timeout. An error
// reply, in contrast, is an answer and arrives like any other.
std::optional<QDBusMessage> answerAsApplication(const Tree &tree, const QString &service,
                                                Answers answers, const QDBusMessage &call)
{
    const QString member = call.member();
    const Node node = tree.node(call.path());
    // A property request carries the interface first and the property name second. For other
    // methods the name stays empty, so the property branches below do not apply.
    const QString property = member == "Get" ? call.arguments().value(1).toString() : QString();
    const bool name = property == "Name";
    if (answers == Answers::Nothing || (answers == Answers::NameOnly && !name))
        return std::nullopt;
    QDBusMessage reply = call.createReply();
    if (name) {
        reply << QVariant::fromValue(QDBusVariant(node.name));
    } else if (property == "ChildCount") {
        reply << QVariant::fromValue(QDBusVariant(tree.childCount(call.path())));
    } else if (member == "GetChildAtIndex") {
        const std::optional<QString> child =
            tree.childAt(call.path(), call.arguments().value(0).toInt());
        if (!child)
            return call.createErrorReply(QDBusError::InvalidArgs, member);
        reply << QVariant::fromValue(ObjectRef{service, QDBusObjectPath(*child)});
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
        // The node's address is returned whichever attribute was asked for.
        reply << node.url;
    } else if (member == "GetMatches") {
        const QDBusArgument rule = call.arguments().value(0).value<QDBusArgument>();
        QList<int> states, roles;
        int match = 0;
        QMap<QString, QString> attributes;
        rule.beginStructure();
        // Both match types are read just to step over them, since collect has ALL for states and
        // ANY for roles built in.
        rule >> states >> match >> attributes >> match >> roles;
        rule.endStructure(); // the rest is not read, but the reader of the structure is freed
        QList<ObjectRef> found;
        collect(tree, service, call.path(), states, roles, found);
        // At most `count` of them; 0: all.
        if (const int count = call.arguments().value(2).toInt(); count > 0)
            found = found.mid(0, count);
        reply << QVariant::fromValue(found);
    } else {
        return call.createErrorReply(QDBusError::UnknownMethod, member);
    }
    return reply;
}

} // namespace

// Returning true tells Qt that the message is taken care of, so it sends no error of its own while
// the real reply is still pending. The call is counted at once, even if it is left unanswered.
bool FakePeer::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    ++calls;
    // Runs on the thread that owns the serving object, so the D-Bus side is not held up while an
    // answer is worked out.
    QMetaObject::invokeMethod(&serving, [this, message, connection] {
        const std::optional<QDBusMessage> reply = answer(message);
        if (!reply)
            return;
        const QVariant first = reply->arguments().value(0);
        if (first.metaType() == QMetaType::fromType<QList<ObjectRef>>())
            longestList = std::max(longestList.load(), first.value<QList<ObjectRef>>().size());
        // A timer is used instead of sleeping, so the delays of several calls can overlap. The
        // connection is copied because the captured one is const and send is not.
        QTimer::singleShot(delayMs.load(), &serving, [connection, reply = *reply] {
            QDBusConnection(connection).send(reply);
        });
    });
    return true;
}

FakeDesktop::FakeDesktop()
{
    // Qt must know both types before they can be put into a message as variants.
    qDBusRegisterMetaType<ObjectRef>();
    qDBusRegisterMetaType<QList<ObjectRef>>();
    m_serving.start();
}

FakeDesktop::~FakeDesktop()
{
    // The order matters: disconnecting stops new calls, waiting for the thread ends any answer in
    // progress, and only then are the peers those answers use destroyed.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_serving.quit();
    m_serving.wait();
    m_peers.clear();
}

bool FakeDesktop::start()
{
    if (!m_home.isValid() || !m_bus.start({"HOME=" + m_home.path()}))
        return false;
    m_address = m_bus.address();
    // The desktop's switch, as the bus launcher keeps it.
    FakePeer &status = addPeer("org.a11y.Bus");
    status.answer = [this](const QDBusMessage &call) -> std::optional<QDBusMessage> {
        // Answers run on the serving thread while the test may call setEnabled or switches.
        std::lock_guard lock(m_mutex);
        if (call.member() == "GetAddress")
            return call.createReply(m_address);
        if (call.member() == "Get")
            return call.createReply(QVariant::fromValue(QDBusVariant(m_enabled)));
        // Any other call is taken as setting the property, whose third argument holds the new
        // value. The change is recorded with the milliseconds since the clock started.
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
        // Applications are listed by their root object, in the order they were added.
        for (const QString &app : std::as_const(m_applications))
            apps.append({app, QDBusObjectPath(kRootPath)});
        return call.createReply(QVariant::fromValue(apps));
    };
    return true;
}

FakePeer &FakeDesktop::addApplication(const Tree &tree, Answers answers)
{
    FakePeer &peer = addPeer({});
    // An application has no well-known name, so it is known by the unique name the bus gave to the
    // connection just opened.
    const QString service = QDBusConnection(m_connections.last()).baseService();
    // The tree is captured by value, so later changes to the caller's tree do not reach this peer.
    // The answer is set before the application is listed, so whoever finds it through the registry
    // can already be served.
    peer.answer = [tree, service, answers](const QDBusMessage &call) {
        return answerAsApplication(tree, service, answers, call);
    };
    std::lock_guard lock(m_mutex);
    m_applications.append(service);
    return peer;
}

QDBusConnection FakeDesktop::connectionOf(int application) const
{
    // After the switch's and the registry's.
    return QDBusConnection(m_connections.at(application + 2));
}

void FakeDesktop::setEnabled(bool on)
{
    // Changes the switch without recording it, so switches() reports just the changes made over
    // the bus.
    std::lock_guard lock(m_mutex);
    m_enabled = on;
}

QList<std::pair<bool, qint64>> FakeDesktop::switches()
{
    std::lock_guard lock(m_mutex);
    return m_switchedAt;
}

FakePeer &FakeDesktop::addPeer(const QString &serviceName)
{
    // Connection names are shared across the process, so the bus address keeps two desktops apart
    // and the running number keeps the peers of one desktop apart.
    const QString name = QStringLiteral("fake-peer-%1 %2").arg(m_connections.size()).arg(m_address);
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
    m_connections.append(name);
    auto peer = std::make_unique<FakePeer>();
    peer->serving.moveToThread(&m_serving);
    // SubPath sends calls for every path below the root to this one object. The service name is
    // claimed afterwards, so a caller who finds the name also finds the object.
    connection.registerVirtualObject("/", peer.get(), QDBusConnection::SubPath);
    if (!serviceName.isEmpty())
        connection.registerService(serviceName);
    m_peers.push_back(std::move(peer));
    // The vector holds pointers, so this reference stays valid as more peers are added.
    return *m_peers.back();
}

Tree firefoxTree(const QString &name)
{
    Tree tree;
    auto add = [&](const QString &path, Node node) { tree.nodes.insert(path, node); };
    add(kRootPath, {ATSPI_ROLE_APPLICATION, name, {}, {}, {kFrameOne, kFrameTwo}});
    add(kFrameOne, {ATSPI_ROLE_FRAME,
                    "One \u2014 Mozilla Firefox",
                    stateSet({ATSPI_STATE_ACTIVE, ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                    {},
                    {"/doc/behind", "/doc/one"}});
    // The hidden tab comes first and lacks the showing state, so a reader that simply takes the
    // first document in the window gets the wrong one.
    add("/doc/behind",
        {ATSPI_ROLE_DOCUMENT_WEB, "Behind", stateSet({ATSPI_STATE_VISIBLE}), "http://behind/", {}});
    add("/doc/one", {ATSPI_ROLE_DOCUMENT_WEB,
                     "One",
                     stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}),
                     "http://one/",
                     {}});
    // This window is visible but not active, which leaves the first one as the only window with
    // the focus.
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

Tree firefoxTreeUnfocused()
{
    Tree tree = firefoxTree();
    // Replaces the whole state set, leaving out the active state, so neither window is the active
    // one.
    tree.nodes[kFrameOne].states = stateSet({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING});
    return tree;
}

} // namespace pf::test
