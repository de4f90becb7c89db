#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWebSocket;

namespace pf {

// Commands and replies as JSON over a WebSocket, the way both the DevTools protocol and
// WebDriver BiDi talk: {"id", "method", "params"} out, {"id", "result" | "error"} back. Nothing
// here waits: every answer comes to a callback on this thread.
class JsonRpcSocket : public QObject
{
    Q_OBJECT

public:
    // The "result" of a reply; nothing for an error reply or a socket that closed first.
    using Reply = std::function<void(const std::optional<QJsonObject> &result)>;

    explicit JsonRpcSocket(QObject *parent = nullptr);
    ~JsonRpcSocket() override;

    // Only addresses on this machine are ever opened; done(false) for any other, or when nobody
    // listens there.
    void open(const QUrl &url, std::function<void(bool connected)> done);
    // Sends a command and returns its id; sessionId routes it to an attached DevTools target.
    int send(const QString &method, const QJsonObject &params, Reply reply = {},
             const QString &sessionId = {});

    // Gives the socket up (it deletes itself) but keeps it open until the reply to `id` comes
    // or maxMs pass; a successful reply is followed by the command `then` without parameters.
    // So a session whose opening answered too late is still ended. No callback runs any more.
    void abandonAfterReply(int id, int maxMs, const QString &then);

    // Largest message taken from the browser; a target list of thousands of tabs fits.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

private:
    void onMessage(const QString &text);
    void failPending();

    QWebSocket *m_socket;
    int m_nextId = 1;
    QHash<int, Reply> m_pending;
    std::function<void(bool)> m_opened;
    bool m_closed = false;
};

} // namespace pf
