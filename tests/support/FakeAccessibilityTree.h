#pragma once

// A desktop's accessibility tree that a test or benchmark serves itself: a dbus-daemon of its own
// (in a home of its own) doubles as the session bus, where the desktop's switch lives, and as the
// accessibility bus. The applications on it are answered from a thread of their own, so what the
// main thread does is the reader's alone.

#include "tests/support/RealBrowsers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atspi/atspi-constants.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pf::test {

// An entry of an a(so) list: an object of an application.
struct ObjectRef
{
    QString service;
    QDBusObjectPath path;
};

inline const QString kRootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);

QList<uint> stateSet(std::initializer_list<AtspiStateType> states);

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

    Node node(const QString &path) const;
    QStringList children(const QString &path) const;
    // The same, one at a time, without making the whole list.
    int childCount(const QString &path) const;
    std::optional<QString> childAt(const QString &path, int index) const;
};

// What a fake application does with a call.
enum class Answers { All, NameOnly, Nothing };

// One connection of the fake desktop: an application, the registry or the switch. It answers
// from the desktop's serving thread, after `delayMs`, and counts what it was asked. Qt D-Bus hands
// it the calls on its own thread, which the main thread waits for to send its calls, so no work
// is done there: in another process the work would not hold the reader up either.
class FakePeer : public QDBusVirtualObject
{
public:
    std::function<std::optional<QDBusMessage>(const QDBusMessage &)> answer;
    std::atomic<int> delayMs{0};
    std::atomic<int> calls{0};
    std::atomic<qsizetype> longestList{0}; // the most objects named in one reply
    QObject serving;                       // lives on the serving thread

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &) const override { return {}; }
};

// A dbus-daemon of its own, with a HOME of its own, and the peers on it.
class FakeDesktop
{
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    // False when the home or the dbus-daemon did not come up.
    bool start();
    QString address() const { return m_address; }

    // An application on the bus with this tree.
    FakePeer &addApplication(const Tree &tree, Answers answers = Answers::All);
    // The connection of the n-th application added, to send its signals.
    QDBusConnection connectionOf(int application) const;

    void setEnabled(bool on);
    // Each switch of the setting, and when (ms from the start).
    QList<std::pair<bool, qint64>> switches();
    qint64 now() const { return m_clock.elapsed(); }

private:
    FakePeer &addPeer(const QString &serviceName);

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

inline const QString kFrameOne = QStringLiteral("/org/a11y/atspi/accessible/1");
inline const QString kFrameTwo = QStringLiteral("/org/a11y/atspi/accessible/2");

// Firefox with two windows. The first is ACTIVE, and of its two documents the one behind (a tab
// not selected: VISIBLE but not SHOWING) comes first in tree order. Its pages: http://one/ in
// the first, http://two/ in the second.
Tree firefoxTree(const QString &name = QStringLiteral("Firefox"));

// The same windows, neither of them active: Pullfront's window has the focus.
Tree firefoxTreeUnfocused();

} // namespace pf::test

Q_DECLARE_METATYPE(pf::test::ObjectRef)
