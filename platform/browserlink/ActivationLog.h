#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace pf {

// When each frame on the accessibility bus was last activated, as heard from the first reading
// on: the bus does not keep the order in which windows were used, and by the press Pullfront's
// own window has the focus. The program keeps one and hands it to the sources that read the tree.
class ActivationLog : public QObject
{
    Q_OBJECT

public:
    explicit ActivationLog(QObject *parent = nullptr);

    // Listens on `bus` from now on; nothing changes when it already does. What was heard on
    // another bus is forgotten: its frames are not this one's.
    void listen(const QDBusConnection &bus);
    // Milliseconds since the epoch; 0: not heard.
    qint64 lastActivated(const QString &service, const QString &path) const;

private slots:
    void onActivate(const QDBusMessage &message);

private:
    QString m_busName;
    QHash<QString, qint64> m_activated;
};

} // namespace pf
