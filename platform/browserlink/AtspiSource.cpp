#include "platform/browserlink/AtspiSource.h"

#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/KnownBrowsers.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <atspi/atspi-constants.h>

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

struct Reference
{
    QString service;
    QString path;
};

QList<Reference> referencesOf(const QVariant &value)
{
    QList<Reference> references;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType)
        return references;
    arg.beginArray();
    while (!arg.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> reference.service >> path;
        arg.endStructure();
        reference.path = path.path();
        references.append(reference);
    }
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

} // namespace

// One reading of the accessibility tree: every Firefox application on the bus, its frames and the
// document each shows. Every call is asynchronous; an application that does not answer is left
// out. done() comes once, from the event loop.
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
        call(QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), kRoot, kAccessible,
             QStringLiteral("GetChildren"), {}, [this](const QDBusMessage &reply) {
                 for (const Reference &app : referencesOf(reply.arguments().value(0)))
                     readApplication(app);
             });
    }

signals:
    // firefox: an application of Firefox is on the bus.
    void done(bool firefox, const QList<pf::AccessibleFrame> &frames);

private:
    using Reply = std::function<void(const QDBusMessage &)>;

    void call(const QString &service, const QString &path, const QString &interface,
              const QString &method, const QVariantList &args, Reply onReply)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        ++m_outstanding;
        // Without a connection Qt's pending call never finishes.
        if (!m_bus.isConnected()) {
            QTimer::singleShot(0, this, [this] {
                if (--m_outstanding == 0)
                    emit done(m_firefox, m_frames);
            });
            return;
        }
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, onReply = std::move(onReply)] {
                    watcher->deleteLater();
                    const QDBusMessage reply = watcher->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage)
                        onReply(reply);
                    if (--m_outstanding == 0)
                        emit done(m_firefox, m_frames);
                });
    }

    void property(const Reference &object, const QString &interface, const QString &name,
                  std::function<void(const QVariant &)> onValue)
    {
        call(object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {interface, name},
             [onValue = std::move(onValue)](const QDBusMessage &reply) {
                 onValue(reply.arguments().value(0).value<QDBusVariant>().variant());
             });
    }

    void readApplication(const Reference &app)
    {
        property(app, kAccessible, QStringLiteral("Name"), [this, app](const QVariant &name) {
            // Firefox's name for each of its builds; other programs on Firefox's engine (a mail
            // program) have names of their own.
            if (!name.toString().startsWith(knownFirefox().name))
                return;
            m_firefox = true;
            call(app.service, app.path, kAccessible, QStringLiteral("GetChildren"), {},
                 [this](const QDBusMessage &reply) {
                     for (const Reference &window : referencesOf(reply.arguments().value(0)))
                         readWindow(window);
                 });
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
                      {QVariant::fromValue(showingDocumentRule()),
                       uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 0, true},
                      [this, index](const QDBusMessage &reply) {
                          // In tree order the tab's own document comes before those of its
                          // frames.
                          const QList<Reference> documents =
                              referencesOf(reply.arguments().value(0));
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
    QPointer<ActivationLog> m_activations;
    int m_outstanding = 0;
    bool m_firefox = false;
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
        m_holding = true;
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
            [this, reading](bool firefox, const QList<AccessibleFrame> &frames) {
                reading->deleteLater();
                const QList<BrowserPage> pages = pagesOfFrames(frames);
                // Just switched on: Firefox joins the bus, and fills its tree, within a moment.
                if (pages.isEmpty() && m_switchedNow &&
                    m_readClock.elapsed() < kAccessibilityJoinMs) {
                    QTimer::singleShot(kLookAgainMs, m_round, [this] { readTree(); });
                    return;
                }
                SourceAnswer answer;
                answer.browser = name();
                answer.pages = pages;
                answer.settleKind(firefox && !pages.isEmpty());
                answerWith(answer);
            });
    reading->start();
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
    if (std::exchange(m_holding, false) && m_switch)
        m_switch->release();
}

void AtspiSource::cancel()
{
    if (m_round) {
        delete m_round;
        m_round = nullptr;
    }
    m_state = State::Idle;
    if (std::exchange(m_holding, false) && m_switch)
        m_switch->release();
}

} // namespace pf

#include "AtspiSource.moc"
