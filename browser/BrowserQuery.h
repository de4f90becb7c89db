#pragma once

#include "platform/browserlink/BrowserLink.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pf {

// Browser services in the order they are asked; the first that accepts a conversation is used.
inline const QStringList kBrowserServices = {QStringLiteral("IExplore"), QStringLiteral("Firefox"),
                                             QStringLiteral("Mozilla"),  QStringLiteral("Chrome"),
                                             QStringLiteral("Opera"),    QStringLiteral("Netscape"),
                                             QStringLiteral("Netscp6"),  QStringLiteral("Mosaic")};

using BrowserConversationFactory = std::function<std::unique_ptr<BrowserConversation>()>;

} // namespace pf

// The address of the page that the browser window active last shows (possibly empty). Fails
// with a pf::Error when no browser answers, it gives no data, or its reply is malformed.
QString QueryBrowserWindowInfo();
// The same with the conversation made by the factory (tests supply their own browsers).
QString QueryBrowserWindowInfo(const pf::BrowserConversationFactory &makeConversation);
