#include "platform/browserlink/JsonRpcSocket.h"

#include "platform/net/Cancel.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebSocket>

namespace pf {

JsonRpcSocket::JsonRpcSocket(const CancelToken *cancel)
    : m_cancel(cancel), m_socket(std::make_unique<QWebSocket>())
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [this](const QString &text) { onMessage(text); });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, m_socket.get(),
                     [this] { m_closed = true; });
}

JsonRpcSocket::~JsonRpcSocket()
{
    // No signal may reach this object while it goes.
    m_socket->disconnect();
    m_socket->abort();
}

bool JsonRpcSocket::open(const QUrl &url, QDeadlineTimer deadline)
{
    const QHostAddress host(url.host());
    if (url.scheme() != QLatin1String("ws") ||
        !(host.isLoopback() || url.host() == QLatin1String("localhost")))
        return false;
    m_socket->open(url);

    turnEventLoopUntil(
        [this] {
            return m_socket->state() == QAbstractSocket::ConnectedState ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        deadline, m_cancel);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        m_closed = true;
        return false;
    }
    return true;
}

void JsonRpcSocket::closeAfterReply(int id, int maxMs, const QString &then)
{
    if (m_closed || m_answered.contains(id))
        return;
    QWebSocket *socket = m_socket.release();
    socket->disconnect();
    // Owned by the application from now on, so that it goes at exit at the latest.
    socket->setParent(QCoreApplication::instance());
    m_socket = std::make_unique<QWebSocket>();
    m_closed = true;
    const int thenId = m_nextId++;
    const auto finish = [socket] {
        socket->close();
        socket->deleteLater();
    };
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [socket, id, thenId, then, finish](const QString &text) {
                         const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
                         const int replyTo = reply.value(QLatin1String("id")).toInt(-1);
                         if (replyTo == id && reply.value(QLatin1String("result")).isObject()) {
                             const QJsonObject command{{QStringLiteral("id"), thenId},
                                                       {QStringLiteral("method"), then},
                                                       {QStringLiteral("params"), QJsonObject()}};
                             socket->sendTextMessage(QString::fromUtf8(
                                 QJsonDocument(command).toJson(QJsonDocument::Compact)));
                         } else if (replyTo == id || replyTo == thenId) {
                             finish();
                         }
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(maxMs, socket, finish);
}

int JsonRpcSocket::send(const QString &method, const QJsonObject &params, const QString &sessionId)
{
    const int id = m_nextId++;
    QJsonObject command{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        command.insert(QStringLiteral("sessionId"), sessionId);
    if (!m_closed)
        m_socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    return id;
}

std::optional<QJsonObject> JsonRpcSocket::waitFor(int id, QDeadlineTimer deadline)
{
    turnEventLoopUntil([&] { return m_replies.contains(id) || m_closed; }, deadline, m_cancel);
    return m_replies.take(id);
}

std::optional<QJsonObject> JsonRpcSocket::call(const QString &method, const QJsonObject &params,
                                               QDeadlineTimer deadline, const QString &sessionId)
{
    return waitFor(send(method, params, sessionId), deadline);
}

void JsonRpcSocket::onMessage(const QString &text)
{

    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue id = message.value(QLatin1String("id"));
    // Events carry no id; replies to ids never sent are ignored.
    if (!id.isDouble())
        return;
    const int key = id.toInt(-1);
    if (key <= 0 || key >= m_nextId)
        return;
    m_answered.insert(key);
    const QJsonValue result = message.value(QLatin1String("result"));
    if (message.contains(QLatin1String("error")) || !result.isObject())
        m_replies.insert(key, std::nullopt);
    else
        m_replies.insert(key, result.toObject());
}

} // namespace pf
