/*
 * Routes a data request to the browser server registered under a service name. A conversation
 * looks the service up in its table, lets that server connect to a topic, and keeps the resulting
 * session for later requests; until setLink() succeeds, requestData() has nothing to return. The
 * servers for one kind of topic share the connect step here: attach() supplies a reader, and the
 * session runs it again for each request. The environment handed to the servers carries the home
 * and config folders and a test for living processes.
 */
#include "platform/browserlink/BrowserLink.h"

#include "platform/browserlink/ChromiumServer.h"
#include "platform/browserlink/FirefoxServer.h"

#include <QDir>

#include <cerrno>
#include <signal.h>

namespace pf {

QString BrowserEnvironment::configHome() const
{
    return xdgConfigHome.isEmpty() ? homeDir + QStringLiteral("/.config") : xdgConfigHome;
}

BrowserEnvironment BrowserEnvironment::system()
{
    BrowserEnvironment env;
    env.homeDir = QDir::homePath();
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (QDir::isAbsolutePath(xdg))
        env.xdgConfigHome = xdg;
    env.processAlive = [](qint64 pid) {
        // Zero and negative pids would address process groups in kill(), and a value too wide for
        // pid_t would be cut down to some other process: with 32 bits, 4294967297 becomes 1.
        if (pid <= 0 || pid != qint64(pid_t(pid)))
            return false;
        // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
        // may not be signalled, so it counts as alive.
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    };
    return env;
}

BrowserServerTable systemBrowserServers(const BrowserEnvironment &env)
{
    auto firefox = std::make_shared<FirefoxServer>(env);
    BrowserServerTable table;
    // Both names lead to one server object, so whatever state it holds is common to them.
    table[QStringLiteral("Firefox")] = firefox;
    table[QStringLiteral("Mozilla")] = firefox;
    table[QStringLiteral("Chrome")] = std::make_shared<ChromiumServer>(
        env, QStringLiteral("Chromium"),
        QStringList{QStringLiteral("chromium"), QStringLiteral("google-chrome"),
                    QStringLiteral("google-chrome-beta"), QStringLiteral("google-chrome-unstable"),
                    QStringLiteral("BraveSoftware/Brave-Browser"), QStringLiteral("microsoft-edge"),
                    QStringLiteral("vivaldi")});
    table[QStringLiteral("Opera")] = std::make_shared<ChromiumServer>(
        env, QStringLiteral("Opera"), QStringList{QStringLiteral("opera")});
    return table;
}

namespace {

class WindowInfoSession : public BrowserSession
{
public:
    using PageReader =
        std::function<std::optional<BrowserAnswer>(QDeadlineTimer, const CancelToken *)>;
    explicit WindowInfoSession(PageReader reader) : m_reader(std::move(reader)) {}

    std::optional<BrowserAnswer> request(const QString &item, QDeadlineTimer deadline,
                                         const CancelToken *cancel) override
    {
        if (item != kWindowInfoItem)
            return std::nullopt;
        return m_reader(deadline, cancel);
    }

private:
    PageReader m_reader;
};

} // namespace

std::unique_ptr<BrowserSession>
WindowInfoServer::connect(const QString &topic, QDeadlineTimer deadline, const CancelToken *cancel)
{
    // Checked before attach(), so an unsupported topic costs none of the deadline.
    if (topic != kWindowInfoTopic)
        return nullptr;
    PageReader reader = attach(deadline, cancel);
    if (!reader)
        return nullptr;
    return std::make_unique<WindowInfoSession>(std::move(reader));
}

BrowserConversation::BrowserConversation(BrowserServerTable servers) : m_servers(std::move(servers))
{
}

BrowserConversation::~BrowserConversation() = default;

bool BrowserConversation::setLink(const QString &service, const QString &topic,
                                  QDeadlineTimer deadline, const CancelToken *cancel)
{
    // The old link goes first: after a failed setLink() there is no link at all, not the previous
    // one.
    closeLink();
    const auto found = m_servers.find(service);
    if (found == m_servers.end() || !found->second)
        return false;
    m_session = found->second->connect(topic, deadline, cancel);
    if (!m_session)
        return false;
    // Borrowed: the shared pointer in m_servers keeps the server alive.
    m_server = found->second.get();
    m_service = service;
    return true;
}

std::optional<BrowserAnswer> BrowserConversation::requestData(const QString &item,
                                                              QDeadlineTimer deadline,
                                                              const CancelToken *cancel)
{
    if (!m_session)
        return std::nullopt;
    return m_session->request(item, deadline, cancel);
}

void BrowserConversation::closeLink()
{
    m_session.reset();
    m_server = nullptr;
    m_service.clear();
}

} // namespace pf
