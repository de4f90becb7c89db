/*
 * Cuts user names, passwords and excess length out of addresses, for display and for requests.
 */
#include "platform/net/Address.h"

namespace pf {

QString withoutCredentials(const QString &address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return address;
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < address.size() && address.at(hostEnd) != QLatin1Char('/') &&
           address.at(hostEnd) != QLatin1Char('?') && address.at(hostEnd) != QLatin1Char('#') &&
           address.at(hostEnd) != QLatin1Char('\\'))
        ++hostEnd;
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return address;
    return address.left(hostStart) + address.mid(at + 1);
}

QString elidedAddress(const QString &address, qsizetype maxChars)
{
    if (address.size() <= maxChars)
        return address;
    // One place goes to the ellipsis: 200 keeps 199 characters, or 198 where the cut would split a
    // surrogate pair.
    qsizetype keep = maxChars - 1;
    if (keep > 0 && address.at(keep - 1).isHighSurrogate())
        --keep;
    return address.left(keep) + QChar(0x2026);
}

QString shownAddress(const QString &address, qsizetype maxChars)
{
    // Credentials go before the cut, which could otherwise drop the @ and leave part of a password
    // showing.
    return elidedAddress(withoutCredentials(inertText(address)), maxChars);
}

} // namespace pf
