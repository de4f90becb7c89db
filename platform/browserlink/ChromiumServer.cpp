#include "platform/browserlink/ChromiumServer.h"

#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pf {

namespace {

// Port from the first line of DevToolsActivePort, or 0.
quint16 activePort(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const uint port = file.readLine(64).trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

std::optional<QByteArray> fetch(quint16 port, const char *path, int connectMs, int totalMs)
{
    try {
        HttpClient client;
        client.setConnectTimeoutMs(connectMs);
        client.setTotalTimeoutMs(totalMs);
        return client.get(
            QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<BrowserPage> activePageOfTargetList(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject target = value.toObject();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        const QJsonValue url = target.value(QLatin1String("url"));
        if (!url.isString())
            return std::nullopt;
        return BrowserPage{url.toString(), target.value(QLatin1String("title")).toString()};
    }
    return std::nullopt;
}

ChromiumServer::ChromiumServer(BrowserEnvironment env, QStringList userDataDirs)
    : m_env(std::move(env)), m_userDataDirs(std::move(userDataDirs))
{
}

WindowInfoServer::PageReader ChromiumServer::attach()
{
    for (const QString &dir : m_userDataDirs) {
        const quint16 port = activePort(m_env.configHome() + QLatin1Char('/') + dir +
                                        QStringLiteral("/DevToolsActivePort"));
        if (port == 0)
            continue;
        if (!fetch(port, "/json/version", kProbeConnectTimeoutMs, kProbeTimeoutMs))
            continue;
        return [port](int timeoutMs) -> std::optional<BrowserPage> {
            const std::optional<QByteArray> list =
                fetch(port, "/json/list", std::min(timeoutMs, kProbeConnectTimeoutMs), timeoutMs);
            if (!list)
                return std::nullopt;
            return activePageOfTargetList(*list);
        };
    }
    return {};
}

} // namespace pf
