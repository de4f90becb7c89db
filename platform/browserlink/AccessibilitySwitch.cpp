#include "platform/browserlink/AccessibilitySwitch.h"

#include "platform/files/DurableFile.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace pf {
namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
// The bus answers at once; a desktop that does not is treated as one without it.
constexpr int kBusCallMs = 3000;

class SessionAccessibilityBus final : public AccessibilityBus
{
public:
    explicit SessionAccessibilityBus(const QString &address) : m_address(address) {}

    void readEnabled(std::function<void(std::optional<bool>)> done) override
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties,
                                                          QStringLiteral("Get"));
        get << kStatus << kIsEnabled;
        send(get, [done = std::move(done)](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage)
                return done(std::nullopt);
            done(reply.arguments().value(0).value<QDBusVariant>().variant().toBool());
        });
    }

    void writeEnabled(bool on, std::function<void(bool)> done) override
    {
        send(setMessage(on), [done = std::move(done)](const QDBusMessage &reply) {
            done(reply.type() == QDBusMessage::ReplyMessage);
        });
    }

    bool writeEnabledNow(bool on) override
    {
        return session().isConnected() &&
               session().call(setMessage(on), QDBus::Block, kBusCallMs).type() ==
                   QDBusMessage::ReplyMessage;
    }

    void readAddress(std::function<void(QString)> done) override
    {
        send(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                            QStringLiteral("GetAddress")),
             [done = std::move(done)](const QDBusMessage &reply) {
                 done(reply.type() == QDBusMessage::ReplyMessage
                          ? reply.arguments().value(0).toString()
                          : QString());
             });
    }

private:
    // Connected when first used: a program that never presses never touches the bus.
    QDBusConnection &session()
    {
        if (!m_session)
            m_session = m_address.isEmpty()
                            ? QDBusConnection::sessionBus()
                            : QDBusConnection::connectToBus(
                                  m_address, QStringLiteral("pf-session ") + m_address);
        return *m_session;
    }

    // The reply, or an error also when there is no session bus at all: Qt's pending call then
    // never finishes.
    void send(const QDBusMessage &message, std::function<void(const QDBusMessage &)> done)
    {
        if (!session().isConnected()) {
            QTimer::singleShot(0, &m_context, [message, done = std::move(done)] {
                done(message.createErrorReply(QDBusError::Disconnected, QString()));
            });
            return;
        }
        auto *watcher =
            new QDBusPendingCallWatcher(session().asyncCall(message, kBusCallMs), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                         [watcher, done = std::move(done)] {
                             watcher->deleteLater();
                             done(watcher->reply());
                         });
    }

    static QDBusMessage setMessage(bool on)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties,
                                                          QStringLiteral("Set"));
        set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(on));
        return set;
    }

    QString m_address;
    std::optional<QDBusConnection> m_session;
    QObject m_context; // replies that come after the bus is gone are dropped with it
};

bool processLives(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::unique_ptr<AccessibilityBus> sessionAccessibilityBus(const QString &sessionAddress)
{
    return std::make_unique<SessionAccessibilityBus>(sessionAddress);
}

QString consentSetting(AccessibilityConsent consent)
{
    switch (consent) {
    case AccessibilityConsent::Yes:
        return QStringLiteral("yes");
    case AccessibilityConsent::No:
        return QStringLiteral("no");
    case AccessibilityConsent::Always:
        return QStringLiteral("always");
    case AccessibilityConsent::Unasked:
        break;
    }
    return {};
}

AccessibilityConsent consentOfSetting(const QString &value)
{
    for (const AccessibilityConsent consent :
         {AccessibilityConsent::Yes, AccessibilityConsent::No, AccessibilityConsent::Always})
        if (value.trimmed().compare(consentSetting(consent), Qt::CaseInsensitive) == 0)
            return consent;
    return AccessibilityConsent::Unasked;
}

AccessibilitySwitch::AccessibilitySwitch(std::unique_ptr<AccessibilityBus> bus, QString markerFile,
                                         QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_markerFile(std::move(markerFile))
{
}

AccessibilitySwitch::~AccessibilitySwitch() = default;

void AccessibilitySwitch::restoreAfterKill()
{
    QFile marker(m_markerFile);
    if (!marker.open(QIODevice::ReadOnly))
        return;
    const qint64 pid = marker.read(32).trimmed().toLongLong();
    marker.close();
    if (pid != qint64(::getpid()) && processLives(pid))
        return;
    whenIdle([this] {
        m_busy = true;
        m_bus->writeEnabled(false, [this](bool ok) {
            if (ok)
                removeMarker();
            m_busy = false;
            runIdleSteps();
        });
    });
}

void AccessibilitySwitch::acquire(QObject *context, Acquired done)
{
    const QPointer<QObject> guard(context);
    // Everything answers from the event loop, also what is known at once.
    whenIdle([this, guard, done = std::move(done)] {
        if (!guard)
            return;
        if (m_onByUs) {
            ++m_users;
            return done(Access::On, false);
        }
        m_bus->readEnabled([this, guard, done](std::optional<bool> on) {
            if (!guard)
                return;
            if (!on)
                return done(Access::Unavailable, false);
            if (*on) {
                ++m_users;
                return done(Access::On, false);
            }
            switch (m_consent) {
            case AccessibilityConsent::Unasked:
                return done(Access::NeedsConsent, false);
            case AccessibilityConsent::No:
                return done(Access::Refused, false);
            case AccessibilityConsent::Yes:
            case AccessibilityConsent::Always:
                return whenIdle([this, guard, done] { switchOn(guard, done); });
            }
        });
    });
}

void AccessibilitySwitch::switchOn(const QPointer<QObject> &context, const Acquired &done)
{
    if (m_onByUs) { // another user switched it on meanwhile
        if (!context)
            return;
        ++m_users;
        return done(Access::On, false);
    }
    // Written first: a run killed from here on is set right at the next start.
    if (!writeMarker()) {
        if (context)
            done(Access::Unavailable, false);
        return;
    }
    m_busy = true;
    m_bus->writeEnabled(true, [this, context, done](bool ok) {
        m_busy = false;
        if (ok) {
            m_onByUs = true;
            ++m_users;
            if (context)
                done(Access::On, true);
            else
                release();
        } else {
            removeMarker();
            if (context)
                done(Access::Unavailable, false);
        }
        runIdleSteps();
    });
}

void AccessibilitySwitch::askConsent()
{
    if (m_asking)
        return;
    m_asking = true;
    // Shown from the event loop: the question turns a loop of its own, which is not to run
    // inside the caller's step.
    QTimer::singleShot(0, this, [this] { emit consentWanted(); });
}

void AccessibilitySwitch::answer(AccessibilityConsent consent)
{
    m_asking = false;
    if (consent != AccessibilityConsent::Unasked && consent != m_consent) {
        m_consent = consent;
        emit consentChanged(consent);
    }
    emit consentAnswered(consent);
}

void AccessibilitySwitch::release()
{
    if (m_users <= 0)
        return;
    if (--m_users == 0 && m_onByUs && m_consent != AccessibilityConsent::Always)
        whenIdle([this] { switchOff(); });
}

void AccessibilitySwitch::switchOff()
{
    if (!m_onByUs || m_users > 0)
        return;
    m_onByUs = false;
    m_busy = true;
    m_bus->writeEnabled(false, [this](bool ok) {
        m_busy = false;
        // Failed: the marker stays, and the next start tries again.
        if (ok)
            removeMarker();
        runIdleSteps();
    });
}

void AccessibilitySwitch::shutdown()
{
    m_afterBusy.clear();
    if (!m_onByUs && !QFileInfo::exists(m_markerFile))
        return;
    m_onByUs = false;
    m_users = 0;
    if (m_bus->writeEnabledNow(false))
        removeMarker();
}

void AccessibilitySwitch::whenIdle(std::function<void()> step)
{
    m_afterBusy.push_back(std::move(step));
    if (m_afterBusy.size() == 1)
        QTimer::singleShot(0, this, &AccessibilitySwitch::runIdleSteps);
}

void AccessibilitySwitch::runIdleSteps()
{
    // One switch at a time: a step that starts one waits for its answer before the next.
    while (!m_busy && !m_afterBusy.empty()) {
        std::function<void()> step = std::move(m_afterBusy.front());
        m_afterBusy.erase(m_afterBusy.begin());
        step();
    }
}

bool AccessibilitySwitch::writeMarker()
{
    if (m_markerFile.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_markerFile).path());
    return !replaceFile(m_markerFile, QByteArray::number(qint64(::getpid())) + '\n',
                        DurableWrite());
}

void AccessibilitySwitch::removeMarker()
{
    QFile::remove(m_markerFile);
}

} // namespace pf
