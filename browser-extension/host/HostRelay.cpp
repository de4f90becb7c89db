#include "browser-extension/host/HostRelay.h"

#include "platform/nativemessaging/LocalChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace pf {

namespace {

const QString kRequestType = QStringLiteral("pages");

void complain(const QString &text)
{
    // A browser shows its host's standard error in its own console.
    std::fprintf(stderr, "pullfront-browser-host: %s\n", qPrintable(text));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

HostRelay::HostRelay(int fromBrowser, int toBrowser, QString socketDir, QObject *parent)
    : QObject(parent), m_fromBrowser(fromBrowser), m_toBrowser(toBrowser),
      m_socketDir(std::move(socketDir)), m_browserReadable(fromBrowser, QSocketNotifier::Read)
{
    m_browserReadable.setEnabled(false);
    connect(&m_browserReadable, &QSocketNotifier::activated, this, &HostRelay::readBrowser);
    connect(&m_server, &QLocalServer::newConnection, this, &HostRelay::acceptClients);
}

HostRelay::~HostRelay()
{
    m_server.close();
}

bool HostRelay::start(QString *error)
{
    if (const QString why = preparePrivateDir(m_socketDir); !why.isEmpty()) {
        *error = why;
        return false;
    }
    removeStaleSockets();
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString path =
        m_socketDir + QStringLiteral("/browser-%1.sock").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(path); // a leftover of an earlier host with this process id
    if (!m_server.listen(path)) {
        *error = path + QStringLiteral(": ") + m_server.errorString();
        return false;
    }
    m_browserReadable.setEnabled(true);
    return true;
}

// A host that the system killed leaves its socket behind; its process id tells.
void HostRelay::removeStaleSockets()
{
    static const QRegularExpression name(QStringLiteral("^browser-(\\d+)\\.sock$"));
    const QStringList names = QDir(m_socketDir).entryList(QDir::System | QDir::Files);
    for (const QString &file : names) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(m_socketDir + QLatin1Char('/') + file);
    }
}

void HostRelay::readBrowser()
{
    char buffer[64 * 1024];
    const ssize_t n = ::read(m_fromBrowser, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        end(0);
        return;
    }
    m_browserFrames.append(QByteArray(buffer, n));
    for (;;) {
        const Frame frame = m_browserFrames.next();
        switch (frame.kind) {
        case Frame::Kind::Incomplete:
            return;
        case Frame::Kind::TooLarge:
            complain(QStringLiteral("a message from the browser is longer than %1 bytes")
                         .arg(kMaxFrameFromBrowser));
            end(1);
            return;
        case Frame::Kind::Invalid:
            complain(QStringLiteral("a message from the browser is not a JSON object"));
            break;
        case Frame::Kind::Message: {
            const auto it = m_waiting.find(frame.message.value(QStringLiteral("id")).toInteger());
            if (it == m_waiting.end())
                break;
            if (QLocalSocket *client = it->second)
                client->write(encodeFrame(frame.message, kMaxFrameFromBrowser));
            m_waiting.erase(it);
            break;
        }
        }
    }
}

void HostRelay::acceptClients()
{
    while (QLocalSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        if (!peerIsThisUser(client->socketDescriptor())) {
            client->abort();
            client->deleteLater();
            continue;
        }
        serveClient(client);
    }
}

void HostRelay::serveClient(QLocalSocket *client)
{
    auto frames = std::make_shared<FrameReader>(kMaxFrameRequest);
    connect(client, &QLocalSocket::readyRead, this, [this, client, frames] {
        frames->append(client->readAll());
        for (;;) {
            const Frame frame = frames->next();
            if (frame.kind == Frame::Kind::Incomplete)
                return;
            if (frame.kind == Frame::Kind::TooLarge) {
                client->abort();
                return;
            }
            if (frame.kind == Frame::Kind::Invalid ||
                frame.message.value(QStringLiteral("type")).toString() != kRequestType) {
                client->write(
                    encodeFrame({{QStringLiteral("error"), QStringLiteral("unknown request")}},
                                kMaxFrameRequest));
                continue;
            }
            const qint64 id = m_nextId++;
            m_waiting[id] = client;
            toBrowser({{QStringLiteral("type"), kRequestType}, {QStringLiteral("id"), id}});
        }
    });
}

void HostRelay::toBrowser(const QJsonObject &message)
{
    if (!writeAll(m_toBrowser, encodeFrame(message, kMaxFrameToBrowser)))
        end(0);
}

void HostRelay::end(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_browserReadable.setEnabled(false);
    m_server.close();
    emit finished(exitCode);
}

} // namespace pf
