#include "platform/browserlink/ActivationLog.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>

#include <atspi/atspi-constants.h>

namespace pf {
namespace {

const QString kWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kActivate = QStringLiteral("Activate");

QString key(const QString &service, const QString &path)
{
    return service + QLatin1Char(' ') + path;
}

} // namespace

ActivationLog::ActivationLog(QObject *parent) : QObject(parent) {}

void ActivationLog::listen(const QDBusConnection &bus)
{
    if (bus.name() == m_busName)
        return;
    if (!m_busName.isEmpty())
        QDBusConnection(m_busName).disconnect(QString(), QString(), kWindowEvents, kActivate, this,
                                              SLOT(onActivate(QDBusMessage)));
    m_activated.clear();
    m_busName = bus.name();
    QDBusConnection(bus).connect(QString(), QString(), kWindowEvents, kActivate, this,
                                 SLOT(onActivate(QDBusMessage)));
    // Applications send only the events someone registered for.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), QStringLiteral(ATSPI_DBUS_PATH_REGISTRY),
        QStringLiteral(ATSPI_DBUS_INTERFACE_REGISTRY), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("window:activate") << QStringList() << QString();
    QDBusConnection(bus).asyncCall(registration);
}

qint64 ActivationLog::lastActivated(const QString &service, const QString &path) const
{
    return m_activated.value(key(service, path));
}

void ActivationLog::onActivate(const QDBusMessage &message)
{
    m_activated.insert(key(message.service(), message.path()), QDateTime::currentMSecsSinceEpoch());
}

} // namespace pf
