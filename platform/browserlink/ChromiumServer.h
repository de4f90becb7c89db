#pragma once

#include "platform/browserlink/BrowserLink.h"

#include <QStringList>

namespace pf {

// A browser of the Chromium family, asked over its DevTools protocol on 127.0.0.1. It answers
// only when started with remote debugging; the port and the browser's socket path are the two
// lines of DevToolsActivePort in its user data folder.
class ChromiumServer : public WindowInfoServer
{
public:
    // userDataDirs: folders under the configuration home, tried in this order.
    ChromiumServer(BrowserEnvironment env, QString browserName, QStringList userDataDirs);

    // Bound for opening the socket of one folder's browser.
    static constexpr int kConnectTimeoutMs = 2000;

protected:
    PageReader attach(QDeadlineTimer deadline, const CancelToken *cancel) override;

private:
    BrowserEnvironment m_env;
    QString m_browserName;
    QStringList m_userDataDirs;
};

// A DevToolsActivePort file: the port and the path of the browser's socket.
struct DevToolsEndpoint
{
    quint16 port = 0;
    QString browserPath; // "/devtools/browser/<id>"
};
std::optional<DevToolsEndpoint> parseDevToolsActivePort(const QByteArray &file);

// A tab as the DevTools endpoint lists it.
struct DevToolsTarget
{
    QString id;
    QString url;
    QString title;
};
// The page targets of a /json/list answer in the order given, which puts the tab activated last
// first. The browser's own tools (devtools://) are left out. Nothing when the answer is no list.
std::optional<QList<DevToolsTarget>> pageTargetsOfList(const QByteArray &json);

} // namespace pf
