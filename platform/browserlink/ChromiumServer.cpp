/*
 * Reads the tabs of running browsers over DevTools while the caller waits. attach() goes through
 * the user data folders, takes port and path from each port file and keeps a socket for every
 * browser that accepts one. The reader it returns then fetches the target list over HTTP from each
 * of them and asks the listed tabs over the socket whether they are visible and focused. Deadlines
 * and the cancel token are handed down from the caller, and the sockets live as long as the
 * reader.
 */
#include "platform/browserlink/ChromiumServer.h"

#include "platform/browserlink/BoundedFile.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "platform/net/Cancel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace pf {

namespace {

constexpr qint64 kMaxPortFileBytes = 4096;
// The list is held to the same size as a single socket message.
constexpr qint64 kMaxListBytes = JsonRpcSocket::kMaxMessageBytes;

// One GET on the endpoint, the event loop turning meanwhile.
std::optional<QByteArray> fetchList(quint16 port, QDeadlineTimer deadline,
                                    const CancelToken *cancel)
{
    QNetworkAccessManager manager;
    // The request is for this machine itself, so a configured proxy must not receive it.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
    // A redirect is handed back as it is instead of being followed, which keeps the request on the
    // loopback address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager and so destroyed before it; the other way round the manager would
    // delete its child reply first and this pointer would delete it again.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64) {
                         if (received > kMaxListBytes) {
                             // Set before abort(), which finishes the reply and thereby ends the
                             // wait below.
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    const bool finished = turnEventLoopUntil([&] { return reply->isFinished(); }, deadline, cancel);
    // A timeout, a cancel, an oversized list and a network error all give nothing, so that half a
    // list is not taken for a whole one.
    if (!finished || tooLarge || reply->error() != QNetworkReply::NoError) {
        reply->abort();
        return std::nullopt;
    }
    return reply->readAll();
}

// Asks every listed tab whether it is on screen, over one socket to the browser.
std::optional<BrowserAnswer> readPages(const QString &browserName, const DevToolsEndpoint &endpoint,
                                       const std::shared_ptr<JsonRpcSocket> &socket,
                                       QDeadlineTimer deadline, const CancelToken *cancel)
{
    const std::optional<QByteArray> list = fetchList(endpoint.port, deadline, cancel);
    if (!list)
        return std::nullopt;
    const std::optional<QList<DevToolsTarget>> targets = pageTargetsOfList(*list);
    if (!targets)
        return std::nullopt;

    // Sent all at once: a tab that hangs costs its own answer only, not the others'.
    QList<int> attachIds;
    // Targets, attach ids, sessions and evaluate ids share one index from here on, so every loop
    // has to append exactly one entry per tab, failed or not.
    for (const DevToolsTarget &target : *targets)
        attachIds.append(socket->send(QStringLiteral("Target.attachToTarget"),
                                      QJsonObject{{QStringLiteral("targetId"), target.id},
                                                  {QStringLiteral("flatten"), true}}));
    QStringList sessions;
    for (int id : attachIds) {
        const std::optional<QJsonObject> attached = socket->waitFor(id, deadline);
        // An empty session keeps the place of a tab that could not be attached. With three tabs of
        // which the second fails, the sessions read a, empty, c.
        sessions.append(attached ? attached->value(QLatin1String("sessionId")).toString()
                                 : QString());
    }
    // 0 stands for a tab that was not asked. In the example above the second id is 0, and its page
    // keeps the defaults: visible, not focused.
    QList<int> evaluateIds;
    for (const QString &session : sessions)
        evaluateIds.append(
            session.isEmpty()
                ? 0
                : socket->send(QStringLiteral("Runtime.evaluate"),
                               QJsonObject{{QStringLiteral("expression"),
                                            QStringLiteral("[document.visibilityState, "
                                                           "document.hasFocus()]")},
                                           {QStringLiteral("returnByValue"), true}},
                               session));

    BrowserAnswer answer;
    for (qsizetype i = 0; i < targets->size(); ++i) {
        BrowserPage page;
        page.url = targets->at(i).url;
        page.title = targets->at(i).title;
        page.browser = browserName;
        // A tab that does not tell stays a possible one: better to ask the user than to drop
        // the page that is on screen.
        if (evaluateIds.at(i) != 0) {
            // The tabs share the one deadline of the request; it does not start anew for each.
            if (const std::optional<QJsonObject> result =
                    socket->waitFor(evaluateIds.at(i), deadline)) {
                const QJsonArray state = result->value(QLatin1String("result"))
                                             .toObject()
                                             .value(QLatin1String("value"))
                                             .toArray();
                // The expected value is a pair such as ["visible", true]. Any other shape leaves
                // the defaults in place.
                if (state.size() == 2 && state.at(0).isString()) {
                    page.visible = state.at(0).toString() == QLatin1String("visible");
                    page.focused = state.at(1).toBool();
                }
            }
        }
        answer.pages.append(page);
    }
    // The socket outlives this request, so the sessions are given back rather than piling up with
    // each further one. The replies are not waited for.
    for (const QString &session : sessions)
        if (!session.isEmpty())
            socket->send(QStringLiteral("Target.detachFromTarget"),
                         QJsonObject{{QStringLiteral("sessionId"), session}});
    return answer;
}

} // namespace

// Takes "9222\n/devtools/browser/ab" apart into port 9222 and the path. A missing line reads as
// empty and is refused by the same checks as a malformed one.
std::optional<DevToolsEndpoint> parseDevToolsActivePort(const QByteArray &file)
{
    const QList<QByteArray> lines = file.split('\n');
    bool ok = false;
    const uint port = lines.value(0).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    const QByteArray path = lines.value(1).trimmed();
    // The path is appended to a socket address as it stands, where a '?' or '#' would begin a
    // query or a fragment.
    if (!path.startsWith("/devtools/browser/") || path.contains('?') || path.contains('#'))
        return std::nullopt;
    return DevToolsEndpoint{quint16(port), QString::fromUtf8(path)};
}

// An empty list means a browser without pages, while nothing means that the answer could not be
// read; callers treat the two differently.
std::optional<QList<DevToolsTarget>> pageTargetsOfList(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<DevToolsTarget> targets;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject target = value.toObject();
        // Workers, extensions and other targets are no tabs. An entry that is no object reads as
        // an empty one and is skipped here too.
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        const QString id = target.value(QLatin1String("id")).toString();
        const QString url = target.value(QLatin1String("url")).toString();
        if (id.isEmpty() || url.startsWith(QLatin1String("devtools:"), Qt::CaseInsensitive))
            continue;
        targets.append({id, url, target.value(QLatin1String("title")).toString()});
    }
    return targets;
}

ChromiumServer::ChromiumServer(BrowserEnvironment env, QString browserName,
                               QStringList userDataDirs)
    : m_env(std::move(env)), m_browserName(std::move(browserName)),
      m_userDataDirs(std::move(userDataDirs))
{
}

// An empty reader tells the base class that no folder's browser could be reached. The folders are
// tried one after another, so several that do not respond add up their waiting times.
WindowInfoServer::PageReader ChromiumServer::attach(QDeadlineTimer deadline,
                                                    const CancelToken *cancel)
{
    // Every folder's browser that listens: two of the family may run side by side.
    using Link = std::pair<DevToolsEndpoint, std::shared_ptr<JsonRpcSocket>>;
    QList<Link> links;
    for (const QString &dir : m_userDataDirs) {
        const std::optional<QByteArray> file = readRegularFile(
            m_env.configHome() + QLatin1Char('/') + dir + QStringLiteral("/DevToolsActivePort"),
            kMaxPortFileBytes);
        if (!file)
            continue;
        const std::optional<DevToolsEndpoint> endpoint = parseDevToolsActivePort(*file);
        if (!endpoint)
            continue;
        auto socket = std::make_shared<JsonRpcSocket>(cancel);
        // The earlier of the two limits holds: with 500 ms left to the caller the socket gets 500
        // ms, with 4000 ms left it gets 2000.
        QDeadlineTimer connectDeadline(kConnectTimeoutMs);
        if (deadline.deadline() < connectDeadline.deadline())
            connectDeadline = deadline;
        // A stale file of a browser that is gone: nobody listens there.
        if (socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2")
                                  .arg(endpoint->port)
                                  .arg(endpoint->browserPath)),
                         connectDeadline))
            links.append({*endpoint, socket});
    }
    if (links.isEmpty())
        return {};
    // The links are copied into the reader, and their shared pointers keep the sockets open after
    // attach() has returned.
    return [name = m_browserName, links](QDeadlineTimer requestDeadline,
                                         const CancelToken *requestCancel) {
        // Stays empty until one browser answers, so a browser that fails does not spoil the pages
        // of another, and nothing is returned when all fail.
        std::optional<BrowserAnswer> all;
        for (const Link &link : links) {
            if (const std::optional<BrowserAnswer> answer =
                    readPages(name, link.first, link.second, requestDeadline, requestCancel)) {
                if (!all)
                    all.emplace();
                all->pages += answer->pages;
            }
        }
        return all;
    };
}

} // namespace pf
