#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pf {

// The window-information conversation that browsers answer: the topic, and the item that stands
// for the browser window that was active last.
inline const QString kWindowInfoTopic = QStringLiteral("WWW_GetWindowInfo");
inline const QString kWindowInfoItem = QStringLiteral("0xFFFFFFFF");
// How long a data request may take.
constexpr int kBrowserRequestTimeoutMs = 10000;

// Where the browsers keep their state, and how to tell whether a process lives. Tests point it at
// a home of their own.
struct BrowserEnvironment
{
    QString homeDir;
    QString xdgConfigHome; // empty: homeDir/.config
    std::function<bool(qint64 pid)> processAlive;

    QString configHome() const;
    static BrowserEnvironment system();
};

// One open conversation with a browser.
class BrowserSession
{
public:
    virtual ~BrowserSession() = default;
    // The reply's bytes for an item, or nothing when the browser has no data for it.
    virtual std::optional<QByteArray> request(const QString &item, int timeoutMs) = 0;
};

// A browser that may accept conversations.
class BrowserServer
{
public:
    virtual ~BrowserServer() = default;
    // A conversation on the topic, or null when the browser does not answer it.
    virtual std::unique_ptr<BrowserSession> connect(const QString &topic) = 0;
};

// Service name -> the browser serving it. Services missing here never connect.
using BrowserServerTable = std::map<QString, std::shared_ptr<BrowserServer>>;

// The browsers of this machine: Firefox and Mozilla from the Firefox session store, Chrome and
// Opera from the Chromium DevTools endpoint.
BrowserServerTable systemBrowserServers(const BrowserEnvironment &env);

// The page a browser window shows.
struct BrowserPage
{
    QString url;
    QString title;
};

// The window-information reply: "url","title" with each double quote written as \" and a zero
// byte at the end.
QByteArray formatWindowInfoReply(const BrowserPage &page);

// Base of the real browsers: answers the window-information topic and item only, with the page
// that the browser reports.
class WindowInfoServer : public BrowserServer
{
public:
    std::unique_ptr<BrowserSession> connect(const QString &topic) final;

protected:
    using PageReader = std::function<std::optional<BrowserPage>(int timeoutMs)>;
    // A reader of the active page when the browser runs and can be asked; empty otherwise.
    virtual PageReader attach() = 0;
};

// The client side: link to a service and topic, request items, close. A link replaces the
// previous one; the destructor closes whatever is open.
class BrowserConversation
{
public:
    explicit BrowserConversation(BrowserServerTable servers);
    ~BrowserConversation();
    BrowserConversation(const BrowserConversation &) = delete;
    BrowserConversation &operator=(const BrowserConversation &) = delete;

    // True when a conversation exists; on false nothing is held and service and topic are
    // forgotten.
    bool setLink(const QString &service, const QString &topic);
    // A copy of the reply (always followed by a zero byte in memory), or nothing when the
    // request fails, times out or there is no link.
    std::optional<QByteArray> requestData(const QString &item,
                                          int timeoutMs = kBrowserRequestTimeoutMs);
    void closeLink();

    QString service() const { return m_service; }
    QString topic() const { return m_topic; }

private:
    BrowserServerTable m_servers;
    std::unique_ptr<BrowserSession> m_session;
    QString m_service;
    QString m_topic;
};

} // namespace pf
