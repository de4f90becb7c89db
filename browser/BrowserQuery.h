#pragma once

#include "platform/browserlink/BrowserLink.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pf {

// Browser services in the order they are asked; pages of browsers that tell nothing better keep
// this order.
inline const QStringList kBrowserServices = {QStringLiteral("IExplore"), QStringLiteral("Firefox"),
                                             QStringLiteral("Mozilla"),  QStringLiteral("Chrome"),
                                             QStringLiteral("Opera"),    QStringLiteral("Netscape"),
                                             QStringLiteral("Netscp6"),  QStringLiteral("Mosaic")};

using BrowserConversationFactory = std::function<std::unique_ptr<BrowserConversation>()>;
// Lets the user pick one of several pages; the index picked, or nothing when the user declines.
using PageChooser = std::function<std::optional<qsizetype>(const QList<BrowserPage> &pages)>;

// An http or https address, the only kind a page can be downloaded from.
bool isWebAddress(const QString &address);

// The pages a press may read: those on screen that show a web page, one per address, the focused
// window's first, then the tab active last first; otherwise in the order found.
QList<BrowserPage> candidatePages(const QList<BrowserPage> &shown);

// A page as the choice list and the log name it: its title, its address cut short and where it
// was read, with the age of the data when it comes from what the browser saved.
QString describePage(const BrowserPage &page, const QDateTime &now);

} // namespace pf

// The page on screen in the user's browser: every running browser is asked (within
// kBrowserDiscoveryMs in all). One web page is taken; of several the user picks; with none the
// pf::Error says what the browsers show. pf::Cancelled when the user cancels or declines.
pf::BrowserPage QueryBrowserWindowInfo(const pf::PageChooser &choose,
                                       const pf::CancelToken *cancel);
// The same with the conversation made by the factory (tests supply their own browsers).
pf::BrowserPage QueryBrowserWindowInfo(const pf::BrowserConversationFactory &makeConversation,
                                       const pf::PageChooser &choose, const pf::CancelToken *cancel,
                                       int discoveryMs = pf::kBrowserDiscoveryMs);
