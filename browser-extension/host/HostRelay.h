#pragma once

#include "platform/nativemessaging/Frame.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <map>

class QLocalSocket;

namespace pf {

// The host's whole work: it speaks native messaging with the browser on two file descriptors and
// listens on a local socket for Pullfront. Each request from Pullfront goes to the extension with
// an id of the host's own; the answer with that id goes back to the one who asked.
class HostRelay : public QObject
{
    Q_OBJECT
public:
    HostRelay(int fromBrowser, int toBrowser, QString socketDir, QObject *parent = nullptr);
    ~HostRelay() override;

    // Listens in socketDir; false, with the reason, when that cannot be done safely.
    bool start(QString *error);
    QString socketPath() const { return m_server.fullServerName(); }

signals:
    // The browser closed the link (0) or broke the framing (1): the host should end.
    void finished(int exitCode);

private:
    void readBrowser();
    void acceptClients();
    void serveClient(QLocalSocket *client);
    void toBrowser(const QJsonObject &message);
    void removeStaleSockets();
    void end(int exitCode);

    int m_fromBrowser;
    int m_toBrowser;
    QString m_socketDir;
    FrameReader m_browserFrames{kMaxFrameFromBrowser};
    QSocketNotifier m_browserReadable;
    QLocalServer m_server;
    std::map<qint64, QPointer<QLocalSocket>> m_waiting; // request id -> who asked
    qint64 m_nextId = 1;
    bool m_ended = false;
};

} // namespace pf
