/*
 * Turns the text of the address box into a link caption and a checked web address; the caption is
 * built even from text that the check would refuse.
 */
#include "texts/SiteLink.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"

#include <QCoreApplication>

namespace pf {

QString siteLinkCaption(const QString &boxText)
{
    return QStringLiteral("<link>") + trimmed(boxText) + QStringLiteral("</link>");
}

std::optional<QUrl> siteAddressToOpen(const QString &boxText)
{
    const QString address = trimmed(boxText);
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromUserInput(address);
    const QString scheme = url.scheme().toLower();
    // The check needs the parsed result: fromUserInput turns an absolute path into a file:
    // address.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        throw Error(
            QCoreApplication::translate("pf::SiteLink", "%1 is not a web address").arg(address));
    return url;
}

} // namespace pf
