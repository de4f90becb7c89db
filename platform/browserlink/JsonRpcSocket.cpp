/*
 * Matches JSON replies to the commands sent over one WebSocket. send() numbers each command and
 * keeps its callback in m_pending; onMessage() takes the callback out by id and runs it. When the
 * connection closes, failPending() answers everything still waiting with nullopt. m_closed makes
 * later commands fail the same way, and open() must come before the first send().
 */
#include "platform/browserlink/JsonRpcSocket.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebSocket>

namespace pf {

JsonRpcSocket::JsonRpcSocket(QObject *parent) : QObject(parent), m_socket(new QWebSocket())
{
    m_socket->setParent(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    connect(m_socket, &QWebSocket::textMessageReceived, this, &JsonRpcSocket::onMessage);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        // Emptied before the call, so the outcome of opening is reported once even if both error
        // and disconnected are raised.
        if (auto opened = std::exchange(m_opened, {}))
            opened(true);
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        m_closed = true;
        if (auto opened = std::exchange(m_opened, {}))
            opened(false);
        failPending();
    });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this] {
                // Acts only while opening; the callbacks of an established connection are failed
                // by the disconnected handler.
                if (auto opened = std::exchange(m_opened, {})) {
                    m_closed = true;
                    opened(false);
                }
            });
}

JsonRpcSocket::~JsonRpcSocket()
{
    // No signal may reach this object while it goes.
    m_socket->disconnect(this);
    m_socket->abort();
}

void JsonRpcSocket::open(const QUrl &url, std::function<void(bool)> done)
{
    const QHostAddress host(url.host());
    if (url.scheme() != QLatin1String("ws") ||
        !(host.isLoopback() || url.host() == QLatin1String("localhost"))) {
        m_closed = true;
        // Deferred so that done never runs inside open(), just as with a real connection.
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    m_opened = std::move(done);
    m_socket->open(url);
}

int JsonRpcSocket::send(const QString &method, const QJsonObject &params, Reply reply,
                        const QString &sessionId)
{
    const int id = m_nextId++;
    QJsonObject command{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        command.insert(QStringLiteral("sessionId"), sessionId);
    if (reply)
        m_pending.insert(id, std::move(reply));
    // Also deferred: the caller has the returned id before its callback runs.
    if (m_closed)
        QTimer::singleShot(0, this, &JsonRpcSocket::failPending);
    else
        m_socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    return id;
}

void JsonRpcSocket::abandonAfterReply(int id, int maxMs, const QString &then)
{
    // Drops every callback first, including the one send() stored for this id, which is replaced
    // below.
    m_pending.clear();
    m_opened = {};
    setParent(QCoreApplication::instance()); // goes at exit at the latest
    if (m_closed) {
        deleteLater();
        return;
    }
    m_pending.insert(id, [this, then](const std::optional<QJsonObject> &result) {
        if (!result) {
            deleteLater();
            return;
        }
        send(then, QJsonObject(), [this](const std::optional<QJsonObject> &) { deleteLater(); });
    });
    // Bound to this object, so the timer lapses if a reply has deleted the socket earlier.
    QTimer::singleShot(maxMs, this, &QObject::deleteLater);
}

void JsonRpcSocket::failPending()
{
    // Swapped out first, so a callback may send again without changing the table being walked.
    const QHash<int, Reply> pending = std::exchange(m_pending, {});
    for (const Reply &reply : pending)
        reply(std::nullopt);
}

void JsonRpcSocket::onMessage(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue id = message.value(QLatin1String("id"));
    // Events carry no id; replies to ids never sent or not waited for are ignored.
    if (!id.isDouble())
        return;
    // Taking the entry out means a second reply with the same id is ignored. An id that is no
    // whole number becomes -1, which is never given out.
    const Reply reply = m_pending.take(id.toInt(-1));
    if (!reply)
        return;
    const QJsonValue result = message.value(QLatin1String("result"));
    if (message.contains(QLatin1String("error")) || !result.isObject())
        reply(std::nullopt);
    else
        reply(result.toObject());
}

} // namespace pf
