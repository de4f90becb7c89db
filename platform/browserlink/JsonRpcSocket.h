#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWebSocket;

namespace pf {

class CancelToken;

// Commands and replies as JSON over a WebSocket, the way both the DevTools protocol and
// WebDriver BiDi talk: {"id", "method", "params"} out, {"id", "result" | "error"} back. Every
// wait turns the event loop and ends at its deadline or when the token is set.
class JsonRpcSocket
{
public:
    explicit JsonRpcSocket(const CancelToken *cancel);
    ~JsonRpcSocket();
    JsonRpcSocket(const JsonRpcSocket &) = delete;
    JsonRpcSocket &operator=(const JsonRpcSocket &) = delete;

    // Only addresses on this machine are ever opened.
    bool open(const QUrl &url, QDeadlineTimer deadline);
    // Sends a command and returns its id; sessionId routes it to an attached DevTools target.
    int send(const QString &method, const QJsonObject &params, const QString &sessionId = {});
    // The "result" of the command's reply; nothing on an error reply, a closed socket or time out.
    std::optional<QJsonObject> waitFor(int id, QDeadlineTimer deadline);
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params,
                                    QDeadlineTimer deadline, const QString &sessionId = {});

    // Gives the socket up but keeps it open, out of sight, until the reply to `id` comes or
    // maxMs pass; a successful reply is followed by the command `then` (without parameters) and
    // its reply. So a session whose opening answered too late is still ended.
    void closeAfterReply(int id, int maxMs, const QString &then);

    // Largest message taken from the browser; a target list of thousands of tabs fits.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

private:
    void onMessage(const QString &text);

    const CancelToken *m_cancel;
    std::unique_ptr<QWebSocket> m_socket;
    int m_nextId = 1;
    QHash<int, std::optional<QJsonObject>> m_replies;
    QSet<int> m_answered;
    bool m_closed = false;
};

} // namespace pf
