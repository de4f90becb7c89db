#pragma once

#include "platform/nativemessaging/Frame.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <memory>
#include <sys/types.h>

class QLocalSocket;

namespace pf {

// The host's whole work: it speaks native messaging with the browser on two file descriptors and
// listens on a local socket for Pullfront. Each request from Pullfront goes to the extension with
// an id of the host's own; the answer with that id goes back to the one who asked.
//
// It stays reachable whatever its clients do: it keeps at most kMaxClients connections (a new
// one drops the one idle longest), and when the process runs out of file descriptors it makes
// room the same way, or turns the newcomer away, and goes on listening. Should its socket be
// lost all the same (the listener fails, or the socket file is removed or replaced), it ends, so
// that the extension starts it anew.
class HostRelay : public QObject
{
    Q_OBJECT
public:
    // `user`: whose connections are served, this process's effective user unless a test says
    // another.
    HostRelay(int fromBrowser, int toBrowser, QString socketDir, QObject *parent = nullptr);
    HostRelay(int fromBrowser, int toBrowser, QString socketDir, uid_t user,
              QObject *parent = nullptr);
    ~HostRelay() override;

    // Listens in socketDir; false, with the reason, when that cannot be done safely.
    bool start(QString *error);
    QString socketPath() const { return m_socketPath; }

    // Pullfront asks with one connection per press; a few at once are plenty.
    static constexpr int kMaxClients = 16;
    // How often the socket file is looked at.
    static constexpr int kListenerCheckMs = 2000;

signals:
    // The browser closed the link (0) or broke the framing (1), or the socket was lost (1): the
    // host should end.
    void finished(int exitCode);

private:
    void readBrowser();
    void acceptClients();
    bool dropOldestIdleClient();
    void turnAwayOne();
    void checkListener();
    void serveClient(QLocalSocket *client);
    void forgetClient(QLocalSocket *client);
    void toBrowser(const QJsonObject &message);
    void removeStaleSockets();
    void closeListener();
    void end(int exitCode);

    int m_fromBrowser;
    int m_toBrowser;
    QString m_socketDir;
    uid_t m_user;
    FrameReader m_browserFrames{kMaxFrameFromBrowser};
    QSocketNotifier m_browserReadable;
    int m_listener = -1;
    std::unique_ptr<QSocketNotifier> m_listenerReadable;
    QString m_socketPath;
    dev_t m_socketDev = 0;
    ino_t m_socketIno = 0;
    QTimer m_listenerCheck;
    // Held open so that, out of descriptors, one can be let go to accept and close a newcomer
    // that would otherwise wait in the queue and wake the listener without end.
    int m_spare = -1;
    QList<QLocalSocket *> m_clients;                    // the one active longest ago first
    std::map<qint64, QPointer<QLocalSocket>> m_waiting; // request id -> who asked
    qint64 m_nextId = 1;
    bool m_ended = false;
};

} // namespace pf
