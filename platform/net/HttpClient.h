#pragma once

#include "platform/net/Address.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

namespace pf {

// The window's HTTP client, on Qt Network: one GET at a time, answered by a signal. Cookies that
// servers set live in memory for as long as the client does and go back on later requests;
// nothing reaches the disk. Redirections are not followed and proxies are never used.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxPageBytes = 32 * 1024 * 1024;
    static constexpr int kMaxLineLength = 16384;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Starts downloading the body of an http or https address, byte for byte; finished() or
    // failed() follows, unless cancel() comes first. Fails with the status line for a status
    // outside 200..299 or any Location header, "Unsupported address: %s" for other schemes,
    // "Address too long to send: %s" for a request line over kMaxLineLength, "Page too large:
    // %s" above kMaxPageBytes, "Line too long..." for a status or header line over
    // kMaxLineLength, and the transport's own message when the connection fails or a time limit
    // passes. A user name and password in the address are never sent. False when a download
    // runs already: nothing starts then.
    bool get(const QString &address);
    void cancel();
    bool isBusy() const { return m_reply != nullptr; }

    // Bounds that keep a dead server from holding the press for good: no byte for
    // connectTimeoutMs, or the whole answer not within totalTimeoutMs.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void setTotalTimeoutMs(int ms) { m_totalTimeoutMs = ms; }

signals:
    void finished(const QByteArray &body);
    void failed(const QString &message);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(const QString &message);
    void end();

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    QTimer m_total;
    QString m_address;
    QByteArray m_body;
    bool m_timedOut = false;
    int m_connectTimeoutMs = 30000;
    int m_totalTimeoutMs = 60000;
};

} // namespace pf
