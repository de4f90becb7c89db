/*
 * Serves the DevTools HTTP and WebSocket traffic of a test from one loopback port, in one of two
 * modes fixed by the constructor. Each connection comes in through the plain TCP server, which
 * looks at the request head and either answers over HTTP or hands the socket to the WebSocket
 * server. In replay, a socket message is looked up in a table built from the recording. In record
 * mode it is relayed to the real endpoint, and m_recording grows as lists and replies come back,
 * so it is complete only once pendingReplies() has dropped to zero.
 */
#include "tests/platform/browserlink/FakeDevTools.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>

namespace pf::test {

namespace {

// A request as the recording keys it: everything but its id, in one canonical text.
QString requestKey(QJsonObject request)
{
    // Clients number their requests as they like, so the id must not take part in the match.
    // QJsonObject keeps its keys sorted, so {"id":7,"method":"X"} and {"method":"X","id":12} both
    // give {"method":"X"}. The object is taken by value, which leaves the caller's id in place for
    // the reply.
    request.remove(QStringLiteral("id"));
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void answerHttp(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the bytes just written have gone out.
    socket->disconnectFromHost();
}

} // namespace

FakeDevTools::FakeDevTools(QJsonObject recording) : m_recording(std::move(recording))
{
    // If the recording holds the same request twice, the later reply replaces the earlier one and
    // is given every time.
    for (const QJsonValue &exchange : m_recording.value("exchanges").toArray())
        m_replies.insert(requestKey(exchange["request"].toObject()), exchange["reply"].toObject());
    start();
}

FakeDevTools::FakeDevTools(quint16 realPort, const QString &realBrowserPath)
    : m_recordMode(true), m_realPort(realPort)
{
    m_recording.insert("browserPath", realBrowserPath);
    m_network.setProxy(QNetworkProxy::NoProxy);
    start();
}

FakeDevTools::~FakeDevTools() = default;

QByteArray FakeDevTools::activePortFile() const
{
    return QByteArray::number(port()) + "\n" + browserPath().toUtf8() + "\n";
}

void FakeDevTools::start()
{
    connect(&m_http, &QTcpServer::newConnection, this, &FakeDevTools::onHttpConnection);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &FakeDevTools::onSocket);
    // No port is named, so the system picks a free one and port() means something only from here
    // on. The WebSocket server never listens itself.
    m_http.listen(QHostAddress::LocalHost);
}

void FakeDevTools::onHttpConnection()
{
    while (QTcpSocket *socket = m_http.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request head decides: a WebSocket upgrade goes to the socket server untouched.
        const auto onHead = [this, socket] {
            // Peeking leaves the bytes in the socket, because the WebSocket server has to read the
            // same handshake again. A head that has come only in part waits for the next
            // readyRead.
            const QByteArray head = socket->peek(64 * 1024);
            if (!head.contains("\r\n\r\n"))
                return;
            // The head is judged once; without this, later bytes such as WebSocket frames would
            // run the choice again.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (head.toLower().contains("upgrade: websocket")) {
                // The WebSocket server takes ownership of the socket it is handed, so the deletion
                // set up above must not also happen.
                disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                m_webSockets.handleConnection(socket);
            } else if (head.startsWith("GET /json/list ") || head.startsWith("GET /json ")) {
                serveList(socket);
            } else {
                answerHttp(socket, "404 Not Found", {});
            }
        };
        connect(socket, &QTcpSocket::readyRead, this, onHead);
        // The head may have arrived before readyRead was connected, and then no further signal
        // would announce it.
        onHead();
    }
}

void FakeDevTools::serveList(QTcpSocket *socket)
{
    if (!m_recordMode) {
        answerHttp(socket, "200 OK", QJsonDocument(m_recording.value("list").toArray()).toJson());
        return;
    }
    QNetworkReply *reply = m_network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(m_realPort))));
    // The client may hang up while the list is being fetched, hence the QPointer; the list is
    // recorded even then, replacing any earlier one.
    connect(reply, &QNetworkReply::finished, this, [this, reply, socket = QPointer(socket)] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        m_recording.insert("list", QJsonDocument::fromJson(body).array());
        if (socket)
            answerHttp(socket, "200 OK", body);
    });
}

void FakeDevTools::onSocket()
{
    while (QWebSocket *client = m_webSockets.nextPendingConnection()) {
        m_clients.append(client);
        connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
        if (!m_recordMode) {
            connect(client, &QWebSocket::textMessageReceived, this,
                    [this, client](const QString &message) { onClientMessage(client, message); });
            continue;
        }
        // Recording: the client's requests go on to the browser, its replies and events come back.
        auto *upstream = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, client);
        upstream->setProxy(QNetworkProxy::NoProxy);
        // Requests that arrive before the upstream socket is open wait here, in order. The
        // handlers outlive this pass of the loop, so they share ownership of both containers.
        auto queued = std::make_shared<QStringList>();
        // Keyed by id for this connection alone, since two clients may use the same ids.
        auto pending = std::make_shared<QHash<int, QJsonObject>>();
        connect(client, &QWebSocket::textMessageReceived, upstream,
                [this, upstream, queued, pending](const QString &message) {
                    const QJsonObject request = QJsonDocument::fromJson(message.toUtf8()).object();
                    pending->insert(request.value("id").toInt(), request);
                    ++m_pendingReplies;
                    if (upstream->state() == QAbstractSocket::ConnectedState)
                        upstream->sendTextMessage(message);
                    else
                        queued->append(message);
                });
        connect(upstream, &QWebSocket::connected, upstream, [upstream, queued] {
            for (const QString &message : *queued)
                upstream->sendTextMessage(message);
            queued->clear();
        });
        connect(upstream, &QWebSocket::textMessageReceived, client,
                [this, client, pending](const QString &message) {
                    QJsonObject reply = QJsonDocument::fromJson(message.toUtf8()).object();
                    // A message without an id is an event: it is passed on but not recorded, so a
                    // replay sends none.
                    if (reply.contains("id")) {
                        --m_pendingReplies;
                        const QJsonObject request = pending->take(reply.value("id").toInt());
                        QJsonObject kept = request;
                        kept.remove("id");
                        QJsonObject answer = reply;
                        answer.remove("id");
                        // This is a copy of the stored array, so it has to be inserted again after
                        // the append.
                        QJsonArray exchanges = m_recording.value("exchanges").toArray();
                        exchanges.append(QJsonObject{{"request", kept}, {"reply", answer}});
                        m_recording.insert("exchanges", exchanges);
                    }
                    client->sendTextMessage(message);
                });
        upstream->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2")
                                .arg(m_realPort)
                                .arg(client->requestUrl().path())));
    }
}

void FakeDevTools::onClientMessage(QWebSocket *client, const QString &message)
{
    const QJsonObject request = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString key = requestKey(request);
    QJsonObject reply;
    if (const auto found = m_replies.constFind(key); found != m_replies.constEnd()) {
        reply = *found;
    } else {
        m_unanswered.append(key);
        reply = QJsonObject{
            {"error", QJsonObject{{"code", -32601}, {"message", "not in the recording"}}}};
    }
    // The recorded reply carries no id, so the client could not match it without this: a request
    // with id 12 gets its reply with id 12.
    reply.insert("id", request.value("id"));
    client->sendTextMessage(QString::fromUtf8(compact(reply)));
}

} // namespace pf::test
