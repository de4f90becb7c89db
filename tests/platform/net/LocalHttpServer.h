#pragma once

// A scriptable HTTP server on 127.0.0.1 for tests. It serves on threads of its own, so a
// blocking client on the test thread can talk to it. Each connection reads one request head,
// hands it to the handler, which writes raw bytes (exact status lines, trickles, silence), and
// is closed afterwards.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pf::test {

class LocalHttpServer
{
public:
    // The connection a handler answers on.
    class Connection
    {
    public:
        Connection(int fd, const std::atomic<bool> &stopping) : m_fd(fd), m_stopping(stopping) {}
        bool send(const QByteArray &bytes)
        {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::send(m_fd, bytes.constData() + done,
                                         size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += n;
            }
            return true;
        }
        // Sleeps, but wakes up early when the server stops; false then.
        bool pause(int ms)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < until) {
                if (m_stopping)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return !m_stopping;
        }
        bool stopping() const { return m_stopping; }

    private:
        int m_fd;
        const std::atomic<bool> &m_stopping;
    };

    using Handler = std::function<void(const QByteArray &requestHead, Connection &)>;

    explicit LocalHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LocalHttpServer()
    {
        m_stopping = true;
        m_acceptor.join();
        for (auto &t : m_workers)
            t.join();
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    QList<QByteArray> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // A complete answer with a Content-Length and "Connection: close".
    static QByteArray response(const QByteArray &statusLine, const QByteArray &body,
                               const QByteArray &extraHeaders = {})
    {
        return statusLine + "\r\n" + extraHeaders +
               "Content-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        QByteArray head;
        char buf[4096];
        while (!head.contains("\r\n\r\n") && !m_stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, n);
        }
        if (head.contains("\r\n\r\n")) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.append(head);
            }
            Connection connection(fd, m_stopping);
            m_handler(head, connection);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers; // touched by the acceptor only until it is joined
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
};

} // namespace pf::test
