#pragma once

// A DevTools endpoint on 127.0.0.1 that answers as a recorded Chromium did, so that the reading of
// the tabs runs without a browser (and under the sanitizers). GET /json/list gives the recorded
// list; on the browser's socket each request gets the reply the browser gave to the same request
// (the same method, parameters and session), with the request's own id. A request the recording
// lacks gets an error and is kept in unanswered().
//
// The recording is made by the same class between the code and a real Chromium: it then passes
// everything on and keeps every request with its reply.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace pf::test {

class FakeDevTools : public QObject
{
public:
    // Replays `recording`: {"browserPath": "/devtools/browser/<id>", "list": [...targets],
    // "exchanges": [{"request": {...}, "reply": {...}}]}.
    explicit FakeDevTools(QJsonObject recording);
    // Records: passes everything on to the real endpoint at realPort.
    FakeDevTools(quint16 realPort, const QString &realBrowserPath);
    ~FakeDevTools() override;

    quint16 port() const { return m_http.serverPort(); }
    QString browserPath() const { return m_recording.value("browserPath").toString(); }
    // The two lines of the DevToolsActivePort file that point at this endpoint.
    QByteArray activePortFile() const;

    QStringList unanswered() const { return m_unanswered; }
    QJsonObject recording() const { return m_recording; }
    // Recording: requests passed on whose replies have not come yet.
    int pendingReplies() const { return m_pendingReplies; }

private:
    void start();
    void onHttpConnection();
    void serveList(QTcpSocket *socket);
    void onSocket();
    void onClientMessage(QWebSocket *client, const QString &message);

    QJsonObject m_recording;
    bool m_recordMode = false;
    quint16 m_realPort = 0;
    QTcpServer m_http;
    QWebSocketServer m_webSockets{QStringLiteral("fake devtools"), QWebSocketServer::NonSecureMode};
    QNetworkAccessManager m_network;
    QList<QPointer<QWebSocket>> m_clients;
    QHash<QString, QJsonObject> m_replies; // request without id, as compact JSON -> reply
    QStringList m_unanswered;
    int m_pendingReplies = 0;
};

} // namespace pf::test
