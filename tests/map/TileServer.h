#pragma once

// A tile server on 127.0.0.1 for the map tests, on the test's own event loop (the map loads
// without blocking, so nothing here needs a thread). It answers every request of a connection
// the way its mode says and records the request heads and when each came.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace pf::test {

class TileServer : public QObject
{
public:
    enum class Mode {
        Tiles,      // a 256 x 256 PNG, cacheable for a day
        Silent,     // reads the request and never answers
        Error500,   // "500 Internal Server Error"
        Huge,       // 50 MB of body with no length announced, sent as fast as it is taken
        Announced,  // a Content-Length of 50 MB, then the bytes
        NotAnImage, // 200 with text in place of a picture
        LargeImage, // a valid PNG of 1000 x 1000 pixels (a few KiB)
        Trickle,    // a tile's head, then a byte every 100 ms: never still, never done
        Busy,       // "429 Too Many Requests" (or the status set) with the Retry-After set
        Redirect,   // "302 Found" to the same path on the server set
    };

    explicit TileServer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_open;
                m_mostOpen = std::max(m_mostOpen, m_open);
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --m_open;
                    m_pending.remove(socket);
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    ~TileServer() override
    {
        // The sockets go with the server; they must not call back into what is already gone.
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
            socket->disconnect(this);
            socket->abort();
        }
    }

    QString address() const { return origin() + QStringLiteral("/{z}/{x}/{y}.png"); }
    // What Mode::Tiles sends for every tile, in place of a plain one.
    void setTile(const QByteArray &png) { m_tile = png; }
    // The lifetime headers of Mode::Tiles, whole lines ("" for none).
    void setLifetimeHeaders(const QByteArray &lines) { m_lifetime = lines; }
    // Mode::Tiles sends this entity tag and answers a request that names it with 304.
    void setETag(const QByteArray &tag) { m_etag = tag; }
    int notModifiedSent() const { return m_notModified; }
    // Mode::Tiles answers this long after the request.
    void setDelayMs(int ms) { m_delayMs = ms; }
    // Mode::Busy: the status line's code and reason, and the Retry-After line ("" for none).
    void setBusy(const QByteArray &status, const QByteArray &retryAfterLine)
    {
        setBusy(status, [retryAfterLine] { return retryAfterLine; });
    }
    // The same with the line made as each answer goes out, for a date that is some time ahead.
    void setBusy(const QByteArray &status, std::function<QByteArray()> retryAfterLine)
    {
        m_busyStatus = status;
        m_retryAfter = std::move(retryAfterLine);
    }
    // Mode::Redirect: where to, as "http://host:port".
    void setRedirectTo(const QString &origin) { m_redirectTo = origin.toLatin1(); }
    QString origin() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    const QList<QByteArray> &requests() const { return m_requests; }
    // When each request came, in milliseconds on a clock that all servers share (Mode::Busy
    // answers at once, so these are also the times of its answers).
    const QList<qint64> &requestTimes() const { return m_times; }
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The tiles asked for, as "z/x/y", in the order asked.
    QStringList tilesAsked() const
    {
        QStringList paths;
        for (const QByteArray &head : m_requests) {
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            if (words.size() > 1)
                paths << QString::fromLatin1(words[1]).mid(1).chopped(4);
        }
        return paths;
    }
    int mostConnectionsAtOnce() const { return m_mostOpen; }
    qint64 bodyBytesSent() const { return m_sent; }
    // The most body bytes that went out on one request before the client left.
    qint64 mostBytesOnOneRequest() const { return m_mostOnOne; }
    static constexpr qint64 HugeBytes = 50LL * 1024 * 1024;

    static QByteArray png(int side, QRgb colour = 0xff88aa66u)
    {
        QImage image(side, side, side > 256 ? QImage::Format_Mono : QImage::Format_RGB32);
        image.fill(side > 256 ? 0 : colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            m_requests << pending.left(end + 4);
            m_times << nowMs();
            pending.remove(0, end + 4);
            answer(socket);
        }
    }

    void answer(QTcpSocket *socket)
    {
        switch (m_mode) {
        case Mode::Tiles: {
            if (!m_etag.isEmpty() &&
                m_requests.last().contains("\r\nIf-None-Match: " + m_etag + "\r\n")) {
                ++m_notModified;
                socket->write("HTTP/1.1 304 Not Modified\r\nETag: " + m_etag + "\r\n" + m_lifetime +
                              "\r\n");
                return;
            }
            const QByteArray etag = m_etag.isEmpty() ? QByteArray() : "ETag: " + m_etag + "\r\n";
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + m_lifetime +
                                     etag + "Content-Length: " + QByteArray::number(m_tile.size()) +
                                     "\r\n\r\n" + m_tile;
            m_sent += m_tile.size();
            if (m_delayMs == 0)
                socket->write(reply);
            else
                QTimer::singleShot(m_delayMs, socket, [socket, reply] { socket->write(reply); });
            return;
        }
        case Mode::Busy:
            socket->write("HTTP/1.1 " + m_busyStatus + "\r\n" + m_retryAfter() +
                          "Content-Length: 5\r\n\r\nbusy\n");
            return;
        case Mode::Redirect: {
            const QByteArray &head = m_requests.last();
            const QByteArray path = head.left(head.indexOf('\r')).split(' ').value(1);
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_redirectTo + path +
                          "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        case Mode::Silent:
            return;
        case Mode::Error500:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n");
            return;
        case Mode::Huge:
        case Mode::Announced: {
            socket->write(m_mode == Mode::Huge
                              ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                           "Connection: close\r\n\r\n")
                              : "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                    QByteArray::number(HugeBytes) + "\r\n\r\n");
            // 64 KiB every 2 ms: 50 MB in under two seconds, as a fast line brings it, yet
            // paced, so that what went out is what the client took and not what the sockets
            // can hold.
            auto *pace = new QTimer(socket);
            auto sent = std::make_shared<qint64>(0);
            connect(pace, &QTimer::timeout, this, [this, socket, pace, sent] {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    pace->stop();
                    return;
                }
                const QByteArray piece(64 * 1024, 'x');
                socket->write(piece);
                *sent += piece.size();
                m_sent += piece.size();
                m_mostOnOne = std::max(m_mostOnOne, *sent);
                if (*sent >= HugeBytes) {
                    pace->stop();
                    socket->disconnectFromHost();
                }
            });
            pace->start(2);
            return;
        }
        case Mode::NotAnImage:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 11\r\n\r\n"
                          "hello world");
            return;
        case Mode::Trickle: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                          "20000\r\n\r\n");
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(100);
            return;
        }
        case Mode::LargeImage: {
            static const QByteArray large = png(1000);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(large.size()) + "\r\n\r\n" + large);
            return;
        }
        }
    }

    Mode m_mode;
    QByteArray m_tile = png(256);
    QByteArray m_lifetime = "Cache-Control: max-age=86400\r\n";
    int m_delayMs = 0;
    QByteArray m_etag;
    int m_notModified = 0;
    QByteArray m_busyStatus = "429 Too Many Requests";
    std::function<QByteArray()> m_retryAfter = [] { return QByteArray("Retry-After: 1\r\n"); };
    QByteArray m_redirectTo;
    QList<qint64> m_times;
    QTcpServer m_server;
    QList<QByteArray> m_requests;
    QHash<QTcpSocket *, QByteArray> m_pending;
    int m_open = 0;
    int m_mostOpen = 0;
    qint64 m_sent = 0;
    qint64 m_mostOnOne = 0;
};

} // namespace pf::test
