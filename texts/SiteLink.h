#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pf {

// The caption the site link gets for the text of the site-address box: the trimmed address
// between "<link>" and "</link>".
QString siteLinkCaption(const QString &boxText);

// The address a click on the site link opens, for the text of the site-address box: trimmed,
// with "http://" assumed when no scheme is given, as a browser's address bar does. Nothing for
// an empty box. Only web addresses (http, https) are opened: the address comes from the
// settings file, and anything else (file:, a bare path) would let it open local files or
// programs through the desktop. Throws pf::Error naming the address otherwise.
std::optional<QUrl> siteAddressToOpen(const QString &boxText);

} // namespace pf
