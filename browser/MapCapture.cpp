/*
 * Pulls the north, east and scale digits out of a map page and picks the pair of coordinate boxes
 * to fill. mapParamsOfPage runs ExtractDigitsAfter once per marker and throws unless all three
 * give digits; coordinateTarget works from the window's state alone.
 */
#include "browser/MapCapture.h"

#include "platform/core/Error.h"
#include "platform/net/Address.h"

#include <QByteArrayView>
#include <QCoreApplication>

#include <algorithm>

QByteArray ExtractDigitsAfter(const QByteArray &page, const QByteArray &marker)
{
    const qsizetype hit = QByteArrayView(page).indexOf(marker);
    if (hit < 0)
        return {};
    const char *digits = page.constData() + hit + marker.size();
    const char *end = page.constData() + page.size();
    // Stops at the page's end if no other character comes first. A value of "123.5" gives "123",
    // one of "-5" gives nothing.
    const char *stop = std::find_if(digits, end, [](char c) { return c < '0' || c > '9'; });
    return QByteArray(digits, stop - digits);
}

namespace pf {

MapParams mapParamsOfPage(const QByteArray &page, const QString &address)
{
    MapParams params{QString::fromLatin1(ExtractDigitsAfter(page, kNorthMarker)),
                     QString::fromLatin1(ExtractDigitsAfter(page, kEastMarker)),
                     QString::fromLatin1(ExtractDigitsAfter(page, kScaleMarker))};
    // A missing marker and a value without leading digits both arrive here as an empty string.
    if (params.north.isEmpty() || params.east.isEmpty() || params.scale.isEmpty())
        throw Error(
            QCoreApplication::translate("pf::MapCapture", "Could not extract parameters from %1")
                .arg(shownAddress(address)));
    return params;
}

CoordPair coordinateTarget(bool centreMode, CoordBox lastEntered)
{
    if (centreMode)
        return CoordPair::Centre;
    switch (lastEntered) {
    case CoordBox::bl_N:
    case CoordBox::bl_E:
        return CoordPair::BottomLeft;
    case CoordBox::tr_N:
    case CoordBox::tr_E:
        return CoordPair::TopRight;
    // Centre mode has already returned above, so with it off the N and E boxes select no pair.
    case CoordBox::None:
    case CoordBox::N:
    case CoordBox::E:
        break;
    }
    return CoordPair::None;
}

} // namespace pf
