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
        if (pid <= 0 || pid != qint64(pid_t(pid)))
            return false;
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    };
    return env;
}

BrowserServerTable systemBrowserServers(const BrowserEnvironment &env)
{
    auto firefox = std::make_shared<FirefoxServer>(env);
    BrowserServerTable table;
    table[QStringLiteral("Firefox")] = firefox;
    table[QStringLiteral("Mozilla")] = firefox;
    table[QStringLiteral("Chrome")] = std::make_shared<ChromiumServer>(
        env,
        QStringList{QStringLiteral("chromium"), QStringLiteral("google-chrome"),
                    QStringLiteral("google-chrome-beta"), QStringLiteral("google-chrome-unstable"),
                    QStringLiteral("BraveSoftware/Brave-Browser"), QStringLiteral("microsoft-edge"),
                    QStringLiteral("vivaldi")});
    table[QStringLiteral("Opera")] =
        std::make_shared<ChromiumServer>(env, QStringList{QStringLiteral("opera")});
    return table;
}

QByteArray formatWindowInfoReply(const BrowserPage &page)
{
    const auto quoted = [](const QString &text) {
        QByteArray field = text.toUtf8();
        field.replace("\"", "\\\"");
        return '"' + field + '"';
    };
    QByteArray reply = quoted(page.url) + ',' + quoted(page.title);
    reply.append('\0');
    return reply;
}

namespace {

class WindowInfoSession : public BrowserSession
{
public:
    using PageReader = std::function<std::optional<BrowserPage>(int timeoutMs)>;
    explicit WindowInfoSession(PageReader reader) : m_reader(std::move(reader)) {}

    std::optional<QByteArray> request(const QString &item, int timeoutMs) override
    {
        if (item != kWindowInfoItem)
            return std::nullopt;
        const std::optional<BrowserPage> page = m_reader(timeoutMs);
        if (!page)
            return std::nullopt;
        return formatWindowInfoReply(*page);
    }

private:
    PageReader m_reader;
};

} // namespace

std::unique_ptr<BrowserSession> WindowInfoServer::connect(const QString &topic)
{
    if (topic != kWindowInfoTopic)
        return nullptr;
    PageReader reader = attach();
    if (!reader)
        return nullptr;
    return std::make_unique<WindowInfoSession>(std::move(reader));
}

BrowserConversation::BrowserConversation(BrowserServerTable servers) : m_servers(std::move(servers))
{
}

BrowserConversation::~BrowserConversation() = default;

bool BrowserConversation::setLink(const QString &service, const QString &topic)
{
    closeLink();
    const auto found = m_servers.find(service);
    if (found == m_servers.end() || !found->second)
        return false;
    m_session = found->second->connect(topic);
    if (!m_session)
        return false;
    m_service = service;
    m_topic = topic;
    return true;
}

std::optional<QByteArray> BrowserConversation::requestData(const QString &item, int timeoutMs)
{
    if (!m_session)
        return std::nullopt;
    return m_session->request(item, timeoutMs);
}

void BrowserConversation::closeLink()
{
    m_session.reset();
    m_service.clear();
    m_topic.clear();
}

} // namespace pf
