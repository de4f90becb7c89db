#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusMessage;

namespace pf {

// When each frame on the accessibility bus was last activated, as heard from the first reading
// on: the bus does not keep the order in which windows were used, and by the press Pullfront's
// own window has the focus. The program keeps one and hands it to the sources that read the tree.
// Only the frames of applications read as Firefox are noted, and only so many: any program on the
// bus may send the signal, as often as it likes.
class ActivationLog : public QObject
{
    Q_OBJECT

public:
    explicit ActivationLog(QObject *parent = nullptr);
    ~ActivationLog() override;

    // Listens on `bus` from now on; nothing changes when it already does. What was heard on
    // another bus is forgotten: its frames are not this one's.
    void listen(const QDBusConnection &bus);
    // A reading found Firefox at `service`: its frames' activations count from now on. The
    // applications noted longest ago are forgotten first (a restarted Firefox has a new name).
    void noteApplication(const QString &service);
    // Milliseconds since the epoch; 0: not heard.
    qint64 lastActivated(const QString &service, const QString &path) const;

private slots:
    void onActivate(const QDBusMessage &message);

private:
    void stopListening();

    QString m_busName;
    QStringList m_applications;
    QHash<QString, qint64> m_activated;
};

} // namespace pf
