/*
 * Turns window activation signals from D-Bus into a table of times, looked up by sender and object
 * path. listen() picks the connection and empties both the table and the list of noted senders, so
 * noteApplication() counts only when called after it. onActivate() stamps the current time for
 * noted senders, and lastActivated() reads it back.
 */
#include "platform/browserlink/ActivationLog.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>

#include <atspi/atspi-constants.h>

namespace pf {
namespace {

const QString kWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kActivate = QStringLiteral("Activate");
// Activations remembered; the oldest goes first.
constexpr qsizetype kMaxActivations = 256;
constexpr qsizetype kMaxLoggedApplications = 16;

// Neither a bus name nor an object path can hold a blank, so the two parts stay distinct: dropping
// ":1.2" by its prefix with the blank leaves the frames of ":1.20" alone.
QString key(const QString &service, const QString &path)
{
    return service + QLatin1Char(' ') + path;
}

} // namespace

ActivationLog::ActivationLog(QObject *parent) : QObject(parent) {}

ActivationLog::~ActivationLog()
{
    // The connection forgets a receiver that is gone only later, on its own thread; closing
    // meanwhile (its bus ended), it would still reach this object. So the hook goes now.
    stopListening();
}

void ActivationLog::stopListening()
{
    if (!m_busName.isEmpty())
        QDBusConnection(m_busName).disconnect(QString(), QString(), kWindowEvents, kActivate, this,
                                              SLOT(onActivate(QDBusMessage)));
}

void ActivationLog::listen(const QDBusConnection &bus)
{
    if (bus.name() == m_busName)
        return;
    // Has to run before m_busName changes, as it disconnects from the bus of that name.
    stopListening();
    m_activated.clear();
    m_applications.clear();
    m_busName = bus.name();
    // Empty service and path match every sender and object; onActivate() does the filtering.
    QDBusConnection(bus).connect(QString(), QString(), kWindowEvents, kActivate, this,
                                 SLOT(onActivate(QDBusMessage)));
    // Applications send only the events someone registered for.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), QStringLiteral(ATSPI_DBUS_PATH_REGISTRY),
        QStringLiteral(ATSPI_DBUS_INTERFACE_REGISTRY), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("window:activate") << QStringList() << QString();
    QDBusConnection(bus).asyncCall(registration);
}

void ActivationLog::noteApplication(const QString &service)
{
    // Noting a known service again moves it to the end, so it becomes the last to be dropped.
    m_applications.removeOne(service);
    m_applications.append(service);
    while (m_applications.size() > kMaxLoggedApplications) {
        const QString gone = m_applications.takeFirst();
        m_activated.removeIf([&](QHash<QString, qint64>::iterator entry) {
            return entry.key().startsWith(gone + QLatin1Char(' '));
        });
    }
}

qint64 ActivationLog::lastActivated(const QString &service, const QString &path) const
{
    return m_activated.value(key(service, path));
}

void ActivationLog::onActivate(const QDBusMessage &message)
{
    if (!m_applications.contains(message.service()))
        return;
    const QString frame = key(message.service(), message.path());
    // A known frame only gets a new time; a new one at the limit first pushes out the entry with
    // the smallest time.
    if (!m_activated.contains(frame) && m_activated.size() >= kMaxActivations) {
        auto oldest = m_activated.begin();
        for (auto it = m_activated.begin(); it != m_activated.end(); ++it)
            if (it.value() < oldest.value())
                oldest = it;
        m_activated.erase(oldest);
    }
    m_activated.insert(frame, QDateTime::currentMSecsSinceEpoch());
}

} // namespace pf
