#include "platform/browserlink/AtspiSource.h"

#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/FocusNudge.h"
#include "platform/browserlink/KnownBrowsers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <atspi/atspi-constants.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>

namespace pf {

QList<BrowserPage> pagesOfFrames(const QList<AccessibleFrame> &frames)
{
    // The window the browser last had the focus in: the ACTIVE one, else the one activated last
    // as far as was heard (one activated since Pullfront listens came after all the others).
    const AccessibleFrame *last = nullptr;
    for (const AccessibleFrame &frame : frames)
        if (!frame.url.isEmpty() && frame.active)
            last = &frame;
    if (!last)
        for (const AccessibleFrame &frame : frames)
            if (!frame.url.isEmpty() && frame.lastActive > 0 &&
                (!last || frame.lastActive > last->lastActive))
                last = &frame;
    QList<BrowserPage> pages;
    for (const AccessibleFrame &frame : frames) {
        if (frame.url.isEmpty())
            continue;
        BrowserPage page;
        page.url = frame.url;
        page.title = frame.title;
        page.browser = knownFirefox().name;
        page.visible = !frame.iconified;
        page.focused = &frame == last;
        page.lastActive = frame.lastActive;
        pages.append(page);
    }
    return pages;
}

namespace {

const QString kAccessible = QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE);
const QString kRoot = QStringLiteral(ATSPI_DBUS_PATH_ROOT);
// An application that has not answered in this time is busy beyond use for a press.
constexpr int kCallMs = 2000;
// While Firefox is joining the bus it is looked for this often.
constexpr int kLookAgainMs = 100;
// A Firefox not on the bus this long after its windows were told of the focus is told again.
constexpr qint64 kNudgeAgainMs = 400;

// Bounds of one reading, whatever the bus holds: any application may list any number of
// children, call itself Firefox, or answer late or never. Within them a reading costs the window
// a few hundred small steps, and leaves at most kMaxInFlight calls behind when it is dropped.
constexpr qsizetype kMaxApplications = 512;
constexpr int kMaxFirefoxes = 8; // one application per running profile
constexpr int kMaxFramesPerApplication = 50;
constexpr int kMaxInFlight = 16;
// A reading ends with what it has by then, within the press's own deadline for a live answer.
constexpr int kReadingMs = 4000;

struct Reference
{
    QString service;
    QString path;
};

// One object reference, (so), at `arg`.
Reference referenceOf(const QDBusArgument &arg)
{
    Reference reference;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> reference.service >> path;
    arg.endStructure();
    reference.path = path.path();
    return reference;
}

// The first `max` object references of an a(so) value: a long list is not walked to its end.
QList<Reference> referencesOf(const QVariant &value, qsizetype max)
{
    QList<Reference> references;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType)
        return references;
    arg.beginArray();
    while (!arg.atEnd() && references.size() < max)
        references.append(referenceOf(arg));
    // Each begin makes a reader that only its end frees, and it holds the whole reply: a list
    // left unread is ended too.
    arg.endArray();
    return references;
}

bool hasState(const QList<uint> &states, AtspiStateType state)
{
    const qsizetype word = qsizetype(state) / 32;
    return word < states.size() && (states.at(word) >> (uint(state) % 32) & 1u);
}

// Collection.GetMatches' rule: the documents of web content that are SHOWING.
QDBusArgument showingDocumentRule()
{
    QDBusArgument rule;
    rule.beginStructure();
    rule << QList<int>{1 << ATSPI_STATE_SHOWING, 0} << int(ATSPI_Collection_MATCH_ALL);
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    rule.endMap();
    rule << int(ATSPI_Collection_MATCH_ALL);
    QList<int> roles(4, 0);
    roles[ATSPI_ROLE_DOCUMENT_WEB / 32] |= int(1u << (ATSPI_ROLE_DOCUMENT_WEB % 32));
    // ALL would also demand the roles the object lacks; with one role ANY is the match.
    rule << roles << int(ATSPI_Collection_MATCH_ANY);
    rule << QStringList() << int(ATSPI_Collection_MATCH_ALL) << false;
    rule.endStructure();
    return rule;
}

// Whether the process behind a bus connection runs a Firefox program: an application that does
// not answer cannot say its name. The names Firefox's builds run under.
bool runsFirefox(uint pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = comm.read(64).trimmed();
    return name == "firefox" || name == "firefox-esr" || name == "firefox-bin";
}

// Whether a Firefox of this user runs at all: one that is not on the bus may only not have
// noticed the setting yet.
bool firefoxProcessRuns()
{
    const QDir proc(QStringLiteral("/proc"));
    const uint uid = ::geteuid();
    for (const QFileInfo &entry : proc.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const uint pid = entry.fileName().toUInt(&isPid);
        if (isPid && entry.ownerId() == uid && runsFirefox(pid))
            return true;
    }
    return false;
}

} // namespace

// One reading of the accessibility tree: every Firefox application on the bus, its frames and the
// document each shows. Every call is asynchronous, at most kMaxInFlight at a time, the rest wait
// in a queue; an application that does not answer is left out. done() comes once, from the event
// loop, within kReadingMs; deleting the reading drops the replies still to come.
class FirefoxTreeRead : public QObject
{
    Q_OBJECT

public:
    FirefoxTreeRead(QDBusConnection bus, ActivationLog *activations, QObject *parent)
        : QObject(parent), m_bus(std::move(bus)), m_activations(activations)
    {
    }

    void start()
    {
        // Without a connection Qt's pending call never finishes.
        if (!m_bus.isConnected()) {
            QTimer::singleShot(0, this, &FirefoxTreeRead::finish);
            return;
        }
        QTimer::singleShot(kReadingMs, this, &FirefoxTreeRead::finish);
        call(QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), kRoot, kAccessible,
             QStringLiteral("GetChildren"), {}, [this](const QDBusMessage &reply) {
                 for (const Reference &app :
                      referencesOf(reply.arguments().value(0), kMaxApplications))
                     readApplication(app);
             });
    }

signals:
    // firefox: an application of Firefox is on the bus; silent: one of them left calls unanswered.
    void done(bool firefox, bool silent, const QList<pf::AccessibleFrame> &frames);

private:
    using Reply = std::function<void(const QDBusMessage &)>;
    struct Call
    {
        QDBusMessage message;
        Reply onReply;
        Reply onError;
    };

    void call(const QString &service, const QString &path, const QString &interface,
              const QString &method, const QVariantList &args, Reply onReply, Reply onError = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        m_queue.push_back({std::move(message), std::move(onReply), std::move(onError)});
        send();
    }

    void send()
    {
        while (!m_finished && m_inFlight.size() < kMaxInFlight && !m_queue.empty()) {
            Call next = std::move(m_queue.front());
            m_queue.pop_front();
            auto *watcher =
                new QDBusPendingCallWatcher(m_bus.asyncCall(next.message, kCallMs), this);
            m_inFlight.insert(watcher, next.message.service());
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [this, watcher, next = std::move(next)] { onFinished(watcher, next); });
        }
    }

    void onFinished(QDBusPendingCallWatcher *watcher, const Call &call)
    {
        m_inFlight.remove(watcher);
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            call.onReply(reply);
        } else {
            if (reply.errorName() == QDBusError::errorString(QDBusError::NoReply))
                noteUnanswered(call.message.service());
            if (call.onError)
                call.onError(reply);
        }
        send();
        if (m_inFlight.isEmpty() && m_queue.empty())
            finish();
    }

    void noteUnanswered(const QString &service)
    {
        if (m_firefoxes.contains(service))
            m_silent = true;
    }

    void finish()
    {
        if (std::exchange(m_finished, true))
            return;
        // Cut short: what Firefox was still asked went unanswered.
        for (const QString &service : std::as_const(m_inFlight))
            noteUnanswered(service);
        for (const Call &waiting : m_queue)
            noteUnanswered(waiting.message.service());
        m_queue.clear();
        qDeleteAll(m_inFlight.keys());
        m_inFlight.clear();
        const bool firefox = !m_firefoxes.isEmpty() || m_silent;
        emit done(firefox, m_silent, m_frames);
    }

    void property(const Reference &object, const QString &interface, const QString &name,
                  std::function<void(const QVariant &)> onValue, Reply onError = {})
    {
        call(
            object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {interface, name},
            [onValue = std::move(onValue)](const QDBusMessage &reply) {
                onValue(reply.arguments().value(0).value<QDBusVariant>().variant());
            },
            std::move(onError));
    }

    void readApplication(const Reference &app)
    {
        property(
            app, kAccessible, QStringLiteral("Name"),
            [this, app](const QVariant &name) {
                // "Firefox" for each of its builds; other programs on Firefox's engine (a mail
                // program) have names of their own.
                if (!name.toString().startsWith(knownFirefox().name) ||
                    m_firefoxes.size() >= kMaxFirefoxes || m_firefoxes.contains(app.service))
                    return;
                m_firefoxes.insert(app.service);
                if (m_activations)
                    m_activations->noteApplication(app.service);
                // Its first windows one by one: a list of all of them, of any length, would come
                // whole, to be received, held and freed.
                property(app, kAccessible, QStringLiteral("ChildCount"),
                         [this, app](const QVariant &count) {
                             const int windows = std::min(count.toInt(), kMaxFramesPerApplication);
                             for (int i = 0; i < windows; ++i)
                                 call(app.service, app.path, kAccessible,
                                      QStringLiteral("GetChildAtIndex"), {i},
                                      [this](const QDBusMessage &reply) {
                                          const QDBusArgument window =
                                              reply.arguments().value(0).value<QDBusArgument>();
                                          if (window.currentType() == QDBusArgument::StructureType)
                                              readWindow(referenceOf(window));
                                      });
                         });
            },
            [this, app](const QDBusMessage &error) {
                if (error.errorName() == QDBusError::errorString(QDBusError::NoReply))
                    askWhetherFirefox(app);
            });
    }

    // An application that did not even say its name: silent, if its process is Firefox's.
    void askWhetherFirefox(const Reference &app)
    {
        call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
             {app.service}, [this](const QDBusMessage &reply) {
                 if (runsFirefox(reply.arguments().value(0).toUInt()))
                     m_silent = true;
             });
    }

    void readWindow(const Reference &window)
    {
        call(window.service, window.path, kAccessible, QStringLiteral("GetRole"), {},
             [this, window](const QDBusMessage &reply) {
                 if (reply.arguments().value(0).toUInt() != ATSPI_ROLE_FRAME)
                     return;
                 const qsizetype index = m_frames.size();
                 m_frames.append(AccessibleFrame());
                 if (m_activations)
                     m_frames[index].lastActive =
                         m_activations->lastActivated(window.service, window.path);
                 property(window, kAccessible, QStringLiteral("Name"),
                          [this, index](const QVariant &name) {
                              m_frames[index].name = name.toString();
                          });
                 call(window.service, window.path, kAccessible, QStringLiteral("GetState"), {},
                      [this, index](const QDBusMessage &reply) {
                          const auto states = qdbus_cast<QList<uint>>(reply.arguments().value(0));
                          m_frames[index].active = hasState(states, ATSPI_STATE_ACTIVE);
                          m_frames[index].iconified = hasState(states, ATSPI_STATE_ICONIFIED);
                      });
                 call(window.service, window.path, QStringLiteral(ATSPI_DBUS_INTERFACE_COLLECTION),
                      QStringLiteral("GetMatches"),
                      // Only the first: a page may hold any number of frames of its own.
                      {QVariant::fromValue(showingDocumentRule()),
                       uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, true},
                      [this, index](const QDBusMessage &reply) {
                          // In tree order the tab's own document comes before those of its
                          // frames.
                          const QList<Reference> documents =
                              referencesOf(reply.arguments().value(0), 1);
                          if (!documents.isEmpty())
                              readDocument(documents.constFirst(), index);
                      });
             });
    }

    void readDocument(const Reference &document, qsizetype index)
    {
        call(document.service, document.path, QStringLiteral(ATSPI_DBUS_INTERFACE_DOCUMENT),
             QStringLiteral("GetAttributeValue"), {QStringLiteral("DocURL")},
             [this, index](const QDBusMessage &reply) {
                 m_frames[index].url = reply.arguments().value(0).toString();
             });
        property(document, kAccessible, QStringLiteral("Name"),
                 [this, index](const QVariant &name) { m_frames[index].title = name.toString(); });
    }

    QDBusConnection m_bus;
    std::deque<Call> m_queue;
    QHash<QDBusPendingCallWatcher *, QString> m_inFlight; // and the service asked
    bool m_finished = false;
    QSet<QString> m_firefoxes;
    bool m_silent = false;
    QPointer<ActivationLog> m_activations;
    QList<AccessibleFrame> m_frames;
};

namespace {

// The connection to the accessibility bus at `address`, made once for each address.
QDBusConnection accessibilityBus(const QString &address)
{
    const QString name = QStringLiteral("pf-accessibility ") + address;
    QDBusConnection bus(name);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(name);
    // Connecting to a local socket, as Qt does it, waits for the bus's greeting; the bus is a
    // dbus-daemon of this user and answers at once.
    return QDBusConnection::connectToBus(address, name);
}

} // namespace

AtspiSource::AtspiSource(AccessibilitySwitch *accessibility, ActivationLog *activations,
                         QObject *parent)
    : BrowserSource(&knownFirefox(), parent), m_switch(accessibility), m_activations(activations)
{
}

AtspiSource::~AtspiSource()
{
    cancel();
}

void AtspiSource::ask(const QDateTime &)
{
    cancel();
    m_round = new QObject(this);
    m_toldGoAhead = false;
    if (!m_switch) {
        QTimer::singleShot(0, m_round, [this] { answerWith(SourceAnswer()); });
        return;
    }
    acquire();
}

void AtspiSource::acquire()
{
    m_state = State::Acquiring;
    m_switch->acquire(m_round, [this](AccessibilitySwitch::Access access, bool switchedNow) {
        onAccess(access, switchedNow);
    });
}

void AtspiSource::onAccess(AccessibilitySwitch::Access access, bool switchedNow)
{
    switch (access) {
    case AccessibilitySwitch::Access::On:
        return read(switchedNow);
    case AccessibilitySwitch::Access::NeedsConsent:
        m_state = State::HeldBack;
        if (m_toldGoAhead)
            return goAhead();
        emit heldBack();
        return;
    case AccessibilitySwitch::Access::Refused:
    case AccessibilitySwitch::Access::Unavailable:
        // Nothing to say: Firefox's other sources tell.
        return answerWith(SourceAnswer());
    }
}

void AtspiSource::goAhead()
{
    m_toldGoAhead = true;
    if (m_state != State::HeldBack || !m_switch)
        return;
    m_state = State::Asking;
    connect(m_switch, &AccessibilitySwitch::consentAnswered, m_round,
            [this](AccessibilityConsent consent) {
                if (m_state != State::Asking)
                    return;
                if (consent == AccessibilityConsent::Yes || consent == AccessibilityConsent::Always)
                    acquire();
                else
                    answerWith(SourceAnswer());
            });
    emit consentWanted();
}

void AtspiSource::answerConsent(AccessibilityConsent consent)
{
    if (m_state == State::Asking && m_switch)
        m_switch->answer(consent);
}

void AtspiSource::read(bool switchedNow)
{
    m_state = State::Reading;
    m_switchedNow = switchedNow;
    m_readClock.start();
    m_firefoxRuns.reset();
    // A Firefox started before the switch joins only once one of its windows has the focus.
    if (switchedNow)
        nudgeFirefoxWindows();
    // On already, a Firefox that has not joined missed the nudges of the switch: it is told at
    // the first look that misses it.
    m_nudgeAgainAtMs = switchedNow ? kNudgeAgainMs : 0;
    m_switch->bus().readAddress([this, round = QPointer<QObject>(m_round)](const QString &address) {
        if (!round)
            return;
        if (address.isEmpty())
            return answerWith(SourceAnswer());
        m_busAddress = address;
        readTree();
    });
}

void AtspiSource::readTree()
{
    const QDBusConnection bus = accessibilityBus(m_busAddress);
    if (m_activations)
        m_activations->listen(bus);
    auto *reading = new FirefoxTreeRead(bus, m_activations, m_round);
    connect(reading, &FirefoxTreeRead::done, m_round,
            [this, reading](bool firefox, bool silent, const QList<AccessibleFrame> &frames) {
                reading->deleteLater();
                const QList<BrowserPage> pages = pagesOfFrames(frames);
                // A Firefox that runs and is not on the bus has not noticed the setting yet.
                const bool away = !firefox && firefoxRuns();
                // Just switched on, or Firefox away: it joins the bus, and fills its tree, within
                // a moment. One that is there and does not answer is not waited for again.
                if (pages.isEmpty() && !silent && (m_switchedNow || away) &&
                    m_readClock.elapsed() < kAccessibilityJoinMs) {
                    // A Firefox that took the focus before it saw the setting on is told again.
                    if (!firefox && m_readClock.elapsed() >= m_nudgeAgainAtMs) {
                        nudgeFirefoxWindows();
                        m_nudgeAgainAtMs += kNudgeAgainMs;
                    }
                    QTimer::singleShot(kLookAgainMs, m_round, [this] { readTree(); });
                    return;
                }
                SourceAnswer answer;
                answer.browser = name();
                answer.pages = pages;
                if (pages.isEmpty() && silent)
                    answer.problem = QCoreApplication::translate(
                        "pf::BrowserSource",
                        "Firefox runs, but does not answer through the desktop's accessibility "
                        "interface.");
                answer.settleKind(firefox && (!pages.isEmpty() || silent));
                // Nothing made it join in time (no nudge reaches a Firefox on Wayland): it joins
                // once the user has been in one of its windows, and its saved record is read now.
                if (away)
                    answer.notice = QCoreApplication::translate(
                        "pf::BrowserSource",
                        "Firefox answers from the next press, once you have switched to it.");
                answerWith(answer);
            });
    reading->start();
}

bool AtspiSource::firefoxRuns()
{
    if (!m_firefoxRuns)
        m_firefoxRuns = firefoxProcessRuns();
    return *m_firefoxRuns;
}

void AtspiSource::answerWith(const SourceAnswer &answer)
{
    end();
    SourceAnswer told = answer;
    if (told.browser.isEmpty())
        told.browser = name();
    emit answered(told);
}

void AtspiSource::end()
{
    m_state = State::Idle;
    if (m_round) {
        m_round->deleteLater();
        m_round->disconnect(this);
        m_round = nullptr;
    }
}

void AtspiSource::cancel()
{
    if (m_round) {
        delete m_round;
        m_round = nullptr;
    }
    m_state = State::Idle;
}

} // namespace pf

#include "AtspiSource.moc"
