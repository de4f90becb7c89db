#pragma once

#include "platform/browserlink/BrowserLink.h"

#include <QStringList>

namespace pf {

// A browser of the Chromium family, asked over its DevTools endpoint on 127.0.0.1. It answers
// only when started with remote debugging; the port is line 1 of DevToolsActivePort in its user
// data folder.
class ChromiumServer : public WindowInfoServer
{
public:
    // userDataDirs: folders under the configuration home, tried in this order.
    ChromiumServer(BrowserEnvironment env, QStringList userDataDirs);

    // Bounds for the check that the endpoint answers at all.
    static constexpr int kProbeConnectTimeoutMs = 2000;
    static constexpr int kProbeTimeoutMs = 3000;

protected:
    PageReader attach() override;

private:
    BrowserEnvironment m_env;
    QStringList m_userDataDirs;
};

// The first target of type "page" of a /json/list answer: the tab that was active last.
std::optional<BrowserPage> activePageOfTargetList(const QByteArray &json);

} // namespace pf
