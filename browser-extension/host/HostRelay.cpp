#include "browser-extension/host/HostRelay.h"

#include "platform/nativemessaging/LocalChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    : HostRelay(fromBrowser, toBrowser, std::move(socketDir), ::geteuid(), parent)
{
}

HostRelay::HostRelay(int fromBrowser, int toBrowser, QString socketDir, uid_t user, QObject *parent)
    : QObject(parent), m_fromBrowser(fromBrowser), m_toBrowser(toBrowser),
      m_socketDir(std::move(socketDir)), m_user(user),
      m_browserReadable(fromBrowser, QSocketNotifier::Read)
{
    m_browserReadable.setEnabled(false);
    connect(&m_browserReadable, &QSocketNotifier::activated, this, &HostRelay::readBrowser);
    connect(&m_listenerCheck, &QTimer::timeout, this, &HostRelay::checkListener);
}

HostRelay::~HostRelay()
{
    closeListener();
    if (m_spare >= 0)
        ::close(m_spare);
}

// Listens with a socket of its own rather than QLocalServer, which closes itself and removes its
// socket file at the first failed accept (as when the process is out of file descriptors).
bool HostRelay::start(QString *error)
{
    if (const QString why = preparePrivateDir(m_socketDir); !why.isEmpty()) {
        *error = why;
        return false;
    }
    removeStaleSockets();
    m_socketPath =
        m_socketDir + QStringLiteral("/browser-%1.sock").arg(QCoreApplication::applicationPid());
    const QByteArray path = QFile::encodeName(m_socketPath);
    // Bound under a name of its own and moved into place once it listens: a client that finds
    // the socket is never refused by one that does not listen yet.
    const QByteArray bindPath = QFile::encodeName(
        m_socketDir +
        QStringLiteral("/.browser-%1.sock.new").arg(QCoreApplication::applicationPid()));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (bindPath.size() >= qsizetype(sizeof address.sun_path)) {
        *error = m_socketPath + QStringLiteral(": the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, bindPath.constData(), size_t(bindPath.size()));
    // Leftovers of an earlier host with this process id.
    ::unlink(path.constData());
    ::unlink(bindPath.constData());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The socket is the user's alone from its first moment, as its folder is.
    const mode_t mask = ::umask(077);
    const bool bound =
        m_listener >= 0 &&
        ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(mask);
    struct stat st = {};
    if (!bound || ::listen(m_listener, SOMAXCONN) != 0 ||
        ::rename(bindPath.constData(), path.constData()) != 0 ||
        ::lstat(path.constData(), &st) != 0) {
        *error = m_socketPath + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(errno));
        if (bound) {
            ::unlink(bindPath.constData());
            ::unlink(path.constData());
        }
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_socketDev = st.st_dev;
    m_socketIno = st.st_ino;
    m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_listenerReadable = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    connect(m_listenerReadable.get(), &QSocketNotifier::activated, this, &HostRelay::acceptClients);
    m_listenerCheck.start(kListenerCheckMs);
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

void HostRelay::closeListener()
{
    m_listenerCheck.stop();
    m_listenerReadable.reset();
    if (m_listener < 0)
        return;
    ::close(m_listener);
    m_listener = -1;
    // Only our own socket file: another host may have taken the name meanwhile.
    struct stat st = {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &st) == 0 && st.st_dev == m_socketDev && st.st_ino == m_socketIno)
        ::unlink(path.constData());
}

// Pullfront finds the host by its socket file: with the file gone or replaced the host can no
// longer be reached, and ending is the way to a new one.
void HostRelay::checkListener()
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(m_socketPath).constData(), &st) == 0 &&
        st.st_dev == m_socketDev && st.st_ino == m_socketIno)
        return;
    complain(QStringLiteral("the socket %1 is gone").arg(m_socketPath));
    end(1);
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
    while (!m_ended) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                if (dropOldestIdleClient())
                    continue;
                turnAwayOne();
                return;
            }
            complain(QStringLiteral("listening on %1 failed: %2")
                         .arg(m_socketPath, QString::fromLocal8Bit(::strerror(error))));
            end(1);
            return;
        }
        if (!peerIsUser(fd, unsigned(m_user))) {
            ::close(fd);
            continue;
        }
        auto *client = new QLocalSocket(this);
        if (!client->setSocketDescriptor(fd)) {
            ::close(fd);
            delete client;
            continue;
        }
        connect(client, &QLocalSocket::disconnected, this,
                [this, client] { forgetClient(client); });
        m_clients.append(client);
        serveClient(client);
        if (m_clients.size() > kMaxClients)
            dropOldestIdleClient();
    }
}

// The client active longest ago that waits for no answer, else the one active longest ago.
bool HostRelay::dropOldestIdleClient()
{
    if (m_clients.isEmpty())
        return false;
    QLocalSocket *victim = m_clients.first();
    for (QLocalSocket *client : std::as_const(m_clients)) {
        const bool waits = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                       [client](const auto &w) { return w.second == client; });
        if (!waits) {
            victim = client;
            break;
        }
    }
    forgetClient(victim);
    return true;
}

// Out of descriptors with no client to drop: the spare one is let go for a moment to accept the
// newcomer and close it at once. Without a spare, listening pauses briefly instead of spinning.
void HostRelay::turnAwayOne()
{
    if (m_spare >= 0) {
        ::close(m_spare);
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return;
    }
    if (m_listenerReadable) {
        m_listenerReadable->setEnabled(false);
        QTimer::singleShot(100, this, [this] {
            if (m_listenerReadable && !m_ended)
                m_listenerReadable->setEnabled(true);
        });
    }
}

void HostRelay::forgetClient(QLocalSocket *client)
{
    if (!m_clients.removeOne(client))
        return;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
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
                forgetClient(client);
                return;
            }
            // The most recently active is the last to be dropped.
            if (m_clients.removeOne(client))
                m_clients.append(client);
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
    closeListener();
    emit finished(exitCode);
}

} // namespace pf
