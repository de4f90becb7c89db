#pragma once

#include "platform/browserlink/BrowserSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pf {

class CancelToken;

// The window-information conversation that browsers answer: the topic, and the item that stands
// for the pages the browser shows on screen.
inline const QString kWindowInfoTopic = QStringLiteral("WWW_GetWindowInfo");
inline const QString kWindowInfoItem = QStringLiteral("0xFFFFFFFF");
// All browsers together are asked within this time.
constexpr int kBrowserDiscoveryMs = 5000;

// What one browser answered.
struct BrowserAnswer
{
    QList<BrowserPage> pages; // each window's page on screen (or every tab, visible or not)
    bool notSavedYet = false; // it runs but has not written down its tabs yet
};

// One open conversation with a browser.
class BrowserSession
{
public:
    virtual ~BrowserSession() = default;
    // The pages for an item, or nothing when the browser gives no data for it in time. The
    // event loop turns meanwhile; a set token ends the wait early with nothing.
    virtual std::optional<BrowserAnswer> request(const QString &item, QDeadlineTimer deadline,
                                                 const CancelToken *cancel) = 0;
};

// A browser that may accept conversations.
class BrowserServer
{
public:
    virtual ~BrowserServer() = default;
    // A conversation on the topic when the browser runs and can be asked, else null.
    virtual std::unique_ptr<BrowserSession> connect(const QString &topic, QDeadlineTimer deadline,
                                                    const CancelToken *cancel) = 0;
};

// Service name -> the browser serving it. Services missing here never connect.
using BrowserServerTable = std::map<QString, std::shared_ptr<BrowserServer>>;

// The browsers of this machine: Firefox (Firefox, Mozilla) live over WebDriver BiDi or from its
// session store; the Chromium family (Chrome, Opera) over the DevTools protocol.
BrowserServerTable systemBrowserServers(const BrowserEnvironment &env);

// Base of the real browsers: answers the window-information topic and item only.
class WindowInfoServer : public BrowserServer
{
public:
    std::unique_ptr<BrowserSession> connect(const QString &topic, QDeadlineTimer deadline,
                                            const CancelToken *cancel) final;

protected:
    using PageReader =
        std::function<std::optional<BrowserAnswer>(QDeadlineTimer, const CancelToken *)>;
    // A reader of the pages on screen when the browser runs and can be asked; empty otherwise.
    virtual PageReader attach(QDeadlineTimer deadline, const CancelToken *cancel) = 0;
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

    // True when a conversation exists; on false nothing is held and the service is forgotten.
    bool setLink(const QString &service, const QString &topic,
                 QDeadlineTimer deadline = QDeadlineTimer(kBrowserDiscoveryMs),
                 const CancelToken *cancel = nullptr);
    // The browser's answer, or nothing when the request fails, times out, is cancelled or there
    // is no link.
    std::optional<BrowserAnswer>
    requestData(const QString &item, QDeadlineTimer deadline = QDeadlineTimer(kBrowserDiscoveryMs),
                const CancelToken *cancel = nullptr);
    void closeLink();

    QString service() const { return m_service; }
    // The browser behind the link, so that a caller can tell two services of one browser.
    const BrowserServer *server() const { return m_server; }

private:
    BrowserServerTable m_servers;
    std::unique_ptr<BrowserSession> m_session;
    const BrowserServer *m_server = nullptr;
    QString m_service;
};

} // namespace pf
